// One file of the command line, from its input to a whole new file written and closed: what
// became of it, and the work of one worker on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/plan.h"
#include "cli/progress.h"
#include "cli/work_buffers.h"
#include "filter/filter.h"
#include "host/command_line_host.h"

namespace quill {

// A result of at least this size is written out by its own worker at once; smaller ones are
// written out together, with one request for their whole file system.
inline constexpr uint64_t ownSyncFrom = uint64_t{1} << 20;

// What became of one file, up to its rename.
struct Outcome {
  bool failed = false;
  std::string lines;  // its failure, or its -v line once done
  uint64_t bytesRead = 0;
  uint64_t bytesWritten = 0;
  int temporary = -1;  // the new file, still open
  std::string temporaryPath;
  uint64_t device = 0;
  bool writtenOut = false;
};

struct Run {
  const CommandLineOptions& options;
  CommandLineHost& host;
  const FilterKernel& kernel;
  std::vector<FileJob>& jobs;
  std::vector<Outcome> outcomes;
  ProgressCounters counters;
};

std::string shownOutput(const FileJob& job);
void fail(Outcome& outcome, std::string_view name, std::string_view reason);
// Closes and removes the outcome's new file, if it has one.
void dropTemporary(Run& run, Outcome& outcome, std::size_t slot);
// Everything for one file up to a whole new file, written and closed where that is its own.
// Fills the outcome in its place, which it never leaves: a handler may read the new file's name
// there at any time.
void filterFile(Run& run, std::size_t slot, WorkBuffers& buffers);

}  // namespace quill
