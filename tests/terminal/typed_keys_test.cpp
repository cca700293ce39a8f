#include "terminal/typed_keys.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quill {
namespace {

void typeAt(TypedKeys& typed, std::string_view bytes, long long nowMs) {
  std::vector<unsigned char> raw(bytes.begin(), bytes.end());
  addTypedBytes(typed, raw, nowMs);
}

std::vector<Key> takeAll(TypedKeys& typed) {
  std::vector<Key> keys;
  while (!typed.keys.empty()) keys.push_back(takeTypedKey(typed));
  return keys;
}

// A reader polls often while an ESC is held; the Esc key still comes 50 ms after the ESC, not
// sooner (each poll adding its whole wait) and not later.
TEST(TypedKeys, AHeldEscapeIsEsc50MillisecondsAfterItsByteHoweverOftenPolled) {
  TypedKeys typed;
  typeAt(typed, "\x1b", 1000);
  EXPECT_EQ(escapeWaitMs(typed, 1000), 50);
  for (long long now : {1010LL, 1030LL, 1049LL}) {
    elapseTypedKeys(typed, now);
    EXPECT_TRUE(typed.keys.empty()) << "at " << now;
    EXPECT_EQ(escapeWaitMs(typed, now), static_cast<int>(1050 - now)) << "at " << now;
  }
  elapseTypedKeys(typed, 1050);
  EXPECT_EQ(takeAll(typed), (std::vector<Key>{Key{KeyName::byte, 27}}));
  EXPECT_EQ(escapeWaitMs(typed, 1050), -1) << "nothing held: no limit on the wait";
}

// Keys keep the order they were typed in across reads; a sequence split between two reads is
// one key; dropping them also drops a partial sequence.
TEST(TypedKeys, KeepsTheOrderAcrossReadsAndDropsAPartialSequenceToo) {
  TypedKeys typed;
  typeAt(typed, "a\x1b[", 0);
  typeAt(typed, "Ab", 5);
  EXPECT_EQ(takeAll(typed), (std::vector<Key>{Key{KeyName::byte, 'a'}, Key{KeyName::up, 0},
                                              Key{KeyName::byte, 'b'}}));
  typeAt(typed, "c\x1b[", 10);
  dropTypedKeys(typed);
  EXPECT_TRUE(typed.keys.empty());
  EXPECT_EQ(escapeWaitMs(typed, 10), -1);
  typeAt(typed, "A", 20);
  EXPECT_EQ(takeAll(typed), (std::vector<Key>{Key{KeyName::byte, 'A'}}))
      << "the dropped ESC [ does not make an arrow of the next byte";
}

}  // namespace
}  // namespace quill
