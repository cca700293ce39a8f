// The printed forms of numbers: a sign position, the digits, one trailing blank.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/screen.h"

namespace quill {

namespace {

constexpr int printedDigits = 7;

// |value| as the whole number `digits` (1 to 7 digits, no trailing zeros) times 10^exponent.
struct DecimalForm {
  std::string digits;
  int exponent = 0;
};

// Takes the 16 leading significant digits (the 16th rounded), then rounds those to 7 by the
// 8th digit; rounding twice is the rule the printed form follows.
DecimalForm decimalForm(double magnitude) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15e", magnitude);
  std::string digits;
  digits += buffer[0];
  digits.append(buffer + 2, 15);
  int leadingExponent = std::atoi(buffer + 18);

  std::string kept = digits.substr(0, printedDigits);
  if (digits[printedDigits] >= '5') {
    int i = printedDigits - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') {
      kept[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i < 0) {
      kept = "1";
      ++leadingExponent;
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  return {kept, leadingExponent - static_cast<int>(kept.size()) + 1};
}

std::string bodyOf(const DecimalForm& form) {
  const std::string& digits = form.digits;
  int n = static_cast<int>(digits.size());
  int e = form.exponent;
  if (std::abs(e) <= printedDigits && e + n <= printedDigits) {
    if (e >= 0) return digits + std::string(static_cast<std::size_t>(e), '0');
    if (e + n > 0) {
      auto whole = static_cast<std::size_t>(e + n);
      return digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return "." + std::string(static_cast<std::size_t>(-(e + n)), '0') + digits;
  }
  std::string body(1, digits[0]);
  if (n > 1) body += "." + digits.substr(1);
  int shown = e + n - 1;
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%c%02d", shown < 0 ? '-' : '+', std::abs(shown));
  return body + exponent;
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
