// Texts and singles: the value types shared by every subsystem.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quill {

// The blank: the byte of an empty screen cell, of the blanks the line editor types, and of the
// runs the filter shortens.
inline constexpr char blank = 32;

// A byte string; no character set is applied. Assignment copies. Nothing holds a text to the
// 32,767 bytes texts may have: every text a run makes stays far below it (a typed line holds at
// most 255 bytes).
using Text = std::string;

// A 32-bit IEEE single; counters, sizes and the percentage are singles.
using Single = float;

// Unsigned byte-wise ordering: negative, zero or positive like memcmp, longer text greater on a
// tie.
int compareTexts(std::string_view a, std::string_view b);

// Replaces bytes of target in place from 1-based `start`; the length never changes.
// Raises 5 when start < 1, maxCount < 0 or start > length of target.
void overwriteText(Text& target, int16_t start, int16_t maxCount, std::string_view replacement);
// The largest maxCount: the count is then only the replacement's length, cut by the target's
// end.
inline constexpr int16_t wholeReplacement = INT16_MAX;

// The byte with a to z turned into A to Z; every other byte, the 128 upper ones included,
// unchanged. Names, device names and menu answers all compare letters this way.
constexpr char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace quill
