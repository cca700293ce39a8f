// The process's standard streams as the tool finds them at start.
#pragma once

namespace quill {

// A standard stream (0, 1 or 2) that is closed gets /dev/null, so that no file or terminal
// opened later takes its number (the screen's terminal would receive the plain-text lines).
void fillClosedStandardStreams();

// Standard output that goes away (a closed pipe) fails its writes like any failed write to it,
// instead of ending the process.
void ignoreBrokenPipes();

}  // namespace quill
