// Shared by the channel and filter tests: a fresh in-memory host per test, and the number an
// operation raised (errorOf).
#pragma once

#include <gtest/gtest.h>

#include "files/channels.h"
#include "support/fake_file_system.h"
#include "support/raised_error.h"

namespace quill::testing {

inline bool anyChannelOpen() {
  for (int16_t number = 1; number <= 255; ++number)
    if (findChannel(number)) return true;
  return false;
}

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { useFileSystem(fs); }
  void TearDown() override {
    fs.clearFailures();
    fs.diskSpace.reset();
    while (anyChannelOpen()) errorOf(closeAllChannels);
  }
  FakeFileSystem fs;  // drive C: at "/", working directory "/web"
};

}  // namespace quill::testing
