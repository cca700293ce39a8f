#include "main/main_line.h"

#include <vector>

#include "console/line_entry.h"
#include "console/screen.h"
#include "errors/ending.h"
#include "files/channels.h"
#include "filter/filter.h"
#include "main/screen_steps.h"
#include "main/trap_routine.h"
#include "values/single.h"

namespace quill {

Text inputName;
Text outputName;
Text sourceName;
Single renamePos = 0;
Single inputSize = 0;
Single outputSize = 0;
Single removedTotal = 0;
Single reductionPercent = 0;

namespace {

constexpr char noteLine[] = "* Note: primary source file will not be deleted.";
constexpr char createLine[] = "This program will create a secondary HTML file";
constexpr char compressedLine[] = "with source code that has been tightly compressed.";
constexpr char reasonsLine[] = "There are two reasons for this:";
constexpr char downloadLine[] = "1. To allow for faster download.";
constexpr char keepLine[] = "2. To attempt to keep code from being used by others.";
constexpr char outputPathLine[] = "* Enter full path and name of output file.";
constexpr char whereLine[] = "Where do you want your HTML file and what";

void clearScreenStep() { clearScreen(); }
void armTrapStep() { armTrap(trapRoutineSteps()); }
void askInputName() { promptLine("Which HTML file", true, inputName); }
void askOutputName() { promptLine("do you want to call it", true, outputName); }

void copyInputName() { sourceName = inputName; }
void compareNames() {
  continueWith(StepLabel{inputName == outputName ? int16_t{9} : int16_t{12}, 0});
}
void computeRenamePos() {
  renamePos = storeSingle(static_cast<int16_t>(static_cast<int16_t>(inputName.size()) - 2));
}
void writeOldIntoSourceName() { overwriteText(sourceName, toInteger16(renamePos), 32767, "old"); }
void renameInput() { renameFile(inputName, sourceName); }
void openInput() { openChannel(sourceName, 1, ChannelMode::Input); }
void openOutput() { openChannel(outputName, 2, ChannelMode::Output); }

void takeInputSize() { inputSize = storeSingle(channelLength(1)); }
void takeOutputSize() { outputSize = storeSingle(channelLength(2)); }
void closeBoth() { closeChannels({1, 2}); }
void beepStep() { beep(); }
void printFinished() {
  printText("Finished.", PrintEnding::nextZone);
  printText(outputName, PrintEnding::newline);
}
void sumRemoved() {
  // Each exact counter is taken as the nearest single.
  auto single = [](uint64_t count) { return static_cast<long double>(static_cast<Single>(count)); };
  removedTotal = storeSingle((single(lineFeedCount) + single(blankCount)) + single(returnCount));
}
// The difference and its product by 100 are exact; the quotient is taken in extended precision and
// rounded half to even.
void computeReduction() {
  long double removedHundredths = (static_cast<long double>(inputSize) - outputSize) * 100;
  reductionPercent = storeSingle(toInteger16(divide(removedHundredths, inputSize)));
}
void printRemoved() {
  printNumber(removedTotal, PrintEnding::none);
  printText("Redundant lines and spaces removed.", PrintEnding::newline);
}
void printReduction() {
  printText("Your file was reduced by", PrintEnding::none);
  printNumber(reductionPercent, PrintEnding::none);
  printText("%.", PrintEnding::newline);
}
void endRunStep() { endRun(); }

std::vector<Step> buildMainLine() {
  StepListBuilder list;
  list.plain(1, clearScreenStep);
  list.plain(2, armTrapStep);
  // The intro screen, lines 1 to 8.
  list.part(3, locateStep<23, 18>);
  list.part(3, setColorStep<4>);
  list.part(3, printLineStep<noteLine>);
  list.part(3, setColorStep<8>);
  list.line<5, 15, productTitle>(3);
  list.line<7, 12, createLine>(3);
  list.line<8, 12, compressedLine>(3);
  list.line<9, 12, reasonsLine>(3);
  list.line<10, 12, downloadLine>(3);
  list.line<11, 12, keepLine>(3);
  list.part(3, setColorStep<7>);
  list.line<13, 8, enterPathLine>(3);
  // Line 9: the first prompt.
  list.part(4, setColorStep<15>);
  list.part(4, locateStep<14, 10>);
  list.part(4, askInputName);
  // Lines 10 and 11.
  list.part(5, setColorStep<7>);
  list.line<17, 8, outputPathLine>(5);
  list.part(5, setColorStep<15>);
  list.line<18, 10, whereLine>(5);
  // Line 12: the second prompt.
  list.part(6, locateStep<19, 10>);
  list.part(6, askOutputName);
  // The same-name rule and the two channels.
  list.plain(7, copyInputName);
  list.plain(8, compareNames);
  list.plain(9, computeRenamePos);
  list.plain(10, writeOldIntoSourceName);
  list.plain(11, renameInput);
  list.plain(12, openInput);
  list.plain(13, openOutput);
  for (const Step& step : filterSteps()) list.steps.push_back(step);  // steps 14 to 31
  // The summary.
  list.plain(32, takeInputSize);
  list.plain(33, takeOutputSize);
  list.plain(34, closeBoth);
  list.plain(35, clearScreenStep);
  list.plain(36, beepStep);
  list.plain(37, setColorStep<15>);
  list.plain(38, locateStep<2, 2>);
  list.plain(39, printFinished);
  list.plain(40, sumRemoved);
  list.plain(41, computeReduction);
  list.plain(42, locateStep<4, 1>);
  list.plain(43, printRemoved);
  list.plain(44, locateStep<5, 2>);
  list.plain(45, printReduction);
  addCreditsSteps(list, 46);
  list.plain(47, endRunStep);
  return list.steps;
}

}  // namespace

StepList mainLineSteps() {
  static const std::vector<Step> steps = buildMainLine();
  return steps;
}

void resetMainProgram() {
  inputName.clear();
  outputName.clear();
  sourceName.clear();
  renamePos = inputSize = outputSize = removedTotal = reductionPercent = 0;
  lineFeedCount = returnCount = blankCount = 0;
  currentChar.clear();
  menuAnswer.clear();
}

}  // namespace quill
