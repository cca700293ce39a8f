#include "terminal/typed_keys.h"

#include <algorithm>
#include <vector>

namespace quill {

void addTypedBytes(TypedKeys& typed, std::span<const unsigned char> bytes, long long nowMs) {
  std::vector<Key> decoded;
  for (unsigned char byte : bytes) typed.decoder.feed(byte, decoded);
  typed.keys.insert(typed.keys.end(), decoded.begin(), decoded.end());
  typed.lastByteMs = typed.lastElapseMs = nowMs;
}

void elapseTypedKeys(TypedKeys& typed, long long nowMs) {
  // The decoder adds up what it is told, so it is told only the time since it was last told.
  std::vector<Key> decoded;
  typed.decoder.elapse(static_cast<int>(nowMs - typed.lastElapseMs), decoded);
  typed.lastElapseMs = nowMs;
  typed.keys.insert(typed.keys.end(), decoded.begin(), decoded.end());
}

int escapeWaitMs(const TypedKeys& typed, long long nowMs) {
  if (!typed.decoder.pending()) return -1;
  long long waited = nowMs - typed.lastByteMs;
  return static_cast<int>(std::max<long long>(0, KeyDecoder::escapeTimeoutMs - waited));
}

Key takeTypedKey(TypedKeys& typed) {
  Key key = typed.keys.front();
  typed.keys.pop_front();
  return key;
}

void dropTypedKeys(TypedKeys& typed) {
  typed.keys.clear();
  typed.decoder = KeyDecoder{};
}

}  // namespace quill
