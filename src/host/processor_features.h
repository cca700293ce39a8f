// The processor's instructions a filter kernel may need beyond the x86-64 baseline (SSE2), each
// named as the compiler's target attribute names it. The platform asks the processor; the filter
// chooses its kernel from the answer.
#pragma once

#include <string_view>
#include <utility>

namespace quill {

struct ProcessorFeatures {
  bool popcnt = false;
  bool bmi = false;
  bool bmi2 = false;
  bool avx2 = false;
  bool avx512f = false;
  bool avx512bw = false;
  bool avx512vbmi2 = false;
  bool pclmul = false;  // carry-less multiplication
  friend bool operator==(const ProcessorFeatures&, const ProcessorFeatures&) = default;
};

// Each feature by the name the compiler's target attribute gives it.
inline constexpr std::pair<std::string_view, bool ProcessorFeatures::*> processorFeatureNames[] = {
    {"popcnt", &ProcessorFeatures::popcnt},
    {"bmi", &ProcessorFeatures::bmi},
    {"bmi2", &ProcessorFeatures::bmi2},
    {"avx2", &ProcessorFeatures::avx2},
    {"avx512f", &ProcessorFeatures::avx512f},
    {"avx512bw", &ProcessorFeatures::avx512bw},
    {"avx512vbmi2", &ProcessorFeatures::avx512vbmi2},
    {"pclmul", &ProcessorFeatures::pclmul},
};

}  // namespace quill
