/*
 * Builds, once, the ordered step list that is the whole run: intro screen, two prompts, same-name
 * rule, channel opening, filter, summary and credits. The steps take no arguments, so they hand
 * values on through the shared `program` state and, for the removal totals, through the filter's
 * counters. Control runs down the list except where a step names another with continueWith or the
 * filter loops among its own steps. Order therefore matters: names come before channels, sizes
 * before closing, and sums before printing.
 */
#include "main/main_line.h"

#include <vector>

#include "console/line_entry.h"
#include "console/screen.h"
#include "errors/ending.h"
#include "files/channels.h"
#include "filter/filter.h"
#include "host/run_hooks.h"
#include "main/program_state.h"
#include "main/screen_steps.h"
#include "main/trap_routine.h"
#include "values/single.h"

namespace quill {

namespace {

// These texts are named arrays because they serve as template arguments, where a string literal
// itself is not allowed.
constexpr char noteLine[] = "* Note: primary source file will not be deleted.";
constexpr char createLine[] = "This program will create a secondary HTML file";
constexpr char compressedLine[] = "with source code that has been tightly compressed.";
constexpr char reasonsLine[] = "There are two reasons for this:";
constexpr char downloadLine[] = "1. To allow for faster download.";
constexpr char keepLine[] = "2. To attempt to keep code from being used by others.";
constexpr char outputPathLine[] = "* Enter full path and name of output file.";
constexpr char whereLine[] = "Where do you want your HTML file and what";

void armTrapStep() { armTrap(trapRoutineSteps()); }
void askInputName() { promptLine("Which HTML file", true, program.inputName); }
void askOutputName() { promptLine("do you want to call it", true, program.outputName); }

// The copy is what may be altered for the rename; inputName must keep the typed name, since
// renameInput needs both.
void copyInputName() { program.sourceName = program.inputName; }
// Different names skip the three rename steps, leaving sourceName equal to the typed input name.
// Equal names go through them, so that the output does not open over the file being read.
void compareNames() {
  continueWith(StepLabel{
      program.inputName == program.outputName ? MainStep::computeRenamePos : MainStep::openInput,
      0});
}
void computeRenamePos() {
  // Gives the position, counted from 1, of the third character from the end: "PAGE.HTM" has 8
  // characters and gives 6, where "HTM" starts. Names under three characters give zero or less,
  // down to -2 for an empty one.
  program.renamePos =
      storeSingle(static_cast<int16_t>(static_cast<int16_t>(program.inputName.size()) - 2));
}
void writeOldIntoSourceName() {
  overwriteText(program.sourceName, toInteger16(program.renamePos), wholeReplacement, "old");
}
void renameInput() { renameFile(program.inputName, program.sourceName); }
// Opens sourceName, not inputName: after a rename the text to read is under the new name.
void openInput() { openChannel(program.sourceName, inputChannel, ChannelMode::Input); }
// The filterStarts hook fires only once both channels are open, and takeInputSize makes the
// matching filterEnds call.
void openOutput() {
  openChannel(program.outputName, outputChannel, ChannelMode::Output);
  runHooks().filterStarts();
}

void takeInputSize() {
  runHooks().filterEnds();
  program.inputSize = storeSingle(channelLength(inputChannel));
}
void takeOutputSize() { program.outputSize = storeSingle(channelLength(outputChannel)); }
void closeBoth() { closeChannels({inputChannel, outputChannel}); }
void printFinished() {
  printText("Finished.", PrintEnding::nextZone);
  printText(program.outputName, PrintEnding::newline);
}
void sumRemoved() {
  // Each exact counter is taken as the nearest single.
  auto single = [](uint64_t count) { return static_cast<long double>(static_cast<Single>(count)); };
  // The sum is formed in extended precision and rounded once, on storing. Before that, a counter
  // of 16777217 has already become 16777216, the nearest single.
  program.removedTotal =
      storeSingle((single(lineFeedCount) + single(blankCount)) + single(returnCount));
}
// The difference and its product by 100 are exact; the quotient is taken in extended precision and
// rounded half to even.
void computeReduction() {
  // With 1000 bytes in and 875 out this is 12500; dividing by 1000 gives 12.5, which is stored as
  // 12.
  long double removedHundredths =
      (static_cast<long double>(program.inputSize) - program.outputSize) * 100;
  // An empty input file brings a zero divisor here, which is left to divide to handle.
  program.reductionPercent = storeSingle(toInteger16(divide(removedHundredths, program.inputSize)));
}
void printRemoved() {
  printNumber(program.removedTotal, PrintEnding::none);
  printText("Redundant lines and spaces removed.", PrintEnding::newline);
}
void printReduction() {
  printText("Your file was reduced by", PrintEnding::none);
  printNumber(program.reductionPercent, PrintEnding::none);
  printText("%.", PrintEnding::newline);
}

// The intro screen, lines 1 to 8.
void addIntroScreen(StepListBuilder& list) {
  // All the parts here share one step label, and each colour is set ahead of the lines it is meant
  // for.
  list.part(MainStep::introScreen, locateStep<23, 18>);
  list.part(MainStep::introScreen, setColorStep<4>);
  list.part(MainStep::introScreen, printLineStep<noteLine>);
  list.part(MainStep::introScreen, setColorStep<8>);
  list.line<5, 15, productTitle>(MainStep::introScreen);
  list.line<7, 12, createLine>(MainStep::introScreen);
  list.line<8, 12, compressedLine>(MainStep::introScreen);
  list.line<9, 12, reasonsLine>(MainStep::introScreen);
  list.line<10, 12, downloadLine>(MainStep::introScreen);
  list.line<11, 12, keepLine>(MainStep::introScreen);
  list.part(MainStep::introScreen, setColorStep<7>);
  list.line<13, 8, enterPathLine>(MainStep::introScreen);
}

// Lines 9 to 12, the two prompts, then the same-name rule and the two channels.
void addNamesAndChannels(StepListBuilder& list) {
  // Line 9: the first prompt.
  list.part(MainStep::askInputName, setColorStep<15>);
  list.part(MainStep::askInputName, locateStep<14, 10>);
  list.part(MainStep::askInputName, askInputName);
  // Lines 10 and 11.
  list.part(MainStep::outputPathLines, setColorStep<7>);
  list.line<17, 8, outputPathLine>(MainStep::outputPathLines);
  list.part(MainStep::outputPathLines, setColorStep<15>);
  list.line<18, 10, whereLine>(MainStep::outputPathLines);
  // Line 12: the second prompt.
  list.part(MainStep::askOutputName, locateStep<19, 10>);
  list.part(MainStep::askOutputName, askOutputName);
  // The same-name rule and the two channels.
  list.plain(MainStep::copyInputName, copyInputName);
  // The three rename steps must stay directly between this one and openInput, since equal names
  // continue at the first of them and then run on down the list.
  list.plain(MainStep::compareNames, compareNames);
  list.plain(MainStep::computeRenamePos, computeRenamePos);
  list.plain(MainStep::writeOldIntoSourceName, writeOldIntoSourceName);
  list.plain(MainStep::renameInput, renameInput);
  list.plain(MainStep::openInput, openInput);
  list.plain(MainStep::openOutput, openOutput);
}

// The summary screen, once the filter is done.
void addSummary(StepListBuilder& list) {
  // Both sizes are read while the channels are still open, so these two steps must precede
  // closeBoth.
  list.plain(MainStep::takeInputSize, takeInputSize);
  list.plain(MainStep::takeOutputSize, takeOutputSize);
  list.plain(MainStep::closeBoth, closeBoth);
  list.plain(MainStep::clearSummaryScreen, clearScreen);
  list.plain(MainStep::beep, beep);
  list.plain(MainStep::summaryColour, setColorStep<15>);
  list.plain(MainStep::locateFinished, locateStep<2, 2>);
  list.plain(MainStep::printFinished, printFinished);
  list.plain(MainStep::sumRemoved, sumRemoved);
  list.plain(MainStep::computeReduction, computeReduction);
  list.plain(MainStep::locateRemoved, locateStep<4, 1>);
  list.plain(MainStep::printRemoved, printRemoved);
  list.plain(MainStep::locateReduction, locateStep<5, 2>);
  list.plain(MainStep::printReduction, printReduction);
}

std::vector<Step> buildMainLine() {
  StepListBuilder list;
  list.plain(MainStep::clearScreen, clearScreen);
  // Armed ahead of the prompts and the file steps, so the trap is in place before a bad name can
  // fail.
  list.plain(MainStep::armTrap, armTrapStep);
  addIntroScreen(list);
  addNamesAndChannels(list);
  // The filter leaves by continuing at FilterStep::next, so the first summary step must carry that
  // number.
  for (const Step& step : filterSteps()) list.steps.push_back(step);
  addSummary(list);
  addCreditsSteps(list, MainStep::credits);
  list.plain(MainStep::endRun, endRun);
  return list.steps;
}

}  // namespace

// The list is built on the first call and kept for the rest of the process; later calls reuse it.
StepList mainLineSteps() {
  static const std::vector<Step> steps = buildMainLine();
  return steps;
}

}  // namespace quill
