// The state of one line entry and the verbs that change it. Pure: nothing here draws, beeps
// or reads a key; line entry does that around these verbs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/terminal.h"
#include "values/text.h"

namespace quill {

inline constexpr std::size_t longestLine = 255;
inline constexpr std::size_t typeAheadSize = 16;

struct LineEntry {
  Text lineText;           // at most longestLine bytes
  uint16_t editIndex = 0;  // 0 to lineText.size()
  bool insertMode = false;
  Text typeAhead;  // at most typeAheadSize bytes, not yet in lineText
};

// What a key does, from the key table.
enum class LineAction {
  enter,
  backspace,
  deleteUnderCursor,
  left,
  right,
  home,
  end,
  wordRight,
  wordLeft,
  cutToEnd,
  clearLine,
  switchInsert,
  tab,
  nothing,  // Ctrl-J: acts only on insertMode
  switchFunctionKeyRow,
  breakRun,
  type,    // the key's byte goes into typeAhead
  refuse,  // one beep
  ignore,
};
enum class InsertEffect { unchanged, off, switched };
struct KeyRule {
  LineAction action;
  InsertEffect insertEffect;
};

// The key table. `code` of a typed key is the byte it types.
KeyRule ruleForKey(Key key);

// Puts `bytes` into lineText at editIndex (inserting or replacing as insertMode says) and moves
// editIndex past them; false, changing nothing, when the line would exceed longestLine.
bool putBytes(LineEntry& entry, std::string_view bytes);
// Moves typeAhead into lineText as one group; false (typeAhead dropped, line unchanged) when
// the group was refused.
bool flushTypeAhead(LineEntry& entry);

// The editing verbs of the key table. Those that put bytes into the line return false when the
// group was refused (the caller beeps).
void applyInsertEffect(LineEntry& entry, InsertEffect effect);
void backspace(LineEntry& entry);
void deleteUnderCursor(LineEntry& entry);
void moveLeft(LineEntry& entry);
void moveRight(LineEntry& entry);  // at the end of the line it types a blank into typeAhead
void moveWordRight(LineEntry& entry);
void moveWordLeft(LineEntry& entry);
void cutToEnd(LineEntry& entry);
void clearLine(LineEntry& entry);
bool tabToNextStop(LineEntry& entry);  // blanks up to the next multiple of 8
// Adds a typed byte to typeAhead; a full typeAhead is flushed first (its result returned).
bool typeByte(LineEntry& entry, uint8_t byte);

// The value rule: the text value of a finished line, or nullopt for "Redo from start".
std::optional<Text> lineValue(std::string_view line);

}  // namespace quill
