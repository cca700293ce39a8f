// The printed form of a single for any 32-bit pattern. Oracle: a sign position ("-" only for a
// negative non-zero value), a body, one blank; the body read back as a decimal is the value
// rounded to 7 significant digits (either neighbour when the value lies within rounding noise of
// the half-way point, since the form rounds twice), with no trailing zero digit; and the body
// takes the plain form exactly when its digits and exponent allow it, else the exponent form.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/number_form.h"
#include "fuzz/fuzz_target.h"

namespace quill::fuzz {

namespace {

// The digits D (no leading or trailing zero) and exponent e of a body, |v| = D x 10^e; false
// when the body is not one of the printed forms.
bool readBody(std::string_view body, std::string& digits, int& exponent) {
  std::string mantissa(body);
  exponent = 0;
  if (std::size_t e = body.find('E'); e != std::string_view::npos) {
    std::string_view tail = body.substr(e + 1);
    if (tail.size() < 3 || (tail[0] != '+' && tail[0] != '-')) return false;
    for (char c : tail.substr(1))
      if (c < '0' || c > '9') return false;
    if (tail.size() > 3 && tail[1] == '0') return false;  // at least two digits, no more zeros
    exponent = std::atoi(std::string(tail.substr(1)).c_str()) * (tail[0] == '-' ? -1 : 1);
    mantissa = std::string(body.substr(0, e));
  }
  std::size_t point = mantissa.find('.');
  std::string whole = mantissa.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : mantissa.substr(point + 1);
  if (point != std::string::npos && fraction.empty()) return false;
  for (char c : whole + fraction)
    if (c < '0' || c > '9') return false;
  digits = whole + fraction;
  exponent -= static_cast<int>(fraction.size());
  while (digits.size() > 1 && digits.front() == '0') digits.erase(0, 1);
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  return !digits.empty();
}

// The body that digits D and exponent e must print as.
std::string expectedBody(const std::string& digits, int e) {
  int n = static_cast<int>(digits.size());
  if (std::abs(e) <= 7 && e + n <= 7) {
    if (e >= 0) return digits + std::string(static_cast<std::size_t>(e), '0');
    if (e + n > 0)
      return digits.substr(0, static_cast<std::size_t>(e + n)) + "." +
             digits.substr(static_cast<std::size_t>(e + n));
    std::string body = ".";
    body.append(static_cast<std::size_t>(-(e + n)), '0');
    body += digits;
    return body;
  }
  int x = e + n - 1;
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%c%02d", x < 0 ? '-' : '+', std::abs(x));
  std::string body = digits.substr(0, 1);
  if (n > 1) {
    body += '.';
    body += digits.substr(1);
  }
  body += exponent;
  return body;
}

}  // namespace

void singleTextTarget(Bytes input) {
  if (input.size() < 4) return;
  uint32_t bits;
  std::memcpy(&bits, input.data(), 4);
  Single value;
  std::memcpy(&value, &bits, 4);
  Text text = singleText(value);
  std::string context = " for bits " + std::to_string(bits) + ": " + printable(text);
  FUZZ_REQUIRE(text.size() >= 3 && text.back() == ' ', "no trailing blank" + context);
  bool negative = value < 0;
  FUZZ_REQUIRE(text[0] == (negative ? '-' : ' '), "wrong sign position" + context);
  if (!std::isfinite(value)) return;  // stored singles are finite: overflow raises 6
  std::string_view body = std::string_view(text).substr(1, text.size() - 2);
  if (value == 0) {
    FUZZ_REQUIRE(body == "0", "zero" + context);
    return;
  }
  std::string digits;
  int exponent = 0;
  FUZZ_REQUIRE(readBody(body, digits, exponent), "not a printed number form" + context);
  FUZZ_REQUIRE(digits.size() <= 7 && digits.back() != '0' && digits.front() != '0',
               "not 1 to 7 significant digits" + context);
  FUZZ_REQUIRE(std::string(body) == expectedBody(digits, exponent),
               "plain or exponent form chosen wrongly, expected " +
                   printable(expectedBody(digits, exponent)) + context);

  // |value| rounded to 7 significant digits lies within half a unit of the 7th digit; the
  // printed value must be that one, or its neighbour only at a near tie.
  long double magnitude = std::fabs(static_cast<long double>(value));
  long double printed = std::strtold((digits + "e" + std::to_string(exponent)).c_str(), nullptr);
  int leading = static_cast<int>(std::floor(std::log10(magnitude)));
  long double unit = std::pow(10.0L, leading - 6);
  long double miss = std::fabs(printed - magnitude);
  FUZZ_REQUIRE(miss <= unit * 0.500000001L, "printed value is not the 7-digit rounding" + context);
}

}  // namespace quill::fuzz

QUILL_FUZZ_ENTRY(quill::fuzz::singleTextTarget)
