/*
 * Builds the list of steps that answers a run-time error. The first step branches on the error
 * number: a missing file leads to a menu, whose answer leads either to a new name and the failed
 * step again or to the credits and the end; other errors print their number and end the run. The
 * paths lie one after another in a single list and share the program record with the main line.
 */
#include "main/trap_routine.h"

#include <vector>

#include "console/line_entry.h"
#include "console/screen.h"
#include "errors/ending.h"
#include "errors/errors.h"
#include "main/program_state.h"
#include "main/screen_steps.h"

namespace quill {

namespace {

constexpr char notFoundLine[] = "Input file not found!";
constexpr char correctPathLine[] = "Was the correct path and file name entered?";
constexpr char doYouWantLine[] = "Do you want to:";
constexpr char tryAgainLine[] = "(A) Try again.";
constexpr char orLine[] = "or";
constexpr char quitLine[] = "(B) Quit.";
constexpr char trickyLine[] = "* Remember DOS file names can be tricky. *";
constexpr char shortNamesLine[] = "* It is best to keep file names under 8 chars. & exts. to 3. *";

// Both targets are plain steps that clear the screen, so each path starts on an empty one.
void chooseByError() {
  continueWith(StepLabel{errorNumber() == fileNotFound ? TrapStep::clearNotFoundScreen
                                                       : TrapStep::clearUnrecoverableScreen,
                         0});
}
void askChoice() { promptLine("Enter your choice. ", false, program.menuAnswer); }
// "a" and "A" both mean try again; every other answer, an empty line included, quits.
void followChoice() {
  continueWith(StepLabel{upperCase(program.menuAnswer) == "A" ? TrapStep::clearReentryScreen
                                                              : TrapStep::clearQuitScreen,
                         0});
}
// Writes straight into sourceName, the name openInput reads, so the new name counts as soon as
// that step is made again. inputName keeps what was typed first.
void askSourceNameAgain() { promptLine("Which HTML file", true, program.sourceName); }
// Printed in the colour in force when the error was raised: no colour is set for it.
void printUnrecoverable() {
  printText("Unrecoverable error--", PrintEnding::none);
  printNumber(static_cast<int16_t>(errorNumber()), PrintEnding::newline);
}

std::vector<Step> buildTrapRoutine() {
  StepListBuilder list;
  list.plain(TrapStep::chooseByError, chooseByError);
  list.plain(TrapStep::clearNotFoundScreen, clearScreen);
  // The not-found screen, lines 1 to 6.
  list.part(TrapStep::notFoundScreen, locateStep<10, 15>);
  list.part(TrapStep::notFoundScreen, setColorStep<15>);
  list.part(TrapStep::notFoundScreen, printLineStep<notFoundLine>);
  list.line<11, 15, correctPathLine>(TrapStep::notFoundScreen);
  list.part(TrapStep::notFoundScreen, setColorStep<7>);
  list.line<13, 15, doYouWantLine>(TrapStep::notFoundScreen);
  list.line<14, 20, tryAgainLine>(TrapStep::notFoundScreen);
  list.line<15, 25, orLine>(TrapStep::notFoundScreen);
  list.line<16, 20, quitLine>(TrapStep::notFoundScreen);
  // Line 7: the choice.
  list.part(TrapStep::askChoice, locateStep<18, 15>);
  list.part(TrapStep::askChoice, askChoice);
  list.plain(TrapStep::followChoice, followChoice);
  list.plain(TrapStep::clearReentryScreen, clearScreen);
  // The re-entry screen; its prompt stands on row 14, between the first line and the reminders.
  list.part(TrapStep::reentryScreen, setColorStep<7>);
  list.line<13, 8, enterPathLine>(TrapStep::reentryScreen);
  list.part(TrapStep::reentryScreen, setColorStep<12>);
  list.line<15, 8, trickyLine>(TrapStep::reentryScreen);
  list.line<16, 8, shortNamesLine>(TrapStep::reentryScreen);
  list.part(TrapStep::reentryScreen, setColorStep<15>);
  // The prompt comes last although its row lies above the reminders: the whole screen has to be up
  // before the run waits for typing.
  list.part(TrapStep::reentryScreen, locateStep<14, 10>);
  list.part(TrapStep::reentryScreen, askSourceNameAgain);
  // Ends the retry path by going back to the step that raised the error; the quit path's steps
  // follow in the list but are reached only through followChoice.
  list.plain(TrapStep::resumeFailedStep, resumeFailedStep);
  // The quit path.
  list.plain(TrapStep::clearQuitScreen, clearScreen);
  addCreditsSteps(list, TrapStep::quitCredits);
  // Each ending path needs its own endRun, as the next path's steps come directly after it in the
  // list.
  list.plain(TrapStep::quitEndRun, endRun);
  // The unrecoverable path.
  list.plain(TrapStep::clearUnrecoverableScreen, clearScreen);
  list.plain(TrapStep::printUnrecoverable, printUnrecoverable);
  addCreditsSteps(list, TrapStep::unrecoverableCredits);
  list.plain(TrapStep::unrecoverableEndRun, endRun);
  return list.steps;
}

}  // namespace

// The static list is built at the first call, which armTrapStep makes, and lives until the process
// ends.
StepList trapRoutineSteps() {
  static const std::vector<Step> steps = buildTrapRoutine();
  return steps;
}

}  // namespace quill
