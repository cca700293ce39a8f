// The built tool in a pseudo-terminal whose output feeds a libvterm screen, started in a fresh
// temporary directory. Test targets that use it define QUILLWAND_BINARY.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "e2e/terminal_session.h"
#include "support/run_process.h"

namespace quill::testing {

class ToolSessionTest : public ::testing::Test {
 public:
  TempDirectory dir;
  std::unique_ptr<TerminalSession> session;

  void start(SessionOptions options = {}) {
    options.workingDirectory = dir.path();
    session =
        std::make_unique<TerminalSession>(std::vector<std::string>{QUILLWAND_BINARY}, options);
  }
  // The prompt is up when the cursor shows at its first cell.
  bool waitForPrompt(int row, int column) {
    return session->waitUntil([&](const VtermScreen& s) {
      CursorLook c = s.cursor();
      return c.visible && c.row == row && c.column == column;
    });
  }
  // The size of the tests' output file, out.htm, so far: 0 until the tool has made it.
  std::uintmax_t outputSize() const {
    std::error_code ignored;
    std::uintmax_t size = std::filesystem::file_size(dir.path() / "out.htm", ignored);
    return ignored ? 0 : size;
  }
  // The end prompt drops keys typed during its short pause, so a key is pressed until it is taken.
  void pressAKeyUntilExit() {
    using namespace std::chrono_literals;
    for (int tries = 0; tries < 50; ++tries) {
      session->send("x");
      if (session->waitForExit(100ms)) return;
    }
  }
};

}  // namespace quill::testing
