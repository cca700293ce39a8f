#include "cli/report.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

TEST(Report, PercentRoundsToTheNearestAndHalvesToEven) {
  struct Case {
    uint64_t read, removed, percent;
  };
  const Case cases[] = {
      {0, 0, 0},      // an empty input
      {8, 1, 12},     // 12.5
      {8, 3, 38},     // 37.5
      {3, 1, 33},     // 33.3
      {3, 2, 67},     // 66.7
      {200, 1, 0},    // 0.5
      {200, 3, 2},    // 1.5
      {10, 10, 100},  // everything removed
      {uint64_t{1} << 40, uint64_t{1} << 39, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reductionPercent(c.read, c.removed), c.percent) << c.read << " " << c.removed;
  }
}

TEST(Report, Lines) {
  EXPECT_EQ(resultLine("my page.html", 13, 5), "my page.html: 5 bytes removed, 38 %\n");
  EXPECT_EQ(failureLine("a.html", "No such file or directory"),
            "quillwand: a.html: No such file or directory\n");
}

TEST(Report, ProgressLineWithAndWithoutATotal) {
  ProgressFigures figures;
  figures.filesDone = 3;
  figures.files = 10;
  figures.bytesDone = 12 << 20;
  figures.bytes = uint64_t{50} << 20;
  figures.seconds = 2;
  EXPECT_EQ(progressLine(figures), "quillwand: 3 of 10 files, 12.0 of 50.0 MiB, 6.0 MiB/s");
  figures.bytes.reset();
  EXPECT_EQ(progressLine(figures), "quillwand: 3 of 10 files, 12.0 MiB, 6.0 MiB/s");
  EXPECT_EQ(progressLine(figures, 20), "quillwand: 3 of 10 f");
}

}  // namespace
}  // namespace quill
