// The printed forms of numbers: a sign position (a blank or "-"), the digits, one trailing blank.
#pragma once

#include <cstdint>

#include "values/text.h"

namespace quill {

// A whole number: " 5 ", "-32768 ".
Text integerText(int16_t value);

// A single in at most 7 significant digits: plain while the point stays within 7 places, else
// one digit, the rest after a point, and E+nn or E-nn; NaN and Inf by name.
Text singleText(Single value);

}  // namespace quill
