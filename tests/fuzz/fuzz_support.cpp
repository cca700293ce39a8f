/*
 * Sends each broken oracle to one process-wide handler, which aborts unless replaced, and renders
 * raw bytes as quoted ASCII for the messages.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_target.h"

namespace quill::fuzz {

namespace {

void printAndAbort(const std::string& what) {
  std::fprintf(stderr, "oracle failed: %s\n", what.c_str());
  std::abort();
}

OracleFailureHandler failureHandler = printAndAbort;

}  // namespace

void oracleFailure(const std::string& what) { failureHandler(what); }

void setOracleFailureHandler(OracleFailureHandler handler) {
  // Null restores the aborting default, so oracleFailure can call the pointer unchecked.
  failureHandler = handler != nullptr ? handler : printAndAbort;
}

std::string printable(std::string_view bytes) {
  std::string shown = "\"";
  for (unsigned char c : bytes) {
    // Quote and backslash are escaped too, so neither can be mistaken for the closing quote or an
    // escape.
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      // As c is unsigned, byte 255 gives \xFF without sign extension: four characters plus the
      // terminator.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown + "\"";
}

}  // namespace quill::fuzz
