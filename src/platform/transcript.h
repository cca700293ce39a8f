// The transcript of a run whose standard output is redirected, held and written in one piece
// before each key wait, each bell and every ending, so that a run makes a handful of writes
// instead of one per text. A crash writes what is held from its signal handler.
#pragma once

#include <string_view>

namespace quill {

// Appends `bytes` to what is held; false (nothing appended) when they do not fit: the caller
// writes what is held and holds them again, or writes them itself.
bool holdTranscript(std::string_view bytes);

// What is held, no longer held: the caller writes it before it holds anything more.
std::string_view takeHeldTranscript();

// Writes what is held to standard output with write(2) alone: safe in a signal handler.
void writeHeldTranscriptNow();

}  // namespace quill
