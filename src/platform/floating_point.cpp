#include "platform/floating_point.h"

#include <cfenv>

namespace quill {

void loadFloatingPointSettings() {
  // The default environment is round to nearest with every exception masked; on x86-64 it also
  // sets the x87 unit, which holds long double, to its 64-bit significand.
  std::fesetenv(FE_DFL_ENV);
  std::feclearexcept(FE_ALL_EXCEPT);
}

FloatingPointFlags takeFloatingPointFlags() {
  int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  std::feclearexcept(FE_ALL_EXCEPT);
  return FloatingPointFlags{(raised & FE_INVALID) != 0, (raised & FE_DIVBYZERO) != 0,
                            (raised & FE_OVERFLOW) != 0};
}

}  // namespace quill
