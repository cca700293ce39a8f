/*
 * Turns an error number into a thrown RunTimeError to abandon the running operation, and
 * separately into the message text that the fatal report prints.
 */
#include "errors/errors.h"

#include <algorithm>
#include <array>
#include <utility>

#include "host/run_hooks.h"

namespace quill {

namespace {

using MessageRow = std::pair<int, std::string_view>;

// The array takes its size from the rows, so one can be added without changing a count. Keep each
// number unique, since the first match wins.
constexpr std::array messages{
    MessageRow{2, "Syntax error"},
    MessageRow{3, "RETURN without GOSUB"},
    MessageRow{4, "Out of DATA"},
    MessageRow{5, "Illegal function call"},
    MessageRow{6, "Overflow"},
    MessageRow{7, "Out of memory"},
    MessageRow{9, "Subscript out of range"},
    MessageRow{10, "Duplicate definition"},
    MessageRow{11, "Division by zero"},
    MessageRow{13, "Type mismatch"},
    MessageRow{14, "Out of string space"},
    MessageRow{16, "String formula too complex"},
    MessageRow{19, "No RESUME"},
    MessageRow{20, "RESUME without error"},
    MessageRow{24, "Device timeout"},
    MessageRow{25, "Device fault"},
    MessageRow{27, "Out of paper"},
    MessageRow{39, "CASE ELSE expected"},
    MessageRow{40, "Variable required"},
    MessageRow{50, "FIELD overflow"},
    MessageRow{51, "Internal error"},
    MessageRow{52, "Bad file name or number"},
    MessageRow{53, "File not found"},
    MessageRow{54, "Bad file mode"},
    MessageRow{55, "File already open"},
    MessageRow{56, "FIELD statement active"},
    MessageRow{57, "Device I/O error"},
    MessageRow{58, "File already exists"},
    MessageRow{59, "Bad record length"},
    MessageRow{61, "Disk full"},
    MessageRow{62, "Input past end of file"},
    MessageRow{63, "Bad record number"},
    MessageRow{64, "Bad file name"},
    MessageRow{67, "Too many files"},
    MessageRow{68, "Device unavailable"},
    MessageRow{69, "Communication-buffer overflow"},
    MessageRow{70, "Permission denied"},
    MessageRow{71, "Disk not ready"},
    MessageRow{72, "Disk-media error"},
    MessageRow{73, "Advanced feature unavailable"},
    MessageRow{74, "Rename across disks"},
    MessageRow{75, "Path/File access error"},
    MessageRow{76, "Path not found"},
    MessageRow{255, "Unprintable error"},
};

}  // namespace

void raiseError(int number) {
  // A raised error discards the arithmetic in progress: the settings are loaded afresh.
  runHooks().loadFloatingPointSettings();
  // The throw skips the rest of the caller, so a host handle not yet owned by a channel must be
  // closed before raiseError is called, as openChannel does when describing or locking a file
  // fails.
  throw RunTimeError{number};
}

std::string_view errorMessage(int number) {
  // A linear search, so the table works in any order. A number in a gap, such as 8, reaches the
  // end and gets the fallback text, as does breakMarker. The returned view refers to string
  // literals and stays valid for the whole run.
  const auto* row = std::find_if(messages.begin(), messages.end(),
                                 [number](const MessageRow& r) { return r.first == number; });
  return row == messages.end() ? std::string_view("Unprintable error") : row->second;
}

}  // namespace quill
