// The main line: the tool from its intro screen to the credits, as a list of numbered steps over
// the main program's globals (main/program_state.h, shared with the trap routine).
#pragma once

#include "errors/steps.h"
#include "filter/filter.h"

namespace quill {

// The main line's steps by number. The screens' steps (intro, the prompts' lines, credits) hold
// their screen lines as parts; the filter's steps 14 to 31 are FilterStep's.
struct MainStep {
  enum : int16_t {
    clearScreen = 1,
    armTrap = 2,
    introScreen = 3,
    askInputName = 4,
    outputPathLines = 5,
    askOutputName = 6,
    copyInputName = 7,
    compareNames = 8,
    computeRenamePos = 9,
    writeOldIntoSourceName = 10,
    renameInput = 11,
    openInput = 12,
    openOutput = 13,
    firstFilterStep = FilterStep::clearLineFeeds,
    lastFilterStep = FilterStep::testEnd,
    takeInputSize = FilterStep::next,
    takeOutputSize = 33,
    closeBoth = 34,
    clearSummaryScreen = 35,
    beep = 36,
    summaryColour = 37,
    locateFinished = 38,
    printFinished = 39,
    sumRemoved = 40,
    computeReduction = 41,
    locateRemoved = 42,
    printRemoved = 43,
    locateReduction = 44,
    printReduction = 45,
    credits = 46,
    endRun = 47,
  };
};
static_assert(MainStep::firstFilterStep == MainStep::openOutput + 1);
static_assert(MainStep::takeInputSize == MainStep::lastFilterStep + 1);

StepList mainLineSteps();

}  // namespace quill
