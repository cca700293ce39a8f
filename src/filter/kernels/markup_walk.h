// A chunk the masks alone cannot read, walked in segments of one kind: under the blank rules
// (text, a tag between its attributes) or copied unchanged (a quoted value, a raw body, a page
// copied whole), each found with the masks of the bytes that end it (text: `<`; a tag: a quote
// or `>`; a quoted value: its quote; a raw body: `<` before `/`). The few bytes of a tag's start
// and name and of a raw element's end tag go one at a time through the markup's own rule.
// Included by the kernel table alone.
#pragma once

#include <algorithm>
#include <cstdint>

#include "filter/kernels/markup_masks.h"
#include "filter/markup.h"

namespace quill::kernels {

// Text from `at` to the next tag's start whose name ends in the chunk: gives true with the markup
// in the tag and `at` past its name, or false where the chunk ends first (`at` at its end, or
// past a `<` whose tag the bytes after it decide one at a time).
[[gnu::always_inline]] inline bool textToTag(const MarkupMasks& m, const char* chunk, int length,
                                             MarkupState& s, int& at) {
  for (;;) {
    const int lessThan = firstFrom(m.lessThan, at, length);
    if (lessThan == length) {
      at = length;
      return false;
    }
    at = lessThan + 1;
    if (lessThan + 2 >= length) {
      s.where = Markup::lessThan;  // the bytes after it go one at a time
      return false;
    }
    const bool endTag = chunk[at] == '/';
    const int nameStart = endTag ? at + 1 : at;
    if (((m.letters >> nameStart) & 1) == 0) continue;  // text goes on after the <
    const int nameEnd = firstFrom(~m.letters, nameStart, length);
    if (nameEnd == length) {
      s.where = Markup::lessThan;
      return false;
    }
    s.endTag = endTag;
    s.rawElement =
        endTag ? 0 : rawElementAt(chunk + nameStart, nameEnd - nameStart, length - nameStart);
    s.where = Markup::tag;
    at = nameEnd;
    return true;
  }
}

// Text and tags one after another from `at`, as long as no quoted value or raw body runs on past
// the chunk and each tag's start shows where its name ends; the quoted values are marked
// unchanged.
[[gnu::always_inline]] inline void textAndTags(const MarkupMasks& m, const char* chunk, int length,
                                               MarkupState& s, int& at, uint64_t& unchanged) {
  for (;;) {
    if (s.where == Markup::text && !textToTag(m, chunk, length, s, at)) return;
    const int end = firstFrom(m.doubleQuotes | m.singleQuotes | m.greaterThan, at, length);
    if (end == length) {
      at = length;
      return;
    }
    if (chunk[end] == '>') {
      closeTag(s);
      at = end + 1;
      if (s.where == Markup::raw) return;
      continue;
    }
    const uint64_t quotes = chunk[end] == '"' ? m.doubleQuotes : m.singleQuotes;
    const int close = firstFrom(quotes, end + 1, length);
    at = std::min(close + 1, length);
    unchanged |= bitsBetween(end, at);
    if (close == length) {
      s.where = Markup::quoted;
      s.quote = chunk[end];
      return;
    }
  }
}

// A quoted value from `at` through its closing quote, or to the end of the bytes: unchanged.
[[gnu::always_inline]] inline void quotedValue(const MarkupMasks& m, int length, MarkupState& s,
                                               int& at, uint64_t& unchanged) {
  const uint64_t quotes = s.quote == '"' ? m.doubleQuotes : m.singleQuotes;
  const int end = firstFrom(quotes, at, length);
  if (end < length) s.where = Markup::tag;
  const int next = std::min(end + 1, length);
  unchanged |= bitsBetween(at, next);
  at = next;
}

// A name from the chunk before: its letters here, only its first nine looked at. Gives true
// where the name goes on past the bytes; else the byte after it is the markup's rule's.
[[gnu::always_inline]] inline bool nameLetters(const MarkupMasks& m, const char* chunk, int length,
                                               MarkupState& s, int& at) {
  const int end = firstFrom(~m.letters, at, length);
  for (int k = at; k < end && s.nameLength <= longestRawName; ++k)
    addNameLetter(s, static_cast<unsigned char>(chunk[k]));
  at = end;
  return end == length;
}

// A raw body with no end tag begun: unchanged up to a `<` before `/`, or one at the end of the
// bytes, where the next may be a `/`. Gives true where none is met before the end of the bytes.
[[gnu::always_inline]] inline bool rawBody(const MarkupMasks& m, int length, int& at,
                                           uint64_t& unchanged) {
  const uint64_t starts = m.lessThan & ((m.slashes >> 1) | (uint64_t{1} << (length - 1)));
  const int next = firstFrom(starts, at, length);
  unchanged |= bitsBetween(at, next);
  at = next;
  return at == length;
}

// Walks the chunk's first `length` bytes from the markup's state on: gives the bits of the bytes
// under the blank rules (the others are copied unchanged) and leaves the markup's state after
// them. Only bytes of code 32 or less are told apart: text and a tag's inside are under the blank
// rules alike, so only the quoted values, the raw bodies and a page copied whole are marked.
[[gnu::noinline]] inline uint64_t markupCollapseBits(const MarkupMasks& m, const char* chunk,
                                                     int length, MarkupState& s) {
  uint64_t unchanged = 0;
  const bool textOrPlainTag =
      s.where == Markup::text || (s.where == Markup::tag && s.rawElement == 0);
  // Text or a tag goes on through a chunk with none of the bytes that end them.
  if (textOrPlainTag && (m.lessThan | m.greaterThan | m.doubleQuotes | m.singleQuotes) == 0)
    return ~uint64_t{0};
  int at = 0;
  while (at < length) {
    switch (s.where) {
      case Markup::text:
      case Markup::tag:
        textAndTags(m, chunk, length, s, at, unchanged);
        continue;
      case Markup::quoted:
        quotedValue(m, length, s, at, unchanged);
        continue;
      case Markup::name:
        if (nameLetters(m, chunk, length, s, at)) continue;
        break;
      case Markup::raw:
        if (s.matched == 0 && rawBody(m, length, at, unchanged)) continue;
        break;
      case Markup::copyAll:
        unchanged |= bitsBetween(at, length);
        at = length;
        continue;
      case Markup::lessThan:
      case Markup::endSlash:
        break;
    }
    if (!markupCollapses(s, static_cast<unsigned char>(chunk[at]))) unchanged |= uint64_t{1} << at;
    ++at;
  }
  return ~unchanged;
}

}  // namespace quill::kernels
