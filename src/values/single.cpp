#include "values/single.h"

#include <cmath>
#include <limits>

#include "errors/errors.h"

namespace quill {

namespace {

static_assert(std::numeric_limits<Single>::is_iec559 && std::numeric_limits<Single>::digits == 24);

// The least magnitude that rounds to infinity as a single: the largest single plus half its ulp
// (the largest single has an odd significand, so the tie goes up).
constexpr long double singleOverflowBound =
    static_cast<long double>(std::numeric_limits<Single>::max()) + 0x1p103L;

// Round half to even, independent of the host's rounding mode.
long double roundHalfEven(long double value) {
  long double below = std::floor(value);
  long double fraction = value - below;
  if (fraction > 0.5L) return below + 1;
  if (fraction < 0.5L) return below;
  // Only values inside the 16-bit range come here, so the integer part is exact as an int32_t.
  return static_cast<int32_t>(below) % 2 == 0 ? below : below + 1;
}

}  // namespace

Single storeSingle(long double value) {
  if (std::isnan(value) || std::fabs(value) >= singleOverflowBound) raiseError(overflow);
  return static_cast<Single>(value);
}

int16_t toInteger16(long double value) {
  if (std::isnan(value) || value < -32768.5L || value >= 32767.5L) raiseError(overflow);
  return static_cast<int16_t>(roundHalfEven(value));
}

long double divide(long double dividend, long double divisor) {
  if (std::isnan(dividend) || std::isnan(divisor)) raiseError(overflow);
  if (divisor == 0) raiseError(dividend == 0 ? overflow : divisionByZero);
  long double quotient = dividend / divisor;
  if (std::isinf(quotient) && !std::isinf(dividend)) raiseError(overflow);
  if (std::isinf(dividend) && std::isinf(divisor)) raiseError(overflow);
  return quotient;
}

}  // namespace quill
