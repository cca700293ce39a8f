#include "platform/floating_point.h"

#if defined(__x86_64__)
#include <cstdint>
#else
#include <cfenv>
#endif

namespace quill {

#if defined(__x86_64__)
// Set directly rather than through <cfenv>, whose functions live in the maths library: the tool
// then loads one shared library fewer at start.
void loadFloatingPointSettings() {
  // x87, which holds long double: round to nearest, 64-bit significand, every exception masked.
  const uint16_t x87Control = 0x037F;
  // SSE, which holds float and double: the same rounding and masks, no flag set.
  const uint32_t sseControl = 0x1F80;
  asm volatile("fnclex\n\tfldcw %0" : : "m"(x87Control));
  asm volatile("ldmxcsr %0" : : "m"(sseControl));
}
#else
void loadFloatingPointSettings() {
  // The default environment is round to nearest with every exception masked.
  std::fesetenv(FE_DFL_ENV);
  std::feclearexcept(FE_ALL_EXCEPT);
}
#endif

}  // namespace quill
