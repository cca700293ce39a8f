// The keys typed ahead at a terminal keyboard: its bytes decoded into keys in the order they were
// typed, with the Esc timeout counted from the last byte. Pure: told the time, it owns no clock.
#pragma once

#include <cstddef>
#include <deque>
#include <span>

#include "host/terminal.h"
#include "terminal/key_decoder.h"

namespace quill {

struct TypedKeys {
  KeyDecoder decoder;
  std::deque<Key> keys;
  long long lastByteMs = 0;
  long long lastElapseMs = 0;
};

// Decodes bytes that arrived at `nowMs`; the keys they complete join the end.
void addTypedBytes(TypedKeys& typed, std::span<const unsigned char> bytes, long long nowMs);

// Tells the decoder the time passed since it was last told, at `nowMs`: a held ESC becomes the
// Esc key once the timeout since its last byte has passed, however often it is told.
void elapseTypedKeys(TypedKeys& typed, long long nowMs);

// How long a reader may wait for the next byte at `nowMs` before it tells the decoder the time:
// -1 (no limit) when no partial sequence is held.
int escapeWaitMs(const TypedKeys& typed, long long nowMs);

// The oldest key; there must be one.
Key takeTypedKey(TypedKeys& typed);

// Drops the keys and any partial sequence.
void dropTypedKeys(TypedKeys& typed);

}  // namespace quill
