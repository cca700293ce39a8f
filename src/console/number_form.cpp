#include "console/number_form.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace quill {

namespace {

constexpr int printedDigits = 7;

// |value| as the whole number `digits` (1 to 7 digits, no trailing zeros) times 10^exponent.
struct DecimalForm {
  std::string digits;
  int exponent = 0;
};

// The 16 leading significant digits of `magnitude` (the 16th rounded) into `digits`; gives the
// decimal exponent of the first. A whole number below 10^16 has them exactly, as the counters
// and lengths of a run are: they are written out here without the C library's float formatting,
// which a run's summary then never enters (its first use touches pages a run otherwise never
// loads).
int leadingDigits(double magnitude, char (&digits)[16]) {
  if (magnitude < 1e16 && std::floor(magnitude) == magnitude) {
    char whole[20];
    char* end =
        std::to_chars(whole, whole + sizeof whole, static_cast<unsigned long long>(magnitude)).ptr;
    std::fill(std::begin(digits), std::end(digits), '0');
    std::copy(whole, end, digits);
    const auto length = end - whole;
    return static_cast<int>(length) - 1;
  }
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15e", magnitude);
  // buffer: d.ddddddddddddddde+XX; the digits are buffer[0] and buffer[2..16].
  digits[0] = buffer[0];
  std::memcpy(digits + 1, buffer + 2, 15);
  return std::atoi(buffer + 18);
}

// Takes the 16 leading significant digits (the 16th rounded), then rounds those to 7 by the
// 8th digit; rounding twice is the rule the printed form follows.
DecimalForm decimalForm(double magnitude) {
  char digits[16];
  int leadingExponent = leadingDigits(magnitude, digits);
  char kept[printedDigits];
  std::memcpy(kept, digits, printedDigits);
  int count = printedDigits;
  if (digits[printedDigits] >= '5') {
    int i = printedDigits - 1;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i < 0) {
      kept[0] = '1';
      count = 1;
      ++leadingExponent;
    } else {
      ++kept[i];
    }
  }
  while (count > 1 && kept[count - 1] == '0') --count;
  return {std::string(kept, static_cast<std::size_t>(count)), leadingExponent - count + 1};
}

std::string bodyOf(const DecimalForm& form) {
  const std::string& digits = form.digits;
  int n = static_cast<int>(digits.size());
  int e = form.exponent;
  std::string body;
  if (std::abs(e) <= printedDigits && e + n <= printedDigits) {
    if (e >= 0) {
      body.append(digits).append(static_cast<std::size_t>(e), '0');
    } else if (e + n > 0) {
      auto whole = static_cast<std::size_t>(e + n);
      body.append(digits, 0, whole).append(1, '.').append(digits, whole);
    } else {
      body.append(1, '.').append(static_cast<std::size_t>(-(e + n)), '0').append(digits);
    }
    return body;
  }
  body.append(1, digits[0]);
  if (n > 1) body.append(1, '.').append(digits, 1);
  int shown = e + n - 1;
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%c%02d", shown < 0 ? '-' : '+', std::abs(shown));
  return body.append(exponent);
}

}  // namespace

Text integerText(int16_t value) {
  Text text(1, value < 0 ? '-' : ' ');
  text += std::to_string(std::abs(static_cast<int>(value)));
  text += ' ';
  return text;
}

Text singleText(Single value) {
  bool negative = value < 0;  // -0 compares equal to 0 and prints as 0
  Text text(1, negative ? '-' : ' ');
  if (std::isnan(value)) {
    text += "NaN";
  } else if (std::isinf(value)) {
    text += "Inf";
  } else if (value == 0) {
    text += '0';
  } else {
    text += bodyOf(decimalForm(std::fabs(static_cast<double>(value))));
  }
  text += ' ';
  return text;
}

}  // namespace quill
