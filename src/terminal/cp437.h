// The glyphs a PC text display draws for the 256 byte values (code page 437), as UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

namespace quill {

// The UTF-8 bytes of the glyph of `byte`: byte 0 and 32 give a blank; 1 gives U+263A,
// 127 U+2302, 128 U+00C7, 255 U+00A0 (one to three bytes).
std::string_view cp437Glyph(uint8_t byte);

// The Unicode code point of the glyph of `byte` (0 and 32 give U+0020).
char32_t cp437CodePoint(uint8_t byte);

}  // namespace quill
