// What the processor offers the filter's kernels, the wider registers only where the system
// saves them across a switch of tasks. Read from what the C library learned when the program was
// loaded, where it keeps that; else asked once, of cpuid leaves 0, 1 and 7 and the saved register
// state alone: on a virtual machine each question may be a trip through the hypervisor.
#pragma once

#include "host/processor_features.h"

namespace quill {

// All false on a processor that is not x86-64.
const ProcessorFeatures& processorFeatures();

}  // namespace quill
