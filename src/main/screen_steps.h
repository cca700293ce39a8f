// Screen-line steps: every line of a screen is a setColor step (where its colour changes), a locate
// step and one print step, each a unit of its own for the step machinery.
#pragma once

#include <cstdint>
#include <vector>

#include "console/screen.h"
#include "errors/steps.h"

namespace quill {

template <int16_t Colour>
void setColorStep() {
  setColor(Colour);
}

template <int16_t Row, int16_t Column>
void locateStep() {
  locate(Row, Column);
}

template <const char* Line>
void printLineStep() {
  printText(Line, PrintEnding::newline);
}

// Builds a step list in order. Steps that stand for several screen-line steps (the main line's
// 3 to 6 and 46) get part numbers 1, 2, ... under their step number; a plain step has part 0.
struct StepListBuilder {
  std::vector<Step> steps;

  void plain(int16_t number, StepBody body) { steps.push_back(Step{StepLabel{number, 0}, body}); }
  void part(int16_t number, StepBody body) {
    int16_t next = 1;
    if (!steps.empty() && steps.back().label.number == number) next = steps.back().label.part + 1;
    steps.push_back(Step{StepLabel{number, next}, body});
  }
  // A screen line of step `number`: its locate step, then its print step.
  template <int16_t Row, int16_t Column, const char* Line>
  void line(int16_t number) {
    part(number, locateStep<Row, Column>);
    part(number, printLineStep<Line>);
  }
};

// Lines shown on more than one screen.
inline constexpr char productTitle[] = "QUILLWAND V.1.00";
inline constexpr char enterPathLine[] =
    "* Enter full path of file to be COMPRESSED and OBFUSCATED.";

// The credits screen (rows 10 to 23), added as the screen-line steps of step `number`.
void addCreditsSteps(StepListBuilder& list, int16_t number);

}  // namespace quill
