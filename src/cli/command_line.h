// The tool as a quiet POSIX filter, when file arguments are given: every INPUT filtered to its
// output by the filter engine, N files at a time, each result whole or not there at all.
#pragma once

#include <span>
#include <string_view>

#include "cli/arguments.h"
#include "filter/filter.h"
#include "host/command_line_host.h"

namespace quill {

// Runs the files of `options` and gives the exit code: 0 when every file was done, 1 when one
// failed or the run was refused, 2 for a usage error (nothing touched).
int runFiles(const CommandLineOptions& options, CommandLineHost& host, const FilterKernel& kernel);

// The whole command line of a run that names files, or of a usage error: its exit code.
int runCommandLine(const ReadArguments& arguments, CommandLineHost& host,
                   const FilterKernel& kernel);

}  // namespace quill
