// Run-time errors: numbered failures that never return to the failing operation's caller.
#pragma once

#include <cstdint>
#include <string_view>

namespace quill {

// The numbers this system raises, named once for every subsystem.
enum ErrorNumber : int {
  illegalFunctionCall = 5,
  overflow = 6,
  outOfMemory = 7,
  divisionByZero = 11,
  noResume = 19,
  resumeWithoutError = 20,
  deviceTimeout = 24,
  deviceFault = 25,
  outOfPaper = 27,
  internalError = 51,
  badFileNameOrNumber = 52,
  fileNotFound = 53,
  badFileMode = 54,
  fileAlreadyOpen = 55,
  deviceIoError = 57,
  fileAlreadyExists = 58,
  diskFull = 61,
  inputPastEnd = 62,
  badRecordNumber = 63,
  badFileName = 64,
  tooManyFiles = 67,
  deviceUnavailable = 68,
  permissionDenied = 70,
  diskNotReady = 71,
  diskMediaError = 72,
  renameAcrossDisks = 74,
  pathFileAccessError = 75,
  pathNotFound = 76,
};

// Thrown by raiseError; carries the error number (1 to 255). The step machinery catches it (the
// trap or the fatal report); closeAllChannels catches it to close the other channels and raises
// it again, and each stage of the ending to report it and go on with the next.
struct RunTimeError {
  int number;
};

// Stops the failing operation at once: the error goes to the step machinery (trap or fatal report).
// Loads the floating-point settings afresh first. Numbers outside 1 to 255 are recorded as 51.
[[noreturn]] void raiseError(int number);

// The message of an error number; "Unprintable error" for numbers without one.
std::string_view errorMessage(int number);

}  // namespace quill
