// The processor's instructions a filter kernel may need beyond the x86-64 baseline (SSE2), each
// named as the compiler's target attribute names it. The platform asks the processor; the filter
// chooses its kernel from the answer.
#pragma once

namespace quill {

struct ProcessorFeatures {
  bool popcnt = false;
  bool bmi = false;
  bool bmi2 = false;
  bool avx2 = false;
  bool avx512f = false;
  bool avx512bw = false;
  bool avx512vbmi2 = false;
  friend bool operator==(const ProcessorFeatures&, const ProcessorFeatures&) = default;
};

}  // namespace quill
