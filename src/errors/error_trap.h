// The one error-trap record of the run, shared by the step machinery and the ending.
#pragma once

#include <cstdint>
#include <string>

#include "errors/steps.h"

namespace quill {

// The place of a failing call: a fixed value for the code as a whole and one for the place in it.
struct ErrorAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
  friend bool operator==(ErrorAddress, ErrorAddress) = default;
};

// Which code is running: a place is a list together with a step label in it.
enum class RunningList : uint8_t { mainLine, trapRoutine, ending };

struct ErrorTrap {
  uint16_t errorNumber = 0;
  bool inTrap = false;
  bool trapArmed = false;
  StepList trapRoutine;
  StepLabel failedStep;
  ErrorAddress errorAddress;
  bool ending = false;  // the common end has begun; nothing returns the run from it
};
extern ErrorTrap errorTrap;

// What errorNumber holds after a break or an ending signal: neither 0 (no error) nor an error
// number (1 to 255), so the ending tells all three apart.
inline constexpr uint16_t breakMarker = 0xFFFF;

inline constexpr uint16_t stepLine = 0;
inline constexpr char moduleName[] = "QUIL2   ";

// The same list and label always give the same address.
ErrorAddress addressOf(RunningList list, StepLabel label);

// The ending names its own places while it runs its end lists.
void enterEndingPlace(StepLabel label);

// Sets errorNumber and errorAddress for an error raised at the running place; numbers outside
// 1 to 255 are recorded as 51.
void recordRaisedError(int number);

// The bytes of the fatal report for the recorded error, both line breaks included.
std::string fatalReportText();

// Back to the state of a fresh run: no error, no trap, empty end lists, the run's hooks at their
// defaults.
void resetRunState();

}  // namespace quill
