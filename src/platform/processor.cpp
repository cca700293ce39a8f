#include "platform/processor.h"

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
// The C library's header is written for C: its _Bool is C++'s bool.
#define _Bool bool  // NOLINT(bugprone-reserved-identifier)
#include <sys/platform/x86.h>
#undef _Bool
#define QUILL_FEATURES_FROM_C_LIBRARY 1
#elif defined(__x86_64__)
#include <cpuid.h>

#include <cstdint>
#endif

namespace quill {

namespace {

#if defined(QUILL_FEATURES_FROM_C_LIBRARY)
// The C library asked the processor when the program was loaded and keeps the answers, with the
// wider registers marked active only where the system saves them: reading them puts no question.
ProcessorFeatures askProcessor() {
  ProcessorFeatures features;
  features.popcnt = CPU_FEATURE_ACTIVE(POPCNT);
  features.bmi = CPU_FEATURE_ACTIVE(BMI1);
  features.bmi2 = CPU_FEATURE_ACTIVE(BMI2);
  features.avx2 = CPU_FEATURE_ACTIVE(AVX2);
  features.avx512f = CPU_FEATURE_ACTIVE(AVX512F);
  features.avx512bw = CPU_FEATURE_ACTIVE(AVX512BW);
  features.avx512vbmi2 = CPU_FEATURE_ACTIVE(AVX512_VBMI2);
  features.pclmul = CPU_FEATURE_ACTIVE(PCLMULQDQ);
  return features;
}
#elif defined(__x86_64__)
// The register state the system saves (XCR0): bits 1-2 for 256-bit registers, 5-7 for 512-bit.
uint64_t savedRegisterState() {
  uint32_t low = 0;
  uint32_t high = 0;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (uint64_t{high} << 32) | low;
}

ProcessorFeatures askProcessor() {
  ProcessorFeatures features;
  const unsigned highestLeaf = __get_cpuid_max(0, nullptr);
  if (highestLeaf < 1) return features;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  features.popcnt = (ecx & bit_POPCNT) != 0;
  features.pclmul = (ecx & bit_PCLMUL) != 0;
  const bool savesState = (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0;
  const uint64_t saved = savesState ? savedRegisterState() : 0;
  const bool wideRegisters = (saved & 0x6) == 0x6;
  const bool widestRegisters = wideRegisters && (saved & 0xE0) == 0xE0;
  if (highestLeaf < 7) return features;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  features.bmi = (ebx & bit_BMI) != 0;
  features.bmi2 = (ebx & bit_BMI2) != 0;
  features.avx2 = wideRegisters && (ebx & bit_AVX2) != 0;
  features.avx512f = widestRegisters && (ebx & bit_AVX512F) != 0;
  features.avx512bw = widestRegisters && (ebx & bit_AVX512BW) != 0;
  features.avx512vbmi2 = widestRegisters && (ecx & bit_AVX512VBMI2) != 0;
  return features;
}
#else
ProcessorFeatures askProcessor() { return {}; }
#endif

}  // namespace

const ProcessorFeatures& processorFeatures() {
  static const ProcessorFeatures features = askProcessor();
  return features;
}

}  // namespace quill
