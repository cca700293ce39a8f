// The render-safe rules written out on their own, as a reader of the whole page would apply
// them with the page in front of them (looking ahead, not byte by byte): the oracle the filter's
// safe rules are tested against.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quill::testing {

struct SafeRulesOutcome {
  std::string output;
  uint64_t blanks = 0;  // bytes dropped inside blank runs
};

// The safe rules over the whole of `data` (already cut at a Ctrl-Z where one ends the data).
inline SafeRulesOutcome bySafeRules(std::string_view data) {
  SafeRulesOutcome r;
  if (data.substr(0, 512).find('\0') != std::string_view::npos) {
    r.output = data;
    return r;
  }
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  bool run = false;
  // Under the blank rules: a blank, CR or LF outside a run becomes a blank and starts one.
  auto collapse = [&](char c) {
    const auto code = static_cast<unsigned char>(c);
    if (run && code <= 32) {
      ++r.blanks;
    } else if (c == ' ' || c == '\r' || c == '\n') {
      r.output += ' ';
      run = true;
    } else {
      r.output += c;
      run = false;
    }
  };
  auto copy = [&](std::string_view bytes) {
    if (bytes.empty()) return;
    r.output += bytes;
    run = false;
  };
  const std::size_t n = data.size();
  std::size_t i = 0;
  // The tag whose name starts at i (after "<" or "</"): its name's letters, under the blank rules.
  auto readName = [&](std::string& name) {
    while (i < n && letter(data[i])) {
      name += lower(data[i]);
      collapse(data[i++]);
    }
  };
  while (i < n) {
    const bool startTag = data[i] == '<' && i + 1 < n && letter(data[i + 1]);
    const bool endTag = data[i] == '<' && i + 2 < n && data[i + 1] == '/' && letter(data[i + 2]);
    if (!startTag && !endTag) {
      collapse(data[i++]);
      continue;
    }
    std::string name;
    collapse(data[i++]);
    if (endTag) collapse(data[i++]);
    readName(name);
    // Between the attributes, up to the first > outside a quoted value.
    bool closed = false;
    while (i < n && !closed) {
      const char c = data[i];
      if (c == '"' || c == '\'') {
        const std::size_t end = data.find(c, i + 1);
        const std::size_t stop = end == std::string_view::npos ? n : end + 1;
        copy(data.substr(i, stop - i));
        i = stop;
      } else {
        collapse(c);
        ++i;
        closed = c == '>';
      }
    }
    const bool raw = name == "pre" || name == "textarea" || name == "script" || name == "style";
    if (!closed || endTag || !raw) continue;
    // The raw body: unchanged up to "</" + the name + an end of the name, or the end of the data.
    std::size_t end = i;
    for (; end < n; ++end) {
      if (data[end] != '<' || end + 1 >= n || data[end + 1] != '/') continue;
      std::size_t k = 0;
      while (k < name.size() && end + 2 + k < n && lower(data[end + 2 + k]) == name[k]) ++k;
      if (k < name.size()) continue;
      const std::size_t after = end + 2 + k;
      if (after == n || std::string_view(" \t\r\n\f/>").find(data[after]) != std::string_view::npos)
        break;
    }
    copy(data.substr(i, end - i));
    i = end;
  }
  return r;
}

// Random markup of up to `maxLength` bytes (a piece more) from `pieces`; NUL, Ctrl-Z and the
// pieces `rareFrom` on are rare, as on most pages.
inline std::string randomMarkupOf(const std::vector<std::string>& pieces, std::size_t rareFrom,
                                  std::mt19937& random, std::size_t maxLength) {
  std::uniform_int_distribution<std::size_t> length(0, maxLength);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> rare(0, 400);
  const std::size_t want = length(random);
  std::string s;
  while (s.size() < want) {
    const std::size_t k = pick(random);
    const std::string& piece = pieces[k];
    const bool isRare = k >= rareFrom || piece[0] == '\0' || piece[0] == '\x1a';
    if (isRare && rare(random) != 0) continue;
    s += piece;
  }
  return s;
}

// Random markup made of the pieces the safe rules tell apart, raw elements as often as the rest.
inline std::string randomMarkup(std::mt19937& random, std::size_t maxLength) {
  static const std::vector<std::string> pieces = {
      "<pre>",       "</pre>",   "<PRE\n",    "</Pre ", "<textarea>",
      "</textarea>", "<script>", "</script>", "</scr",  "<style>",
      "</style>",    "<prex>",   "</prefix>", "<p>",    "</p>",
      "<a href=\"",  "\"",       "'",         "<",      "</",
      ">",           "/",        "<!--",      "-->",    " ",
      "  ",          "\r\n",     "\n",        "\r",     "\t",
      "\f",          "word",     "x",         "=",      std::string(1, '\0'),
      "\x1a",        "\x80",     "\x01",
  };
  return randomMarkupOf(pieces, pieces.size(), random, maxLength);
}

// Random markup as most pages are: tags long and short, with quoted values that hold blanks and
// line breaks, text with quotes and a `<` that starts no tag, and a raw element only now and then,
// so that most chunks of 64 bytes hold none.
inline std::string randomPageMarkup(std::mt19937& random, std::size_t maxLength) {
  static const std::vector<std::string> pieces = {
      "<a href=\"",
      "<div class='",
      "<p title=\"a  b\">",
      " t=\"v  \r\n w\"",
      " u='p\nq'",
      "\"",
      "'",
      "<",
      "</",
      ">",
      "/",
      "<!--",
      "-->",
      " ",
      "  ",
      "\r\n",
      "\n",
      "\t",
      "word",
      "x",
      "=",
      "a < \"b  c\" >",
      "<i>",
      "</i>",
      "<prex>",
      "</prefix>",
      "<stronger>",
      "<tr>",
      "</TD>",
      "<!DOCTYPE html>",
      "\x1a",
      "<pre>",
      "<script>",
      "</pre>",
      "</script>",
  };
  return randomMarkupOf(pieces, pieces.size() - 4, random, maxLength);
}

}  // namespace quill::testing
