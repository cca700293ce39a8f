// The process's standard streams as the tool finds them at start.
#pragma once

#include <string_view>

namespace quill {

// A standard stream (0, 1 or 2) that is closed gets /dev/null, so that no file or terminal
// opened later takes its number (the screen's terminal would receive the plain-text lines).
void fillClosedStandardStreams();

// Standard output that goes away (a closed pipe) fails its writes like any failed write to it,
// instead of ending the process.
void ignoreBrokenPipes();

// Writes all of `bytes` to standard output, as one text before anything else is written; false
// when the host refuses any of it (a full disk, /dev/full, a closed pipe).
bool writeWholeToStandardOutput(std::string_view bytes);

// Writes the held transcript to standard output with write(2) alone: safe in a signal handler.
// Whatever is still held when the process exits normally is written then too.
void writeHeldTranscriptNow();

}  // namespace quill
