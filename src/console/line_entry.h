// Line entry: a prompt, one edited line of at most 255 bytes, and the value rule.
#pragma once

#include <string_view>

#include "values/text.h"

namespace quill {

// Standard input is not the console terminal, as the console's Terminal reports it.
bool inputRedirected();

// Shows `prompt` (and "? " when showQuestionMark) at the cursor, lets the user edit one line and
// stores its value in `target`; "Redo from start" until the value rule accepts it.
// Ctrl-C ends the run through breakRun; the end of redirected input raises 62.
void promptLine(std::string_view prompt, bool showQuestionMark, Text& target);

// The end prompt's key: shows the screen, pauses a quarter of a second so that a key pressed just
// before the failure is not taken as the answer, drops the keys typed so far and waits for one.
void waitForEndPromptKey();

// a to z become A to Z; every other byte is copied.
Text upperCase(std::string_view text);

}  // namespace quill
