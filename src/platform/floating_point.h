// The host's floating-point environment. Arithmetic runs with rounding to nearest (ties to even)
// and 64-bit significands for long double, with no traps: the operations that can meet an IEEE
// exception test their operands themselves and raise the run-time error.
#pragma once

namespace quill {

// Loads the settings (round to nearest, extended precision, no traps) and clears every flag.
void loadFloatingPointSettings();

}  // namespace quill
