// A Terminal double: keys and standard input come from a script, and everything shown or written
// is recorded for the test to check.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "host/terminal.h"

namespace quill::testing {

class ScriptedTerminal : public Terminal {
 public:
  bool inputIsConsole = true;
  bool outputIsConsole = true;

  std::deque<Key> keys;              // what readKey delivers, in order
  std::deque<Key> keysAfterDiscard;  // typed once discardTypedKeys has dropped `keys`
  std::string standardInput;         // what readStandardInput delivers, then -1
  std::size_t inputPosition = 0;

  std::string standardOutput;  // everything written to standard output
  int standardOutputWrites = 0;
  std::string heldOutput;  // held as the POSIX terminal holds it, up to heldCapacity bytes
  static constexpr std::size_t heldCapacity = 4096;
  std::vector<ScreenView> presented;
  CellGrid lastCells{};
  int bells = 0;
  int keyWaits = 0;                // how often readKey was called
  std::vector<int> pauses;         // the milliseconds of each pause, in order; nothing sleeps
  std::size_t keysWhenPaused = 0;  // scripted keys still waiting at the last pause
  bool handedBack = false;

  void typeText(std::string_view text) {
    for (unsigned char c : text) keys.push_back(Key{KeyName::byte, c});
  }
  void press(KeyName name, uint8_t code = 0) { keys.push_back(Key{name, code}); }

  bool standardInputIsConsole() override { return inputIsConsole; }
  bool standardOutputIsConsole() override { return outputIsConsole; }
  void present(const ScreenView& view) override {
    presented.push_back(view);
    if (view.cells) lastCells = *view.cells;
  }
  void bell() override { ++bells; }
  bool keyWaiting() override { return !keys.empty(); }
  // Running out of scripted keys fails the test; a break typed on purpose is Ctrl-C in the
  // script. The Ctrl-C given then ends the run, so the test still reports what it saw.
  Key readKey() override {
    ++keyWaits;
    if (keys.empty()) {
      ADD_FAILURE() << "the scripted keys ran out at key wait " << keyWaits
                    << "; script every key the run reads";
      return Key{KeyName::byte, 3};
    }
    Key k = keys.front();
    keys.pop_front();
    return k;
  }
  void discardTypedKeys() override {
    keys = std::move(keysAfterDiscard);
    keysAfterDiscard.clear();
  }
  void pause(int milliseconds) override {
    pauses.push_back(milliseconds);
    keysWhenPaused = keys.size();
  }
  void writeStandardOutput(std::string_view bytes) override {
    standardOutput.append(bytes);
    ++standardOutputWrites;
  }
  bool holdStandardOutput(std::string_view bytes) override {
    if (bytes.size() > heldCapacity - heldOutput.size()) return false;
    heldOutput.append(bytes);
    return true;
  }
  void writeHeldStandardOutput() override {
    if (heldOutput.empty()) return;
    std::string bytes = std::move(heldOutput);
    heldOutput.clear();
    writeStandardOutput(bytes);
  }
  int readStandardInput() override {
    if (inputPosition >= standardInput.size()) return -1;
    return static_cast<unsigned char>(standardInput[inputPosition++]);
  }
  void handBack(const ScreenView& finalView) override {
    present(finalView);
    handedBack = true;
  }
};

}  // namespace quill::testing
