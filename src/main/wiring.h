// Wires a terminal and a file system into the tool: the console, the channels and their reserved
// devices, the ending with its two lists, what an ending signal and a typed Ctrl-C do, and the
// filter's kernel and its signal check. The program wires the POSIX terminal and file system;
// tests wire their doubles the same way.
#pragma once

#include "filter/filter.h"

namespace quill {

class Terminal;
class FileSystem;

// Once per run, before the main line runs (tests: after resetRunState). Both must outlive the run.
void wireTool(Terminal& terminal, FileSystem& fileSystem);

// What this processor offers the filter's kernels.
const ProcessorFeatures& processorFilterFeatures();

// The filter's part of wireTool: the fastest kernel this processor runs.
void wireFilter();

}  // namespace quill
