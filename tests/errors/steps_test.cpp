/*
 * Runs small step lists through runProgram and checks the order of steps, trapping and resuming,
 * jumps between steps, and the error numbers that exceptions turn into. Steps append to one trail
 * string as they run, so a single comparison shows which ran and in what order, while the captured
 * output shows what the ending reported. A step of the main line arms a trap list; a later failure
 * runs that list, which then resumes, ends the run, fails itself or runs past its end. Trail and
 * output are shared between runs, so a test with several programs has to clear what it compares.
 */
#include "errors/steps.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <new>
#include <string>

#include "errors/ending.h"
#include "errors/error_trap.h"
#include "errors/errors.h"
#include "platform/floating_point.h"
#include "run_fixture.h"

namespace quill {
namespace {

using testing::CapturedEnding;
using testing::reportFor;

// What the steps did, in order.
std::string trail;
int failuresLeft = 0;  // how often the failing step still fails
// -1 means that no step has read the error number yet.
int seenNumber = -1;

void note(std::string_view what) { trail.append(what); }

void stepA() { note("A"); }
void stepB() { note("B"); }
void stepC() { note("C"); }
void endRunStep() { endRun(); }
void raise62() { raiseError(62); }
// A failed attempt leaves "open{" without its closing brace, so the trail shows how often the step
// started and whether it got through. The count goes down before the raise, which throws.
void failWith53WhileFailuresLeft() {
  note("open{");
  if (failuresLeft > 0) {
    --failuresLeft;
    raiseError(53);
  }
  note("}");
}
void noteErrorNumber() {
  seenNumber = errorNumber();
  note("trap" + std::to_string(seenNumber) + ";");
}
void resume() { resumeFailedStep(); }
void raise61InTrap() { raiseError(61); }

// The four traps record the error number first and differ in what follows: resume, end the run,
// fail with 61, or nothing.
constexpr Step resumingTrap[] = {{{1, 0}, noteErrorNumber}, {{2, 0}, resume}};
constexpr Step quittingTrap[] = {{{1, 0}, noteErrorNumber}, {{2, 0}, endRunStep}};
constexpr Step failingTrap[] = {{{1, 0}, noteErrorNumber}, {{2, 0}, raise61InTrap}};
constexpr Step openEndedTrap[] = {{{1, 0}, noteErrorNumber}};

void armResumingTrap() { armTrap(resumingTrap); }
void armQuittingTrap() { armTrap(quittingTrap); }
void armFailingTrap() { armTrap(failingTrap); }
void armOpenEndedTrap() { armTrap(openEndedTrap); }

class StepsTest : public testing::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    trail.clear();
    failuresLeft = 0;
    seenNumber = -1;
  }
};

TEST_F(StepsTest, AListRunsInOrderAndEndsTheRunPastItsEnd) {
  constexpr Step mainLine[] = {{{1, 0}, stepA}, {{2, 0}, stepB}, {{3, 0}, stepC}};
  EXPECT_EQ(runProgram(mainLine), 0);
  EXPECT_EQ(trail, "ABC");
  EXPECT_EQ(output(), "");
}

TEST_F(StepsTest, AFailureBeforeTheTrapIsArmedIsReportedAndTheTrapNeverRuns) {
  constexpr Step mainLine[] = {{{1, 0}, raise62}, {{2, 0}, armResumingTrap}, {{3, 0}, stepA}};
  EXPECT_EQ(runProgram(mainLine), 1);
  EXPECT_EQ(trail, "");
  EXPECT_EQ(output(),
            reportFor("Input past end of file", addressOf(RunningList::mainLine, {1, 0})));
  EXPECT_EQ(errorNumber(), 62);
}

TEST_F(StepsTest, TrappedFailureRunsTheFailedStepAgainFromItsStart) {
  constexpr Step mainLine[] = {{{1, 0}, armResumingTrap},
                               {{2, 0}, stepA},
                               {{3, 0}, failWith53WhileFailuresLeft},
                               {{4, 0}, stepB}};
  failuresLeft = 1;
  EXPECT_EQ(runProgram(mainLine), 0);
  // Step 3 fails once, the trap notes 53, and step 3 starts over and completes. "A" appears once,
  // so the steps before the failed one are not repeated.
  EXPECT_EQ(trail, "Aopen{trap53;open{}B");
  EXPECT_EQ(errorNumber(), 0);
  EXPECT_EQ(output(), "");
}

TEST_F(StepsTest, ErrorNumberReadsZeroAfterTheResumption) {
  // The recording step stands in the main line here, so the final "trap0;" comes from step 3 and
  // not from a trap.
  constexpr Step mainLine[] = {
      {{1, 0}, armResumingTrap}, {{2, 0}, failWith53WhileFailuresLeft}, {{3, 0}, noteErrorNumber}};
  failuresLeft = 1;
  runProgram(mainLine);
  EXPECT_EQ(trail, "open{trap53;open{}trap0;");
}

TEST_F(StepsTest, TheSameStepCanFailAgainAndAgain) {
  constexpr Step mainLine[] = {
      {{1, 0}, armResumingTrap}, {{2, 0}, failWith53WhileFailuresLeft}, {{3, 0}, stepC}};
  // Each resumption has to leave the trap completely. Otherwise the second failure would count as
  // one inside the trap routine and end the run.
  failuresLeft = 40;
  EXPECT_EQ(runProgram(mainLine), 0);
  std::string expected;
  for (int i = 0; i < 40; ++i) expected += "open{trap53;";
  EXPECT_EQ(trail, expected + "open{}C");
}

TEST_F(StepsTest, AFailureInsideTheTrapRoutineReportsItsOwnNumberAndPlace) {
  constexpr Step mainLine[] = {{{1, 0}, armFailingTrap}, {{2, 0}, raise62}};
  EXPECT_EQ(runProgram(mainLine), 1);
  EXPECT_EQ(trail, "trap62;");
  // The run reports 61 at the trap's step 2; the 62 that started the trap appears in the trail
  // alone.
  EXPECT_EQ(output(), reportFor("Disk full", addressOf(RunningList::trapRoutine, {2, 0})));
}

TEST_F(StepsTest, ATrapRoutineRunningPastItsEndIsNoResume) {
  constexpr Step mainLine[] = {{{1, 0}, armOpenEndedTrap}, {{2, 0}, raise62}};
  EXPECT_EQ(runProgram(mainLine), 1);
  // The place is that of the last trap step that ran, as there is no step after it to name.
  EXPECT_EQ(output(), reportFor("No RESUME", addressOf(RunningList::trapRoutine, {1, 0})));
}

TEST_F(StepsTest, EndRunInsideTheTrapRoutineExitsWithOneAndReportsNothing) {
  constexpr Step mainLine[] = {{{1, 0}, armQuittingTrap}, {{2, 0}, raise62}, {{3, 0}, stepA}};
  EXPECT_EQ(runProgram(mainLine), 1);
  EXPECT_EQ(trail, "trap62;");
  EXPECT_EQ(output(), "");
}

TEST_F(StepsTest, ResumeWithoutAnErrorRaisesTwenty) {
  // Nothing has failed when the main line resumes, so the resumption itself raises 20. An armed
  // trap catches that like any other error, and without one it is fatal.
  constexpr Step armed[] = {{{1, 0}, armQuittingTrap}, {{2, 0}, resume}};
  EXPECT_EQ(runProgram(armed), 1);
  EXPECT_EQ(trail, "trap20;");

  resetRunState();
  setRunHooks(CapturedEnding::hooks(CapturedEnding::write, true));
  constexpr Step unarmed[] = {{{1, 0}, resume}};
  EXPECT_EQ(runProgram(unarmed), 1);
  EXPECT_EQ(output(), reportFor("RESUME without error", addressOf(RunningList::mainLine, {1, 0})));
}

TEST_F(StepsTest, UnprintableNumbersAreReportedAsSuch) {
  for (int number : {1, 8, 100}) {
    SetUp();
    // Static so that the lambda below can read it without a capture.
    static int toRaise;
    toRaise = number;
    constexpr Step mainLine[] = {{{5, 2}, [] { raiseError(toRaise); }}};
    EXPECT_EQ(runProgram(mainLine), 1);
    EXPECT_EQ(output(), reportFor("Unprintable error", addressOf(RunningList::mainLine, {5, 2})));
  }
}

TEST_F(StepsTest, ContinueWithPicksTheNextStepOfTheRunningList) {
  static int passes;
  passes = 0;
  // Step 2 jumps over step 3, so "B" is missing. Label {4, 0} finds {4, 1}, and {4, 2} jumps back
  // while passes is 1 and 2. At 3 the list runs out, after three times "C".
  constexpr Step mainLine[] = {
      {{1, 0}, stepA},
      {{2, 0},
       [] {
         continueWith(StepLabel{4, 0});
       }},
      {{3, 0}, stepB},
      {{4, 1}, stepC},  // part 0 names the first part of step 4
      {{4, 2},
       [] {
         if (++passes < 3) continueWith(StepLabel{4, 1});
       }},
  };
  EXPECT_EQ(runProgram(mainLine), 0);
  EXPECT_EQ(trail, "ACCC");
}

TEST_F(StepsTest, ContinueWithAnUnknownStepIsAnInternalError) {
  constexpr Step mainLine[] = {{{1, 0}, [] { continueWith(StepLabel{9, 0}); }}, {{2, 0}, stepA}};
  EXPECT_EQ(runProgram(mainLine), 1);
  // The error is placed at the step that asked for the jump, since step 9 is not in the list.
  EXPECT_EQ(output(), reportFor("Internal error", addressOf(RunningList::mainLine, {1, 0})));
}

// A step that runs the steps 14 to 16 inline and fails in 15: the failure belongs to 15, and
// resuming runs the main line's step 15 and goes on after it.
void inlineLoop() {
  // From here on the running step counts as 15, although the list started it as 14. Both the
  // reported place and the resumption follow this label.
  enterStep(StepLabel{15, 0});
  note("15{");
  if (failuresLeft-- > 0) raiseError(53);
  note("}");
}
void step15() { note("again15;"); }
void step16() {
  note("16;");
  // The parentheses keep the macro from splitting the label at its comma. The check shows that the
  // current step moves on to 16 after the resumption at 15.
  EXPECT_EQ(currentStep(), (StepLabel{16, 0}));
}

TEST_F(StepsTest, AFailureBelongsToTheStepEnteredLast) {
  constexpr Step mainLine[] = {
      {{1, 0}, armResumingTrap}, {{14, 0}, inlineLoop}, {{15, 0}, step15}, {{16, 0}, step16}};
  failuresLeft = 1;
  EXPECT_EQ(runProgram(mainLine), 0);
  // "15{" appears once: the resumption goes to the main line's own step 15 and does not run the
  // inline loop of step 14 again.
  EXPECT_EQ(trail, "15{trap53;again15;16;");
}

TEST_F(StepsTest, TheSamePlaceAlwaysGivesTheSameAddressAndOtherPlacesDiffer) {
  EXPECT_EQ(addressOf(RunningList::mainLine, {12, 0}), addressOf(RunningList::mainLine, {12, 0}));
  // The places cover neighbouring steps, two parts of one step, and the same label in another
  // list.
  const ErrorAddress places[] = {
      addressOf(RunningList::mainLine, {12, 0}),    addressOf(RunningList::mainLine, {13, 0}),
      addressOf(RunningList::mainLine, {3, 1}),     addressOf(RunningList::mainLine, {3, 2}),
      addressOf(RunningList::trapRoutine, {12, 0}), addressOf(RunningList::ending, {1, 0}),
  };
  // Comparing each place with the later ones checks all 15 pairs of the six. The segment is
  // shared, so the offset alone has to differ.
  for (std::size_t i = 0; i < std::size(places); ++i) {
    EXPECT_EQ(places[i].segment, places[0].segment);
    for (std::size_t j = i + 1; j < std::size(places); ++j)
      EXPECT_NE(places[i], places[j]) << i << " " << j;
  }
}

TEST_F(StepsTest, OutOfMemoryInAStepIsErrorSeven) {
  constexpr Step mainLine[] = {{{1, 0}, armQuittingTrap}, {{2, 0}, [] { throw std::bad_alloc(); }}};
  EXPECT_EQ(runProgram(mainLine), 1);
  // The exception reaches the trap as an ordinary error with number 7, so a program can handle it
  // like one it raised itself.
  EXPECT_EQ(trail, "trap7;");
}

TEST_F(StepsTest, TheTrapRoutineFindsTheRoundingModeLoadedAgain) {
  RunHooks hooks = CapturedEnding::hooks();
  hooks.loadFloatingPointSettings = loadFloatingPointSettings;
  setRunHooks(hooks);
  static int roundingInTrap;
  static constexpr Step trap[] = {{{1, 0}, [] { roundingInTrap = std::fegetround(); }},
                                  {{2, 0}, endRunStep}};
  constexpr Step mainLine[] = {{{1, 0}, [] { armTrap(trap); }}, {{2, 0}, [] {
                                                                   // The step fails with rounding still set upwards.
                                                                   // The trap reads to-nearest only because the
                                                                   // settings are loaded again, through the hook,
                                                                   // before its first step.
                                                                   std::fesetround(FE_UPWARD);
                                                                   raiseError(6);
                                                                 }}};
  runProgram(mainLine);
  EXPECT_EQ(roundingInTrap, FE_TONEAREST);
}

TEST_F(StepsTest, AProgramCanRunAgainFromAFreshState) {
  constexpr Step first[] = {{{1, 0}, armQuittingTrap}, {{2, 0}, raise62}};
  EXPECT_EQ(runProgram(first), 1);
  // A new run starts unarmed, with no error and outside the trap.
  constexpr Step second[] = {{{1, 0}, noteErrorNumber}, {{2, 0}, raise62}};
  // Only the test's own records are cleared, without resetRunState, so it is runProgram that has
  // to drop the first program's trap and error. Were the old trap still armed, the 62 would run it
  // instead of being reported.
  trail.clear();
  CapturedEnding::output.clear();
  EXPECT_EQ(runProgram(second), 1);
  EXPECT_EQ(trail, "trap0;");
  EXPECT_EQ(output(),
            reportFor("Input past end of file", addressOf(RunningList::mainLine, {2, 0})));
}

TEST_F(StepsTest, AnyOtherExceptionInAStepIsAnInternalError) {
  constexpr Step mainLine[] = {{{1, 0}, armQuittingTrap},
                               {{2, 0}, [] { (void)std::string("ab").substr(5); }}};
  EXPECT_EQ(runProgram(mainLine), 1);
  EXPECT_EQ(trail, "trap51;");
}

TEST_F(StepsTest, NumbersOutsideTheRangeAreRecordedAsInternalErrors) {
  // 0 and 256 lie just outside the range 1 to 255. The trap reads 51 instead of the number raised.
  for (int number : {0, 256, -5}) {
    SetUp();
    static int toRaise;
    toRaise = number;
    constexpr Step mainLine[] = {{{1, 0}, armQuittingTrap}, {{2, 0}, [] { raiseError(toRaise); }}};
    EXPECT_EQ(runProgram(mainLine), 1) << number;
    EXPECT_EQ(trail, "trap51;") << number;
  }
}

}  // namespace
}  // namespace quill
