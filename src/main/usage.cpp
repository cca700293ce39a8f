#include "main/usage.h"

#include <string_view>

#ifndef QUILL_VERSION
#error "QUILL_VERSION is the project's version, set by the build"
#endif

namespace quill {
namespace {

constexpr std::string_view helpText =
    "Usage: quillwand [--help | --version]\n"
    "\n"
    "Makes an HTML file smaller. On an 80 x 25 text screen it asks for two names:\n"
    "  Which HTML file?                the existing file to compress\n"
    "  ... do you want to call it?     the file to create (the same name first\n"
    "                                  renames the input: page.htm to page.old)\n"
    "It copies the first into the second without carriage returns and line feeds,\n"
    "keeps only the first of each run of blanks, and reports the bytes removed and\n"
    "the reduction in percent. The input file is never deleted. Names follow DOS\n"
    "rules (8.3, drive C: is /); Ctrl-C ends the run.\n"
    "\n"
    "Scripted use: with standard input redirected each byte is a key and a carriage\n"
    "return ends a line; with standard output redirected the prompts and the\n"
    "summary go there.\n"
    "  printf 'page.htm\\rsmall.htm\\r' | quillwand > log.txt\n"
    "\n"
    "Exit codes: 0 finished; 1 quit at the menu, an error, or lost output;\n"
    "130 Ctrl-C; 128 + N ended by signal N.\n"
    "\n"
    "--safe keeps every page looking as it did: a line break becomes a blank, and\n"
    "quoted values and the bodies of pre, textarea, script and style stay as they\n"
    "are. Without it every line break goes, also where words are joined then.\n"
    "\n"
    "--help prints this text and --version the version; other arguments are ignored.\n"
    "The keys, the file names and every error number: man quillwand\n";

constexpr std::string_view versionText = "quillwand " QUILL_VERSION "\n";

}  // namespace

CommandLineRequest commandLineRequest(int argumentCount, const char* const* arguments) {
  for (int i = 1; i < argumentCount; ++i) {
    std::string_view argument = arguments[i];
    if (argument == "--help") return CommandLineRequest::help;
    if (argument == "--version") return CommandLineRequest::version;
  }
  return CommandLineRequest::run;
}

bool safeRulesAsked(int argumentCount, const char* const* arguments) {
  for (int i = 1; i < argumentCount; ++i)
    if (std::string_view(arguments[i]) == "--safe") return true;
  return false;
}

std::string_view requestText(CommandLineRequest request) {
  switch (request) {
    case CommandLineRequest::help:
      return helpText;
    case CommandLineRequest::version:
      return versionText;
    case CommandLineRequest::run:
      break;
  }
  return {};
}

}  // namespace quill
