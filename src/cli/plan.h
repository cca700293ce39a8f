// The plan of a run: which input goes to which output, found before any file is written. The
// files that cannot be done are known here too, and so are the runs that must not start at all
// (an output that is an input, two inputs with one output).
#pragma once

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "host/command_line_host.h"

namespace quill {

struct FileJob {
  std::string inputName;  // as given, or found by -r under a folder given; "-": standard input
  bool fromStandardInput = false;
  std::string outputName;    // empty: standard output
  std::string outputFolder;  // where the new file is made ("" is the working directory)
  bool makeFolders = false;  // the output's folders are made as needed (-o DIR, -r)
  bool replacesInput = false;
  HostFileStatus input;           // as found when planning
  HostFileStatus existingOutput;  // kind missing when there is none yet
  std::string failure;            // the reason this file cannot be done, found when planning
  std::string failureName;        // the name that reason is about; empty: the input's
};

struct RunPlan {
  std::vector<FileJob> jobs;
  std::string usageError;  // the options cannot mean anything for these files
  std::string refusals;    // lines of failure: the run must not start
};

RunPlan planRun(const CommandLineOptions& options, CommandLineHost& host);

// A name that counts as HTML for -r: it ends in ".htm" or ".html", in any letter case.
bool isHtmlName(std::string_view name);

// Makes `folder` and the folders above it that are missing: 0, or the host's error (errno).
int makeFolders(CommandLineHost& host, const std::string& folder);

}  // namespace quill
