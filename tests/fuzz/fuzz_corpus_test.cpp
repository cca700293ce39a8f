// Replays every seed of tests/fuzz/corpus through its fuzz target with the oracles on, so that
// the ordinary and sanitizer builds check the seeds too (the libFuzzer build explores further).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace quill::fuzz {
namespace {

std::string currentSeed;
bool seedFailed = false;

// The first broken oracle of a seed; later ones usually follow from it.
void recordFailure(const std::string& what) {
  if (seedFailed) return;
  seedFailed = true;
  ADD_FAILURE() << currentSeed << ": " << what;
}

struct TargetCase {
  const char* name;
  void (*target)(Bytes);
};

// Printed by its name, so that listings of the tests read the same on every run.
void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class FuzzCorpus : public ::testing::TestWithParam<TargetCase> {};

TEST_P(FuzzCorpus, EverySeedPassesTheOracle) {
  const std::filesystem::path directory = std::filesystem::path(FUZZ_CORPUS_DIR) / GetParam().name;
  ASSERT_TRUE(std::filesystem::is_directory(directory)) << directory;
  setOracleFailureHandler(recordFailure);
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                               std::istreambuf_iterator<char>()};
    currentSeed = entry.path().filename().string();
    seedFailed = false;
    GetParam().target(Bytes(bytes.data(), bytes.size()));
    ++seeds;
  }
  setOracleFailureHandler(nullptr);
  EXPECT_GT(seeds, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus,
                         ::testing::Values(TargetCase{"canonical_name", canonicalNameTarget},
                                           TargetCase{"filter", filterTarget},
                                           TargetCase{"line_editor", lineEditorTarget},
                                           TargetCase{"key_decoder", keyDecoderTarget},
                                           TargetCase{"single_text", singleTextTarget}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quill::fuzz
