#include "main/trap_routine.h"

#include <vector>

#include "console/line_entry.h"
#include "console/screen.h"
#include "errors/ending.h"
#include "errors/errors.h"
#include "main/main_line.h"
#include "main/screen_steps.h"

namespace quill {

Text menuAnswer;

namespace {

constexpr char notFoundLine[] = "Input file not found!";
constexpr char correctPathLine[] = "Was the correct path and file name entered?";
constexpr char doYouWantLine[] = "Do you want to:";
constexpr char tryAgainLine[] = "(A) Try again.";
constexpr char orLine[] = "or";
constexpr char quitLine[] = "(B) Quit.";
constexpr char trickyLine[] = "* Remember DOS file names can be tricky. *";
constexpr char shortNamesLine[] = "* It is best to keep file names under 8 chars. & exts. to 3. *";

void chooseByError() {
  continueWith(StepLabel{errorNumber() == fileNotFound ? int16_t{2} : int16_t{12}, 0});
}
void clearScreenStep() { clearScreen(); }
void askChoice() { promptLine("Enter your choice. ", false, menuAnswer); }
void followChoice() {
  continueWith(StepLabel{upperCase(menuAnswer) == "A" ? int16_t{6} : int16_t{9}, 0});
}
void askSourceNameAgain() { promptLine("Which HTML file", true, sourceName); }
void resumeStep() { resumeFailedStep(); }
void endRunStep() { endRun(); }
// Printed in the colour in force when the error was raised: no colour is set for it.
void printUnrecoverable() {
  printText("Unrecoverable error--", PrintEnding::none);
  printNumber(static_cast<int16_t>(errorNumber()), PrintEnding::newline);
}

std::vector<Step> buildTrapRoutine() {
  StepListBuilder list;
  list.plain(1, chooseByError);
  list.plain(2, clearScreenStep);
  // The not-found screen, lines 1 to 6.
  list.part(3, locateStep<10, 15>);
  list.part(3, setColorStep<15>);
  list.part(3, printLineStep<notFoundLine>);
  list.line<11, 15, correctPathLine>(3);
  list.part(3, setColorStep<7>);
  list.line<13, 15, doYouWantLine>(3);
  list.line<14, 20, tryAgainLine>(3);
  list.line<15, 25, orLine>(3);
  list.line<16, 20, quitLine>(3);
  // Line 7: the choice.
  list.part(4, locateStep<18, 15>);
  list.part(4, askChoice);
  list.plain(5, followChoice);
  list.plain(6, clearScreenStep);
  // The re-entry screen; its prompt stands on row 14, between the first line and the reminders.
  list.part(7, setColorStep<7>);
  list.line<13, 8, enterPathLine>(7);
  list.part(7, setColorStep<12>);
  list.line<15, 8, trickyLine>(7);
  list.line<16, 8, shortNamesLine>(7);
  list.part(7, setColorStep<15>);
  list.part(7, locateStep<14, 10>);
  list.part(7, askSourceNameAgain);
  list.plain(8, resumeStep);
  // The quit path.
  list.plain(9, clearScreenStep);
  addCreditsSteps(list, 10);
  list.plain(11, endRunStep);
  // The unrecoverable path.
  list.plain(12, clearScreenStep);
  list.plain(13, printUnrecoverable);
  addCreditsSteps(list, 14);
  list.plain(15, endRunStep);
  return list.steps;
}

}  // namespace

StepList trapRoutineSteps() {
  static const std::vector<Step> steps = buildTrapRoutine();
  return steps;
}

}  // namespace quill
