// A fresh run for each test, with standard output captured and the console answer scripted.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "errors/ending.h"
#include "errors/error_trap.h"
#include "errors/steps.h"
#include "host/run_hooks.h"

namespace quill::testing {

struct CapturedEnding {
  static inline std::string output;
  static inline bool console = false;
  static inline int discards = 0;
  static inline void (*duringKeyWait)() = nullptr;

  static void write(std::string_view bytes) { output.append(bytes); }
  static bool bothConsole() { return console; }
  static void waitForKey() {
    output += "<key>";
    if (duringKeyWait) duringKeyWait();
  }
  static void discard() { ++discards; }

  // The captured console as the ending's hooks; `write` alone when `writerOnly`.
  static RunHooks hooks(void (*writer)(std::string_view) = write, bool writerOnly = false) {
    RunHooks hooks;
    hooks.writeStandardOutput = writer;
    if (writerOnly) return hooks;
    hooks.bothConsole = bothConsole;
    hooks.discardAndWaitForKey = waitForKey;
    hooks.discardTypedKeys = discard;
    return hooks;
  }
};

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRunState();
    CapturedEnding::output.clear();
    CapturedEnding::console = false;
    CapturedEnding::discards = 0;
    CapturedEnding::duringKeyWait = nullptr;
    useCapturingHost();
  }
  static void useCapturingHost() { setRunHooks(CapturedEnding::hooks()); }
  void TearDown() override { resetRunState(); }

  static const std::string& output() { return CapturedEnding::output; }
};

// The report line the ending writes for `message` raised at `place`.
inline std::string reportFor(std::string_view message, ErrorAddress place) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", place.segment, place.offset);
  return "\r\n" + std::string(message) + " in line 0 of module QUIL2    at address " + address +
         "\r\n";
}

}  // namespace quill::testing
