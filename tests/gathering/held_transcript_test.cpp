/*
 * Fills the shared transcript hold to exactly 4096 bytes, 3 + 4093, sees one more byte refused,
 * then takes everything and finds it empty.
 */
#include "gathering/held_transcript.h"

#include <gtest/gtest.h>

#include <string>

namespace quill {
namespace {

TEST(Transcript, HoldsUpToItsSizeAndGivesWhatItHeldOnce) {
  // Clears anything already held, so the counting starts from zero.
  takeHeldTranscript();
  EXPECT_TRUE(holdTranscript("abc"));
  EXPECT_TRUE(holdTranscript(std::string(4093, 'd')));
  EXPECT_FALSE(holdTranscript("e")) << "full: nothing more is taken";
  std::string_view held = takeHeldTranscript();
  EXPECT_EQ(held.size(), 4096u);
  EXPECT_EQ(held.substr(0, 4), "abcd");
  EXPECT_TRUE(takeHeldTranscript().empty());
}

}  // namespace
}  // namespace quill
