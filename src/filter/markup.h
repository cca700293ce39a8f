// Where the safe rules stand in the markup, and how one byte moves them on. The same function
// serves the literal steps, the memory entry's bytes one at a time and the few bytes of a tag's
// start, a tag's name and a raw element's end tag that the kernels take one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace quill {

// Text (and a `<` that may start a tag, and `</`), a tag's name, between a tag's attributes, a
// quoted value, the body of a raw element, and a page copied unchanged (a NUL among its first
// 512 bytes).
enum class Markup : uint8_t { text, lessThan, endSlash, name, tag, quoted, raw, copyAll };

struct MarkupState {
  Markup where = Markup::text;
  char quote = 0;          // quoted: the quote that ends the value
  bool endTag = false;     // name, tag: the tag is an end tag
  uint8_t nameLength = 0;  // name: its letters so far, counted up to 9
  char name[8] = {};       // name: its first letters, in lower case
  uint8_t rawElement = 0;  // tag, raw: the raw element the start tag opens (0: none)
  uint8_t matched = 0;     // raw: the bytes of its end tag's "</" and name met so far
  friend bool operator==(const MarkupState&, const MarkupState&) = default;
};

// The elements whose bodies are copied unchanged, by number from 1.
inline constexpr std::string_view rawElementNames[] = {"pre", "textarea", "script", "style"};
inline constexpr uint8_t longestRawName = 8;

inline bool isAsciiLetter(unsigned char c) {
  return static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}
inline char lowerLetter(unsigned char c) { return static_cast<char>(c | 0x20); }

// The raw element a tag's name names (0: none).
inline uint8_t rawElementNamed(const MarkupState& s) {
  if (s.endTag || s.nameLength > longestRawName) return 0;
  const std::string_view name(s.name, s.nameLength);
  for (std::size_t k = 0; k < std::size(rawElementNames); ++k)
    if (rawElementNames[k] == name) return static_cast<uint8_t>(k + 1);
  return 0;
}

inline void addNameLetter(MarkupState& s, unsigned char c) {
  if (s.nameLength < longestRawName) s.name[s.nameLength] = lowerLetter(c);
  if (s.nameLength <= longestRawName) ++s.nameLength;
}

inline void startName(MarkupState& s, unsigned char c, bool endTag) {
  s.where = Markup::name;
  s.endTag = endTag;
  s.nameLength = 0;
  addNameLetter(s, c);
}

// What ends a raw element's end tag after its name.
inline bool endsEndTagName(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '/' || c == '>';
}

// The byte at the end of a tag, a quoted value's quote, a raw element's end tag met: where the
// markup goes on.
inline void closeTag(MarkupState& s) {
  s.where = s.rawElement != 0 ? Markup::raw : Markup::text;
  s.matched = 0;
}

// A byte of a tag between its attributes: a quote opens a quoted value, which is copied
// unchanged; `>` ends the tag.
inline bool tagByteCollapses(MarkupState& s, unsigned char c) {
  if (c == '"' || c == '\'') {
    s.where = Markup::quoted;
    s.quote = static_cast<char>(c);
    return false;
  }
  if (c == '>') closeTag(s);
  return true;
}

// A byte of a raw element's body, copied unchanged: moves the match of the element's end tag
// on. Gives true where `c` ends the end tag's whole name: the markup is then in that tag, which
// takes `c` as its first byte after the name.
inline bool rawBodyEndsAt(MarkupState& s, unsigned char c) {
  const std::string_view name = rawElementNames[s.rawElement - 1];
  const auto whole = static_cast<uint8_t>(2 + name.size());
  if (s.matched == whole) {
    if (endsEndTagName(c)) {
      s.where = Markup::tag;
      s.endTag = true;
      s.rawElement = 0;
      return true;
    }
    s.matched = 0;
  }
  const char expected = s.matched == 0 ? '<' : s.matched == 1 ? '/' : name[s.matched - 2];
  const bool meets = s.matched < 2 ? c == static_cast<unsigned char>(expected)
                                   : isAsciiLetter(c) && lowerLetter(c) == expected;
  s.matched = meets ? static_cast<uint8_t>(s.matched + 1) : c == '<' ? 1 : 0;
  return false;
}

// Moves the markup on by the byte `c` and gives whether the byte is under the blank rules (text,
// or a tag between its attributes) rather than copied unchanged (a quoted value, a raw body).
inline bool markupCollapses(MarkupState& s, unsigned char c) {
  for (;;) {
    switch (s.where) {
      case Markup::text:
        if (c == '<') s.where = Markup::lessThan;
        return true;
      case Markup::lessThan:
        if (isAsciiLetter(c)) {
          startName(s, c, false);
          return true;
        }
        if (c == '/') {
          s.where = Markup::endSlash;
          return true;
        }
        s.where = Markup::text;  // `<` before anything else is text: the byte is text too
        continue;
      case Markup::endSlash:
        if (isAsciiLetter(c)) {
          startName(s, c, true);
          return true;
        }
        s.where = Markup::text;
        continue;
      case Markup::name:
        if (isAsciiLetter(c)) {
          addNameLetter(s, c);
          return true;
        }
        s.rawElement = rawElementNamed(s);
        s.where = Markup::tag;  // the byte after the name is the tag's
        continue;
      case Markup::tag:
        return tagByteCollapses(s, c);
      case Markup::quoted:
        if (c == static_cast<unsigned char>(s.quote)) s.where = Markup::tag;
        return false;
      case Markup::raw:
        if (rawBodyEndsAt(s, c)) continue;
        return false;
      case Markup::copyAll:
        return false;
    }
    return false;
  }
}

// The bytes the safe rules start a blank run at: a blank, a carriage return, a line feed.
inline bool startsBlankRun(unsigned char c) { return c == ' ' || c == '\r' || c == '\n'; }

// The first bytes of a page the NUL rule looks at.
inline constexpr std::size_t firstBytesLooked = 512;

}  // namespace quill
