// Arithmetic on singles: intermediates are long double (64-bit significand on x86-64) and are
// rounded to a single only when stored. Faults raise 6 (overflow, invalid) or 11 (division).
#pragma once

#include <cstdint>

#include "values/text.h"

namespace quill {

// Rounds to the nearest single (ties to even); raises 6 when the value is NaN or rounds past the
// largest single.
Single storeSingle(long double value);

// Rounds to the nearest integer (ties to even); raises 6 when NaN or outside -32768..32767 after
// rounding (so 32767.5 raises, -32768.5 gives -32768).
int16_t toInteger16(long double value);

// dividend / divisor in extended precision: raises 6 for 0/0 or a NaN operand, 11 for a non-zero
// value divided by zero, 6 when the quotient overflows.
long double divide(long double dividend, long double divisor);

}  // namespace quill
