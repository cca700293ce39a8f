// Shared by the channel and filter tests: a fresh in-memory host per test, and the number an
// operation raised.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "errors/errors.h"
#include "files/channels.h"
#include "support/fake_file_system.h"

namespace quill::testing {

// The number a call raised, 0 when it returned.
inline int errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunTimeError& error) {
    return error.number;
  }
  return 0;
}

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
