// Run-time errors: numbered failures that never return to the failing operation's caller.
#pragma once

#include <cstdint>
#include <string_view>

namespace quill {

// Thrown by raiseError; carries the error number (1 to 255). Only the step machinery catches it.
struct RunTimeError {
  int number;
};

// Stops the failing operation at once: the error goes to the step machinery (trap or fatal report).
// Loads the floating-point settings afresh first. Numbers outside 1 to 255 are recorded as 51.
[[noreturn]] void raiseError(int number);

// The message of an error number; "Unprintable error" for numbers without one.
std::string_view errorMessage(int number);

}  // namespace quill
