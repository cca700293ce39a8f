// The filter over file channels on the in-memory file system, for any input bytes. Oracle: the
// output file and the three counters equal those of a plain reference of the byte rules, the
// counters add up to bytes read minus bytes written, only an input with no data raises (62),
// the input file is unchanged and no handle stays open.
#include <string>

#include "errors/error_trap.h"
#include "errors/errors.h"
#include "files/channels.h"
#include "fuzz/fuzz_target.h"
#include "main/filter.h"
#include "support/fake_file_system.h"

namespace quill::fuzz {

namespace {

struct ReferenceResult {
  std::string output;
  long lineFeeds = 0;
  long returns = 0;
  long blanks = 0;  // bytes dropped inside blank runs
  std::size_t read = 0;
  int error = 0;
};

// The byte rules on their own: the data ends at the first Ctrl-Z; line feeds and carriage
// returns go; a blank is kept and every byte of code 0 to 32 after it goes.
ReferenceResult referenceFilter(std::string_view file) {
  ReferenceResult result;
  std::string_view data = file.substr(0, file.find('\x1a'));
  result.read = data.size();
  if (data.empty()) {
    result.error = 62;
    return result;
  }
  bool inBlankRun = false;
  for (unsigned char c : data) {
    if (inBlankRun && c <= 32) {
      ++result.blanks;
      continue;
    }
    inBlankRun = false;
    if (c == 10) {
      ++result.lineFeeds;
    } else if (c == 13) {
      ++result.returns;
    } else {
      result.output += static_cast<char>(c);
      inBlankRun = c == 32;
    }
  }
  return result;
}

}  // namespace

void filterTarget(Bytes input) {
  const std::string file(reinterpret_cast<const char*>(input.data()), input.size());
  resetRunState();
  testing::FakeFileSystem host;
  host.addFile("/web/in.htm", file);
  useFileSystem(host);
  openChannel("in.htm", 1, ChannelMode::Input);
  openChannel("out.htm", 2, ChannelMode::Output);
  lineFeedCount = returnCount = blankCount = 0;
  currentChar.clear();
  int raised = 0;
  try {
    runFilterFrom(17);
  } catch (const RunTimeError& error) {
    raised = error.number;
  }
  closeAllChannels();

  ReferenceResult expected = referenceFilter(file);
  std::string context = " for input " + printable(file);
  FUZZ_REQUIRE(raised == expected.error, "raised " + std::to_string(raised) + context);
  std::string output = host.contents("/web/out.htm").value_or("<missing>");
  FUZZ_REQUIRE(output == expected.output, "output " + printable(output) + context);
  FUZZ_REQUIRE(lineFeedCount == static_cast<Single>(expected.lineFeeds),
               "lineFeedCount " + std::to_string(lineFeedCount) + context);
  FUZZ_REQUIRE(returnCount == static_cast<Single>(expected.returns),
               "returnCount " + std::to_string(returnCount) + context);
  FUZZ_REQUIRE(blankCount == static_cast<Single>(expected.blanks),
               "blankCount " + std::to_string(blankCount) + context);
  double removed = double{lineFeedCount} + double{blankCount} + double{returnCount};
  FUZZ_REQUIRE(removed == static_cast<double>(expected.read) - static_cast<double>(output.size()),
               "the counters do not add up to bytes read minus bytes written" + context);
  FUZZ_REQUIRE(host.contents("/web/in.htm") == file, "the input file changed" + context);
  FUZZ_REQUIRE(host.openHandles() == 0, "a handle stayed open" + context);
}

}  // namespace quill::fuzz

QUILL_FUZZ_ENTRY(quill::fuzz::filterTarget)
