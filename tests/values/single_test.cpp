/*
 * Checks division and the conversion of extended-precision values to 16-bit integers and Singles,
 * mostly at the edges where rounding decides between a result and an error. An error arrives as a
 * thrown RunTimeError, which raisedBy turns into its number. The last two tests change the
 * rounding mode and the run's hooks, which outlive a test, so they end with round-to-nearest
 * loaded and the hooks reset.
 */
#include "values/single.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "errors/errors.h"
#include "host/run_hooks.h"
#include "platform/floating_point.h"

namespace quill {
namespace {

// The error number an operation raises, 0 when it raises none.
template <typename Operation>
int raisedBy(Operation operation) {
  // Nothing but RunTimeError is caught here; another exception leaves the function and fails the
  // test.
  try {
    operation();
  } catch (const RunTimeError& error) {
    return error.number;
  }
  return 0;
}

TEST(ToInteger16, RoundsHalfToEvenInsideTheRange) {
  struct Case {
    long double value;
    int16_t result;
  };
  const Case cases[] = {
      {32766.5L, 32766}, {-32768.5L, -32768}, {32767.4L, 32767},   {0.5L, 0},
      {1.5L, 2},         {2.5L, 2},           {-0.5L, 0},          {-1.5L, -2},
      {-2.5L, -2},       {2.5000001L, 3},     {-32767.5L, -32768}, {0.0L, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(toInteger16(c.value), c.result) << double(c.value);
}

TEST(ToInteger16, RaisesSixWhenTheRoundedValueIsOutsideTheRange) {
  // Rounding comes before the range check: the tie 32767.5 goes to the even 32768, which is too
  // large, while -32768.5 goes to -32768 and fits.
  const long double cases[] = {32767.5L,
                               32768.0L,
                               -32768.51L,
                               -32769.0L,
                               1e30L,
                               std::numeric_limits<long double>::infinity(),
                               std::numeric_limits<long double>::quiet_NaN()};
  for (long double value : cases)
    EXPECT_EQ(raisedBy([&] { toInteger16(value); }), 6) << double(value);
}

TEST(Divide, ZeroDivisorsAndOverflow) {
  struct Case {
    long double dividend, divisor;
    int error;
  };
  const long double huge = std::numeric_limits<long double>::max();
  // A zero divisor gives 11, except that 0 / 0 gives 6, as does a quotient too large for a long
  // double.
  const Case cases[] = {
      {1, 0, 11}, {-5, 0, 11}, {0, 0, 6}, {huge, 0.5L, 6}, {1, 3, 0}, {0, 7, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(raisedBy([&] { divide(c.dividend, c.divisor); }), c.error)
        << double(c.dividend) << " / " << double(c.divisor);
}

TEST(Divide, KeepsTheQuotientInExtendedPrecision) {
  static_assert(std::numeric_limits<long double>::digits >= 64);
  long double third = divide(1, 3);
  // 1.0 / 3.0 is rounded to a double's 53 bits, so an equal value would mean the extra bits were
  // lost.
  EXPECT_NE(third, static_cast<long double>(1.0 / 3.0));
  EXPECT_EQ(static_cast<Single>(third), 1.0f / 3.0f);
}

TEST(StoreSingle, RoundsToTheNearestSingle) {
  EXPECT_EQ(storeSingle(16777217.0L), 16777216.0f);  // the tie goes to the even significand
  EXPECT_EQ(storeSingle(16777219.0L), 16777220.0f);
  EXPECT_EQ(storeSingle(-32768), -32768.0f);
  EXPECT_EQ(storeSingle(1e-50L), 0.0f);  // underflow is no error
  EXPECT_EQ(storeSingle(std::numeric_limits<Single>::max()), std::numeric_limits<Single>::max());
}

TEST(StoreSingle, RaisesSixWhenTheValueDoesNotFitASingle) {
  const long double largest = std::numeric_limits<Single>::max();
  // Singles just below the largest are 2^104 apart, so adding 2^103 makes a tie, which rounds up
  // out of range; adding 2^102 does not.
  const long double cases[] = {largest + 0x1p103L, -(largest + 0x1p103L), 1e39L,
                               std::numeric_limits<long double>::infinity(),
                               std::numeric_limits<long double>::quiet_NaN()};
  for (long double value : cases)
    EXPECT_EQ(raisedBy([&] { storeSingle(value); }), 6) << double(value);
  EXPECT_EQ(raisedBy([&] { storeSingle(largest + 0x1p102L); }), 0);  // still rounds down
}

// volatile keeps the compiler from computing the results in advance, so the arithmetic runs under
// the settings being tested.
volatile long double zero = 0;
volatile long double one = 1;

TEST(FloatingPointSettings, LoadingRestoresRoundToNearest) {
  std::fesetround(FE_UPWARD);
  loadFloatingPointSettings();
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  volatile long double tiny = 0x1p-63L;
  EXPECT_NE(one + tiny, one) << "long double keeps its 64-bit significand";
  // Under the upward rounding set above, this sum would be the next double after 1.
  volatile double oneDouble = 1, tinyDouble = 0x1p-60;
  EXPECT_EQ(oneDouble + tinyDouble, 1.0) << "double rounds to nearest too";
}

// The wiring gives the host's settings to the run's hooks; raiseError loads them through it.
TEST(FloatingPointSettings, EveryRaisedErrorLoadsThemAgain) {
  RunHooks hooks;
  hooks.loadFloatingPointSettings = loadFloatingPointSettings;
  setRunHooks(hooks);
  std::fesetround(FE_DOWNWARD);
  // Raises the divide-by-zero flag, so that the check for cleared flags has one to miss.
  volatile long double result = one / zero;
  (void)result;
  EXPECT_EQ(raisedBy([] { raiseError(53); }), 53);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << "the flags are cleared";
  setRunHooks({});
}

}  // namespace
}  // namespace quill
