// Memory that runs out. A reserve taken at start is given back when an allocation fails, so that
// the failure can still be reported: error 7 once the run is wired, one line on standard error
// before that. Should even that fail (no memory left to make the failure with), the process ends
// as a start that failed for want of memory does, with what it holds written and the terminal
// given back, never by an abort.
#pragma once

namespace quill {

// Takes the reserve and installs the handlers that give it back; false when not even the
// reserve can be had.
bool prepareForMemoryRunningOut();

// For a start that failed for want of memory: gives the terminal back if it was taken, writes
// the one line on standard error, and gives the exit code (1).
int notEnoughMemoryToStart();

}  // namespace quill
