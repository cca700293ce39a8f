#include "console/number_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quill {
namespace {

struct IntegerCase {
  int16_t value;
  const char* printed;
};

TEST(IntegerForm, SignPositionDigitsAndTrailingBlank) {
  const IntegerCase cases[] = {
      {53, " 53 "}, {0, " 0 "}, {-32768, "-32768 "}, {32767, " 32767 "}, {-1, "-1 "}, {7, " 7 "},
  };
  for (const auto& c : cases) EXPECT_EQ(integerText(c.value), c.printed) << c.value;
}

struct SingleCase {
  float value;
  const char* printed;
};

TEST(SingleForm, ExamplesOfThePrintedForm) {
  const SingleCase cases[] = {
      {12.0f, " 12 "},
      {0.0f, " 0 "},
      {-3.5f, "-3.5 "},
      {0.5f, " .5 "},
      {0.05f, " .05 "},
      {123.456f, " 123.456 "},
      {1234567.0f, " 1234567 "},
      {9999999.0f, " 9999999 "},
      {12345678.0f, " 1.234568E+07 "},
      {10000000.0f, " 1E+07 "},
      {16777216.0f, " 1.677722E+07 "},
      {0.0000001f, " .0000001 "},
      {0.00000015f, " 1.5E-07 "},
      {0.00001234f, " 1.234E-05 "},
  };
  for (const auto& c : cases) EXPECT_EQ(singleText(c.value), c.printed) << c.value;
}

TEST(SingleForm, RoundingTrailingZerosAndExponentBoundaries) {
  const SingleCase cases[] = {
      {-0.0f, " 0 "},     // negative zero prints as zero
      {37.0f, " 37 "},    // the percentage of the summary
      {412.0f, " 412 "},  // a count of removed bytes
      {100.0f, " 100 "},  // trailing zeros of a whole number are the exponent
      {0.1f, " .1 "},     // 1.000000014901161E-01: digits past the 7th vanish
      {0.3f, " .3 "},
      {1.0f / 3.0f, " .3333333 "},       // 8th digit 3: no rounding up
      {2.0f / 3.0f, " .6666667 "},       // 8th digit 6: the 7th goes up
      {10000005.0f, " 1.000001E+07 "},   // 8th digit 5, nothing after it: the tie goes up
      {12345665.0f, " 1.234567E+07 "},   // up, not to the even 7th digit
      {0.099999994f, " 9.999999E-02 "},  // 7 digits after the exponent -2 leave the plain form
      {1.5f, " 1.5 "},
      {-12345678.0f, "-1.234568E+07 "},
      {99999999.0f, " 1E+08 "},    // stored as 100000000
      {0.0099999998f, " .01 "},    // 9.999999776E-03: the carry leaves the digit 1
      {9.9999998e10f, " 1E+11 "},  // 9.9999997952E+10: the carry raises the exponent
      {9.99999975e-6f, " .00001 "},
      {1e-8f, " 1E-08 "},
      {3.4028235e38f, " 3.402823E+38 "},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
  };
  for (const auto& c : cases) EXPECT_EQ(singleText(c.value), c.printed) << c.value;
}

}  // namespace
}  // namespace quill
