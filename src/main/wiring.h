// Wires a terminal and a file system into the tool: the console, the channels and their reserved
// devices, the ending with its two lists, and what an ending signal and a typed Ctrl-C do. The
// program wires the POSIX terminal and file system; tests wire their doubles the same way.
#pragma once

namespace quill {

class Terminal;
class FileSystem;

// Once per run, before the main line runs (tests: after resetRunState). Both must outlive the run.
void wireTool(Terminal& terminal, FileSystem& fileSystem);

}  // namespace quill
