// The transcript of a run whose standard output is redirected, held and written in one piece
// before each key wait, each bell and every ending, so that a run makes a handful of writes
// instead of one per text. Taking what is held is safe in a signal handler: a crash writes it.
#pragma once

#include <string_view>

namespace quill {

// Appends `bytes` to what is held; false (nothing appended) when they do not fit: the caller
// writes what is held and holds them again, or writes them itself.
bool holdTranscript(std::string_view bytes);

// Gives what is held and empties the hold. The bytes stay in place only until the next
// holdTranscript, so the caller writes them first. Safe in a signal handler.
std::string_view takeHeldTranscript();

}  // namespace quill
