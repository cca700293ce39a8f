// The words of the filter's progress row: the bytes read of the input's length and the percent,
// or the bytes read alone where the length is not known (a stream, a device).
#pragma once

#include <cstdint>
#include <string>

namespace quill {

// "Compressing: 12,345,678 of 50,000,000 bytes  24 %" (the percent rounded down), or
// "Compressing: 12,345 bytes" when `length` is 0 or the input has passed it (a file that grew).
std::string progressText(uint64_t bytesRead, uint64_t length);

}  // namespace quill
