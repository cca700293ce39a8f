#include "terminal/key_decoder.h"

#include <optional>
#include <string_view>

namespace quill {

namespace {

constexpr uint8_t escape = 27;
// Longer than any key sequence a terminal sends; a longer one is ignored whole.
constexpr std::size_t longestSequence = 16;
// ESC [ M and the button, column and row bytes of an old-style mouse report.
constexpr std::size_t mouseReportLength = 6;

Key byteKey(uint8_t code) { return Key{KeyName::byte, code}; }
Key namedKey(KeyName name, uint8_t code = 0) { return Key{name, code}; }

bool isLetterOrDigit(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}
bool isControlByte(uint8_t b) { return b < 32 || b == 127; }
bool isParameterByte(uint8_t b) { return b >= 0x30 && b <= 0x3f; }
bool isIntermediateByte(uint8_t b) { return b >= 0x20 && b <= 0x2f; }
bool isFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7e; }

// The modifier of "1;m" style parameters: 1 for none, 2 and up for Shift/Alt/Ctrl forms,
// nullopt when the parameters are not of that form.
std::optional<int> modifierOf(std::string_view params, std::string_view first) {
  if (params == first) return 1;
  if (params.size() < first.size() + 2 || params.substr(0, first.size()) != first ||
      params[first.size()] != ';')
    return std::nullopt;
  int value = 0;
  for (char c : params.substr(first.size() + 1)) {
    if (c < '0' || c > '9' || value > 99) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1) return std::nullopt;
  return value;
}

constexpr int ctrlModifier = 5;

std::optional<Key> functionKey(int number, int modifier) {
  if (number < 1 || number > 12) return std::nullopt;
  auto code = static_cast<uint8_t>(number);
  return modifier == 1 ? namedKey(KeyName::function, code)
                       : namedKey(KeyName::modifiedFunction, code);
}

// ESC [ <params> ~
std::optional<Key> tildeKey(std::string_view params) {
  std::string_view number = params.substr(0, params.find(';'));
  std::optional<int> modifier = modifierOf(params, number);
  if (number.empty() || !modifier) return std::nullopt;
  int value = 0;
  for (char c : number) {
    if (c < '0' || c > '9' || value > 99) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value >= 11 && value <= 24) {
    // 16 and 22 are gaps in the numbering of F1 to F12.
    static constexpr int functionNumbers[] = {1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 0, 11, 12};
    return functionKey(functionNumbers[value - 11], *modifier);
  }
  bool plain = *modifier == 1;
  bool ctrl = *modifier == ctrlModifier;
  switch (value) {
    case 1:
    case 7:
      if (plain) return namedKey(KeyName::home);
      if (ctrl) return namedKey(KeyName::ctrlHome);
      break;
    case 4:
    case 8:
      if (plain) return namedKey(KeyName::end);
      if (ctrl) return namedKey(KeyName::ctrlEnd);
      break;
    case 2:
      if (plain) return namedKey(KeyName::insert);
      break;
    case 3:
      if (plain) return namedKey(KeyName::del);
      break;
    case 5:
      if (plain) return namedKey(KeyName::pageUp);
      if (ctrl) return namedKey(KeyName::ctrlPageUp);
      break;
    case 6:
      if (plain) return namedKey(KeyName::pageDown);
      if (ctrl) return namedKey(KeyName::ctrlPageDown);
      break;
    default:
      break;
  }
  return std::nullopt;
}

// The keys named by a final letter, shared by ESC [ and ESC O forms: arrows, Home, End, F1-F4.
std::optional<Key> letterKey(uint8_t final, int modifier) {
  bool plain = modifier == 1;
  bool ctrl = modifier == ctrlModifier;
  switch (final) {
    case 'A':
      if (plain) return namedKey(KeyName::up);
      break;
    case 'B':
      if (plain) return namedKey(KeyName::down);
      break;
    case 'C':
      if (plain) return namedKey(KeyName::right);
      if (ctrl) return namedKey(KeyName::ctrlRight);
      break;
    case 'D':
      if (plain) return namedKey(KeyName::left);
      if (ctrl) return namedKey(KeyName::ctrlLeft);
      break;
    case 'H':
      if (plain) return namedKey(KeyName::home);
      if (ctrl) return namedKey(KeyName::ctrlHome);
      break;
    case 'F':
      if (plain) return namedKey(KeyName::end);
      if (ctrl) return namedKey(KeyName::ctrlEnd);
      break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return functionKey(final - 'P' + 1, modifier);
    default:
      break;
  }
  return std::nullopt;
}

std::optional<Key> controlSequenceKey(std::string_view params, uint8_t final) {
  if (final == '~') return tildeKey(params);
  if (final == 'Z' && params.empty()) return namedKey(KeyName::shiftTab);
  std::optional<int> modifier = modifierOf(params, params.empty() ? "" : "1");
  if (!modifier) return std::nullopt;
  // Plain F1 to F4 come as ESC O P..S; in the ESC [ form only their modified forms.
  if (final >= 'P' && final <= 'S' && *modifier == 1) return std::nullopt;
  return letterKey(final, *modifier);
}

// ESC O <final>, with an optional modifier digit some terminals put before the final.
std::optional<Key> singleShiftKey(std::string_view params, uint8_t final) {
  int modifier = 1;
  if (params.size() == 1 && params[0] >= '2' && params[0] <= '9') {
    modifier = params[0] - '0';
  } else if (!params.empty()) {
    return std::nullopt;
  }
  if (modifier == 1) {
    // Keypad keys in application mode, and the Ctrl-arrows of rxvt-style terminals.
    if (final == 'M') return byteKey(13);
    if (final >= 'j' && final <= 'y') return byteKey(static_cast<uint8_t>(final - 'j' + '*'));
    if (final == 'X') return byteKey('=');
    if (final == 'c') return namedKey(KeyName::ctrlRight);
    if (final == 'd') return namedKey(KeyName::ctrlLeft);
  }
  return letterKey(final, modifier);
}

// ESC [ [ A..E: F1 to F5 of the Linux console.
std::optional<Key> linuxConsoleKey(uint8_t final) {
  if (final >= 'A' && final <= 'E') return functionKey(final - 'A' + 1, 1);
  return std::nullopt;
}

}  // namespace

void KeyDecoder::feed(uint8_t byte, std::vector<Key>& keys) {
  idleMs_ = 0;
  if (held_.empty()) {
    feedFirstByte(byte, keys);
  } else if (held_.size() == 1) {
    feedAfterEscape(byte, keys);
  } else {
    feedSequenceByte(byte, keys);
  }
}

void KeyDecoder::feedFirstByte(uint8_t byte, std::vector<Key>& keys) {
  if (byte == escape) {
    held_.push_back(static_cast<char>(byte));
  } else if (byte == 127 || byte == 8) {
    keys.push_back(byteKey(8));
  } else {
    keys.push_back(byteKey(byte));
  }
}

void KeyDecoder::feedAfterEscape(uint8_t byte, std::vector<Key>& keys) {
  if (byte == '[' || byte == 'O') {
    held_.push_back(static_cast<char>(byte));
  } else if (isLetterOrDigit(byte)) {
    held_.clear();
    keys.push_back(namedKey(KeyName::alt, byte));
  } else if (isControlByte(byte)) {
    // A control byte cannot follow ESC in a key sequence: the ESC was the Esc key.
    held_.clear();
    keys.push_back(byteKey(escape));
    feed(byte, keys);
  } else {
    held_.clear();  // Alt with a punctuation key: not a key of the table
  }
}

bool KeyDecoder::feedMouseOrConsoleForm(uint8_t byte, std::vector<Key>& keys) {
  std::string_view body = std::string_view(held_).substr(2);
  // ESC [ M opens an old-style mouse report: three more bytes of any value, ignored with it.
  if (!body.empty() && body[0] == 'M') {
    held_.push_back(static_cast<char>(byte));
    if (held_.size() == mouseReportLength) held_.clear();
    return true;
  }
  if (body.empty() && (byte == 'M' || byte == '[')) {
    held_.push_back(static_cast<char>(byte));
    return true;
  }
  if (body == "[") {
    held_.clear();
    if (isControlByte(byte)) {
      // No key sequence goes on with a control byte: it breaks this one off and is itself.
      feed(byte, keys);
    } else if (auto key = linuxConsoleKey(byte)) {
      keys.push_back(*key);
    }
    return true;
  }
  return false;
}

void KeyDecoder::feedSequenceByte(uint8_t byte, std::vector<Key>& keys) {
  bool controlSequence = held_[1] == '[';
  if (controlSequence && feedMouseOrConsoleForm(byte, keys)) return;

  std::string_view body = std::string_view(held_).substr(2);
  bool intermediatesBegun = !body.empty() && isIntermediateByte(static_cast<uint8_t>(body.back()));
  if ((isParameterByte(byte) && !intermediatesBegun) || isIntermediateByte(byte)) {
    if (held_.size() < longestSequence) {
      held_.push_back(static_cast<char>(byte));
    } else {
      // Too long for any key: keep holding a form that matches none, so that the rest of the
      // sequence is swallowed up to its final byte.
      held_.replace(2, std::string::npos, longestSequence - 2, '?');
    }
    return;
  }
  std::string sequence = std::move(held_);
  held_.clear();
  if (!isFinalByte(byte)) {
    // The sequence is broken off: drop it and let the byte start the next key.
    feed(byte, keys);
    return;
  }
  std::string_view params = std::string_view(sequence).substr(2);
  std::optional<Key> key =
      controlSequence ? controlSequenceKey(params, byte) : singleShiftKey(params, byte);
  if (key) keys.push_back(*key);
}

void KeyDecoder::elapse(int ms, std::vector<Key>& keys) {
  if (held_.empty() || ms <= 0) return;
  idleMs_ += ms;
  if (idleMs_ < escapeTimeoutMs) return;
  std::string sequence = std::move(held_);
  held_.clear();
  idleMs_ = 0;
  if (sequence.size() == 1) {
    keys.push_back(byteKey(escape));
  } else if (sequence.size() == 2 && sequence[1] == 'O') {
    keys.push_back(namedKey(KeyName::alt, 'O'));  // ESC O with nothing after it: Alt-O
  }
  // Any other unfinished sequence is dropped whole.
}

}  // namespace quill
