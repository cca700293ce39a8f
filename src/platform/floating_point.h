// The host's floating-point environment. Arithmetic runs with rounding to nearest (ties to even)
// and 64-bit significands for long double; the IEEE exceptions are read from the status flags.
#pragma once

namespace quill {

struct FloatingPointFlags {
  bool invalid = false;
  bool divideByZero = false;
  bool overflow = false;
  friend bool operator==(FloatingPointFlags, FloatingPointFlags) = default;
};

// Loads the settings (round to nearest, extended precision, no traps) and clears every flag.
void loadFloatingPointSettings();

// The invalid, division-by-zero and overflow flags raised since the last take; clears them all.
FloatingPointFlags takeFloatingPointFlags();

}  // namespace quill
