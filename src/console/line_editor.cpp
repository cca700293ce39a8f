/*
 * Keeps the text and cursor index of a line being edited and decides what each key does to them. A
 * key is first turned into a rule, an action plus an effect on insert mode, and the caller then
 * runs the matching verb. Typed bytes gather in typeAhead and reach lineText as one group, so the
 * caller flushes them before a verb that reads or moves editIndex. Each verb leaves editIndex
 * within the line. The finished line is at last turned into a value or rejected.
 */
#include "console/line_editor.h"

#include <algorithm>
#include <array>

#include "console/screen.h"

namespace quill {

namespace {

// Only ASCII digits and letters count. Every byte of a multi-byte UTF-8 character is therefore a
// separator for the word moves.
bool isWordByte(uint8_t b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}
uint8_t byteAt(const Text& text, std::size_t i) { return static_cast<uint8_t>(text[i]); }

// What each control byte does, by its code; 0 opens an extra key on a PC keyboard and is
// ignored.
constexpr KeyRule typed{LineAction::type, InsertEffect::unchanged};
constexpr KeyRule refused{LineAction::refuse, InsertEffect::unchanged};
// Indexed by the byte itself, so the order of the rows is the meaning: a row added or dropped
// shifts every later key. Typing leaves insert mode as it is, while most editing keys switch it
// off.
constexpr std::array<KeyRule, 32> controlByteRules = {{
    {LineAction::ignore, InsertEffect::unchanged},                // 0
    typed,                                                        // 1
    {LineAction::wordLeft, InsertEffect::off},                    // 2
    {LineAction::breakRun, InsertEffect::off},                    // 3 Ctrl-C
    typed,                                                        // 4
    {LineAction::cutToEnd, InsertEffect::off},                    // 5
    {LineAction::wordRight, InsertEffect::off},                   // 6
    refused,                                                      // 7
    {LineAction::backspace, InsertEffect::unchanged},             // 8
    {LineAction::tab, InsertEffect::unchanged},                   // 9
    {LineAction::nothing, InsertEffect::off},                     // 10
    {LineAction::home, InsertEffect::off},                        // 11
    refused,                                                      // 12
    {LineAction::enter, InsertEffect::off},                       // 13
    {LineAction::end, InsertEffect::off},                         // 14
    typed,                                                        // 15
    typed,                                                        // 16
    typed,                                                        // 17
    {LineAction::switchInsert, InsertEffect::switched},           // 18
    typed,                                                        // 19
    {LineAction::switchFunctionKeyRow, InsertEffect::unchanged},  // 20
    {LineAction::clearLine, InsertEffect::off},                   // 21
    typed,                                                        // 22
    typed,                                                        // 23
    typed,                                                        // 24
    typed,                                                        // 25
    typed,                                                        // 26
    {LineAction::clearLine, InsertEffect::off},                   // 27 Esc
    {LineAction::right, InsertEffect::off},                       // 28
    {LineAction::left, InsertEffect::off},                        // 29
    refused,                                                      // 30
    refused,                                                      // 31
}};

KeyRule ruleForByte(uint8_t code) {
  // 224 and 240 open extra keys only on a PC keyboard; a terminal sends them as typed bytes
  // (UTF-8 lead bytes), and sends its extra keys as sequences.
  if (code >= controlByteRules.size()) return typed;
  return controlByteRules[code];
}

}  // namespace

// A named key and the control byte for the same edit give equal rules: KeyName::home and byte 11
// are both home with insert mode off. Change them together.
KeyRule ruleForKey(Key key) {
  using A = LineAction;
  using I = InsertEffect;
  switch (key.name) {
    case KeyName::byte:
      return ruleForByte(key.code);
    case KeyName::left:
      return {A::left, I::off};
    case KeyName::right:
      return {A::right, I::off};
    case KeyName::home:
      return {A::home, I::off};
    case KeyName::end:
      return {A::end, I::off};
    case KeyName::ctrlRight:
      return {A::wordRight, I::off};
    case KeyName::ctrlLeft:
      return {A::wordLeft, I::off};
    case KeyName::ctrlEnd:
      return {A::cutToEnd, I::off};
    case KeyName::insert:
      return {A::switchInsert, I::switched};
    case KeyName::del:
      return {A::deleteUnderCursor, I::unchanged};
    // Ignored differs from refused for the caller: an ignored key returns before typeAhead is
    // flushed, so the group goes on gathering, while a refused one flushes it and beeps.
    case KeyName::function:
      return {A::ignore, I::unchanged};
    case KeyName::up:
    case KeyName::down:
    case KeyName::pageUp:
    case KeyName::pageDown:
    case KeyName::ctrlHome:
    case KeyName::ctrlPageUp:
    case KeyName::ctrlPageDown:
    case KeyName::ctrlPrintScreen:
    case KeyName::shiftTab:
    case KeyName::alt:
    case KeyName::modifiedFunction:
      return {A::refuse, I::unchanged};
  }
  return {A::ignore, I::unchanged};
}

// The length is checked before anything changes, so a group goes in whole or not at all. With 10
// bytes in the line, editIndex 8 and 5 new bytes, inserting makes 15 and replacing makes 13.
bool putBytes(LineEntry& entry, std::string_view bytes) {
  std::size_t at = entry.editIndex;
  std::size_t newLength = entry.insertMode ? entry.lineText.size() + bytes.size()
                                           : std::max(entry.lineText.size(), at + bytes.size());
  if (newLength > longestLine) return false;
  if (entry.insertMode) {
    entry.lineText.insert(at, bytes);
  } else {
    // Replaces only as many bytes as stand after the cursor; the others lengthen the line. In the
    // example above, 2 bytes give way to 5.
    entry.lineText.replace(at, std::min(bytes.size(), entry.lineText.size() - at), bytes);
  }
  // Fits the narrower type, since the new index is at most longestLine.
  entry.editIndex = static_cast<uint16_t>(at + bytes.size());
  return true;
}

bool flushTypeAhead(LineEntry& entry) {
  if (entry.typeAhead.empty()) return true;
  bool accepted = putBytes(entry, entry.typeAhead);
  // Cleared even after a refusal, or the same group would be offered again at the next flush.
  entry.typeAhead.clear();
  return accepted;
}

// Call it after flushTypeAhead: the waiting bytes were typed under the old mode and must go in
// under it.
void applyInsertEffect(LineEntry& entry, InsertEffect effect) {
  if (effect == InsertEffect::off) entry.insertMode = false;
  if (effect == InsertEffect::switched) entry.insertMode = !entry.insertMode;
}

// At the start of the line it removes the first byte instead and editIndex stays 0: "abc" becomes
// "bc".
void backspace(LineEntry& entry) {
  if (entry.editIndex > 0) {
    entry.lineText.erase(entry.editIndex - 1, 1);
    --entry.editIndex;
  } else if (!entry.lineText.empty()) {
    entry.lineText.erase(0, 1);
  }
}

void deleteUnderCursor(LineEntry& entry) {
  if (entry.editIndex < entry.lineText.size()) entry.lineText.erase(entry.editIndex, 1);
}

void moveLeft(LineEntry& entry) {
  if (entry.editIndex > 0) --entry.editIndex;
}

void moveRight(LineEntry& entry) {
  if (entry.editIndex < entry.lineText.size()) {
    ++entry.editIndex;
  } else {
    // The blank is not in the line until the next flush. The size of typeAhead isn't tested here,
    // so the caller must have flushed it before.
    entry.typeAhead.push_back(static_cast<char>(blank));
  }
}

// Skips the rest of the current word, then the separators, and stops on the next word's first byte
// or at the end. In "ab, cd" it goes from 0 to 4, then to 6.
void moveWordRight(LineEntry& entry) {
  std::size_t i = entry.editIndex;
  const Text& t = entry.lineText;
  while (i < t.size() && isWordByte(byteAt(t, i))) ++i;
  while (i < t.size() && !isWordByte(byteAt(t, i))) ++i;
  entry.editIndex = static_cast<uint16_t>(i);
}

// Skips separators first, then the word before them, looking at the byte left of the index. In
// "ab, cd" it goes from 6 to 4, then to 0.
void moveWordLeft(LineEntry& entry) {
  std::size_t i = entry.editIndex;
  const Text& t = entry.lineText;
  while (i > 0 && !isWordByte(byteAt(t, i - 1))) --i;
  while (i > 0 && isWordByte(byteAt(t, i - 1))) --i;
  entry.editIndex = static_cast<uint16_t>(i);
}

// editIndex needs no change: it is now the end of the line.
void cutToEnd(LineEntry& entry) { entry.lineText.erase(entry.editIndex); }

void clearLine(LineEntry& entry) {
  entry.lineText.clear();
  entry.editIndex = 0;
}

// Stops are counted from the start of the line, not from the screen's left edge. Index 5 gets 3
// blanks and index 8 gets 8. When not inserting, the blanks overwrite text. From index 248 on the
// next stop is 256, beyond longestLine, so the tab is refused.
bool tabToNextStop(LineEntry& entry) {
  return putBytes(entry, Text(8 - entry.editIndex % 8, static_cast<char>(blank)));
}

// The new byte is kept in either case: false means that the 16 bytes before it were dropped, not
// this one.
bool typeByte(LineEntry& entry, uint8_t byte) {
  bool accepted = true;
  if (entry.typeAhead.size() >= typeAheadSize) accepted = flushTypeAhead(entry);
  entry.typeAhead.push_back(static_cast<char>(byte));
  return accepted;
}

// Leading blanks never count. A line of blanks gives an empty text, not nullopt.
std::optional<Text> lineValue(std::string_view line) {
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string_view::npos) return Text{};
  // Quotes keep commas and blanks: "a, b" in quotes gives a, b. Without a closing quote,
  // everything after the opening one is the value, trailing blanks included. After a closing quote
  // only blanks may follow.
  if (line[i] == '"') {
    std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return Text(line.substr(i + 1));
    std::size_t rest = line.find_first_not_of(' ', close + 1);
    if (rest != std::string_view::npos) return std::nullopt;
    return Text(line.substr(i + 1, close - i - 1));
  }
  // Outside quotes a comma anywhere rejects the line, while a quote after the first character is
  // ordinary text.
  std::size_t comma = line.find(',', i);
  if (comma != std::string_view::npos) return std::nullopt;
  std::string_view value = line.substr(i);
  // Cuts trailing blanks. The search always finds something, because value starts with a byte that
  // isn't a blank.
  return Text(value.substr(0, value.find_last_not_of(' ') + 1));
}

}  // namespace quill
