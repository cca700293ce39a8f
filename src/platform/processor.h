// What the processor offers the filter's kernels, the wider registers only where the system
// saves them across a switch of tasks. Asked of the processor once: on a virtual machine each
// question may be a trip through the hypervisor, so only the three that the kernels need are put.
#pragma once

namespace quill {

struct ProcessorFeatures {
  bool popcnt = false;
  bool bmi = false;
  bool bmi2 = false;
  bool avx2 = false;
  bool avx512bw = false;  // with AVX-512 F
  bool avx512vbmi2 = false;
};

// All false on a processor that is not x86-64.
const ProcessorFeatures& processorFeatures();

}  // namespace quill
