// Turns the bytes a terminal sends for keys into PC keys. Pure: fed bytes and told how much time
// passed; it owns no clock and no file descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal.h"

namespace quill {

class KeyDecoder {
 public:
  // An ESC with nothing after it for this long is the Esc key.
  static constexpr int escapeTimeoutMs = 50;

  // Feeds one byte; keys it completes are appended to `keys`.
  void feed(uint8_t byte, std::vector<Key>& keys);
  // Tells the decoder that `ms` milliseconds passed without a byte.
  void elapse(int ms, std::vector<Key>& keys);
  // True while a partial sequence is held (the reader then waits at most escapeTimeoutMs).
  bool pending() const { return !held_.empty(); }

 private:
  // One per state: nothing held, ESC held, ESC [ or ESC O and more held.
  void feedFirstByte(uint8_t byte, std::vector<Key>& keys);
  void feedAfterEscape(uint8_t byte, std::vector<Key>& keys);
  void feedSequenceByte(uint8_t byte, std::vector<Key>& keys);
  // The ESC [ forms that are not parameters and a final: a mouse report, ESC [ [ of the Linux
  // console. False when the byte belongs to neither.
  bool feedMouseOrConsoleForm(uint8_t byte, std::vector<Key>& keys);

  std::string held_;
  int idleMs_ = 0;
};

}  // namespace quill
