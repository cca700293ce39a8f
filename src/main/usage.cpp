#include "main/usage.h"

#include <string_view>

#ifndef QUILL_VERSION
#error "QUILL_VERSION is the project's version, set by the build"
#endif

namespace quill {
namespace {

constexpr std::string_view helpText =
    "Usage: quillwand [--safe]                       the screen tool\n"
    "       quillwand [OPTION]... INPUT...           the command line\n"
    "       quillwand --help | -h | --version\n"
    "\n"
    "Makes HTML files smaller: copies each without carriage returns and line feeds,\n"
    "keeping only the first of each run of blanks.\n"
    "\n"
    "The screen tool, with no INPUT, asks on an 80 x 25 text screen for two names:\n"
    "  Which HTML file?                the existing file to compress\n"
    "  ... do you want to call it?     the file to create (the same name first\n"
    "                                  renames the input: page.htm to page.old)\n"
    "and reports the bytes removed and the reduction in percent. The input file is\n"
    "never deleted. Names follow DOS rules (8.3, drive C: is /); Ctrl-C ends the\n"
    "run.\n"
    "Scripted use: with standard input redirected each byte is a key and a carriage\n"
    "return ends a line; with standard output redirected the prompts and the\n"
    "summary go there.\n"
    "  printf 'page.htm\\rsmall.htm\\r' | quillwand > log.txt\n"
    "\n"
    "The command line, with INPUTs (host paths as given; - is standard input), is a\n"
    "quiet filter. One INPUT without -o goes to standard output. Each result is\n"
    "written to a new file and renamed onto its name only when whole; a Ctrl-Z is a\n"
    "plain byte.\n"
    "  -o FILE   the result of the one INPUT goes to FILE\n"
    "  -o DIR    each result goes to DIR under its INPUT's last name (DIR: an\n"
    "            existing folder, or a name ending in /, made if missing)\n"
    "  -r        a folder INPUT is walked: each .htm/.html file in it goes under DIR\n"
    "            at its path in the folder (other files skipped, links not followed)\n"
    "  -i        each INPUT is replaced by its result, keeping its mode\n"
    "  -v        a line a file on standard error: NAME: N bytes removed, P %\n"
    "  -j N      N files at a time (default: the processors this process may use)\n"
    "  --safe    render-safe rules: line breaks and blanks change only where a\n"
    "            browser shows one blank\n"
    "  quillwand page.html > min.html\n"
    "  curl -s https://example.org/ | quillwand --safe - | wc -c\n"
    "  quillwand -r -o public/ site/\n"
    "\n"
    "--safe keeps every page looking as it did: a line break becomes a blank, and\n"
    "quoted values and the bodies of pre, textarea, script and style stay as they\n"
    "are. Without it every line break goes, also where words are joined then.\n"
    "\n"
    "Exit codes: 0 finished; 1 quit at the menu, an error, a file that failed, or\n"
    "lost output; 2 a usage error (nothing touched); 130 Ctrl-C; 128 + N ended by\n"
    "signal N.\n"
    "The keys, the file names, every error number and more examples: man quillwand\n";

// The literals are joined at compile time, so QUILL_VERSION must be defined as a quoted string.
constexpr std::string_view versionText = "quillwand " QUILL_VERSION "\n";

}  // namespace

std::string_view requestText(CommandLineRequest request) {
  switch (request) {
    case CommandLineRequest::help:
      return helpText;
    case CommandLineRequest::version:
      return versionText;
    // No default label, so a compiler can warn when a new request has no case here.
    case CommandLineRequest::run:
      break;
  }
  return {};
}

}  // namespace quill
