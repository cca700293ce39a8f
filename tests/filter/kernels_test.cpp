// The table of kernels: what each needs of the processor, and the choice among them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "filter/filter.h"
#include "main/wiring.h"

namespace quill {
namespace {

// Holds the kernel table to its contract, then runs its rows on real data. The first tests pass
// made-up feature sets to the choosing functions, so their answers do not depend on the processor
// at hand, while the wiring test and the EachKernel suite use what it really offers. In that suite
// the literal row gives the expected output and counters. The kernel in use is shared by the whole
// process, so a test that changes it first picks a known row.
constexpr ProcessorFeatures everything{true, true, true, true, true, true, true, true};

// Searches the table in order and returns the address of the row itself, or null when no row has
// the name. Callers dereference the result unchecked, so avx2 is asked for only in the x86-64
// branch.
const FilterKernel* kernelNamed(std::string_view name) {
  for (const FilterKernel& kernel : filterKernels())
    if (kernel.name == name) return &kernel;
  return nullptr;
}

TEST(FilterKernels, EachNeedsTheInstructionsItsEntryPointsAreCompiledFor) {
  struct NeedsCase {
    std::string_view name;
    ProcessorFeatures needs;
  };
  ProcessorFeatures avx2;
  avx2.avx2 = avx2.popcnt = avx2.bmi = avx2.pclmul = true;
  ProcessorFeatures avx512;
  avx512.avx512f = avx512.avx512bw = avx512.avx512vbmi2 = true;
  avx512.popcnt = avx512.bmi = avx512.bmi2 = avx512.pclmul = true;
  const NeedsCase cases[] = {
    {"literal", {}},
    {"scalar", {}},
#if defined(__x86_64__)
    {"sse2", {}},
    {"avx2", avx2},
    {"avx512", avx512},
#endif
  };
  // The assertion ends the test on a size mismatch, before the loop can index past the shorter
  // list. Rows are matched by position, so the table's order is checked too.
  ASSERT_EQ(filterKernels().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const FilterKernel& kernel = filterKernels()[i];
    SCOPED_TRACE(std::string(cases[i].name));
    EXPECT_EQ(kernel.name, cases[i].name);
    EXPECT_EQ(kernel.needs, cases[i].needs);
    // The literal row has neither entry point, and each other row must have both.
    EXPECT_EQ(kernel.chunks == nullptr, kernel.name == "literal");
    EXPECT_EQ(kernel.blocks == nullptr, kernel.name == "literal");
  }
}

// Every feature a kernel needs is one it cannot run without.
TEST(FilterKernels, RunOnlyWhereEveryFeatureTheyNeedIsOffered) {
  // Pointers to members let one loop switch off each feature in turn. A new feature has to be
  // added here and to `everything`, or its absence goes untested.
  bool ProcessorFeatures::*const features[] = {
      &ProcessorFeatures::popcnt,      &ProcessorFeatures::bmi,     &ProcessorFeatures::bmi2,
      &ProcessorFeatures::avx2,        &ProcessorFeatures::avx512f, &ProcessorFeatures::avx512bw,
      &ProcessorFeatures::avx512vbmi2, &ProcessorFeatures::pclmul};
  for (const FilterKernel& kernel : filterKernels()) {
    SCOPED_TRACE(std::string(kernel.name));
    EXPECT_TRUE(runsOn(kernel, everything));
    EXPECT_TRUE(runsOn(kernel, kernel.needs));
    for (bool ProcessorFeatures::*feature : features) {
      ProcessorFeatures lacking = everything;
      lacking.*feature = false;
      // Taking away one feature must stop exactly the kernels that name it. Without avx2 the avx2
      // row is refused, but the avx512 row still runs, since its needs do not list avx2.
      EXPECT_EQ(runsOn(kernel, lacking), !(kernel.needs.*feature));
    }
  }
}

TEST(FilterKernels, TheFastestIsTheLastThatRuns) {
  EXPECT_EQ(&fastestFilterKernel(everything), &filterKernels().back());
#if defined(__x86_64__)
  // scalar needs nothing either, but sse2 stands later in the table and so wins.
  EXPECT_EQ(fastestFilterKernel({}).name, "sse2");
  EXPECT_EQ(fastestFilterKernel(kernelNamed("avx2")->needs).name, "avx2");
  // One missing feature rules out avx512 whatever else is offered, and the choice falls back to
  // avx2, whose four needs are all still there.
  ProcessorFeatures noVbmi2 = everything;
  noVbmi2.avx512vbmi2 = false;
  EXPECT_EQ(fastestFilterKernel(noVbmi2).name, "avx2");
#else
  EXPECT_EQ(fastestFilterKernel({}).name, "scalar");
#endif
}

// A kernel the processor lacks an instruction for is refused, not replaced by another.
TEST(FilterKernels, AKernelThatCannotRunIsRefusedAndTheOneInUseStays) {
  const FilterKernel& scalar = *kernelNamed("scalar");
  ASSERT_TRUE(useFilterKernel(scalar, {}));
  const FilterKernel& fastest = filterKernels().back();
  // Where the last row is scalar it needs nothing, so there is no refusal to provoke.
  if (fastest.needs != ProcessorFeatures{}) {
    EXPECT_FALSE(useFilterKernel(fastest, {}));
    EXPECT_EQ(&filterKernel(), &scalar);
  }
  // The copy equals the row in every field but has another address, so it must be refused even
  // with every feature offered.
  const FilterKernel copy = fastest;
  EXPECT_FALSE(useFilterKernel(copy, everything)) << "not a row of the table";
  EXPECT_EQ(&filterKernel(), &scalar);
  // This claims features the processor may not have. That does no harm only because nothing is
  // filtered before scalar is put back at the end.
  EXPECT_TRUE(useFilterKernel(fastest, everything));
  EXPECT_EQ(&filterKernel(), &fastest);
  ASSERT_TRUE(useFilterKernel(scalar, {}));
}

TEST(FilterKernels, TheWiringChoosesTheFastestThisProcessorRuns) {
  // literal can never be the fastest, since scalar needs nothing and comes later. If the wiring
  // did nothing, the comparison below would fail.
  ASSERT_TRUE(useFilterKernel(filterKernels().front(), {}));
  wireFilter();
  EXPECT_EQ(&filterKernel(), &fastestFilterKernel(processorFilterFeatures()));
}

// The features `needs` names that `offered` lacks, as the compiler's target attribute names them.
std::string featuresLacking(const ProcessorFeatures& needs, const ProcessorFeatures& offered) {
  std::string lacking;
  for (const auto& [name, feature] : processorFeatureNames) {
    // Only a feature that is needed and not offered is named. With needs of popcnt and avx2 and an
    // offer of popcnt, the result is avx2 alone.
    if (!(needs.*feature) || offered.*feature) continue;
    lacking += lacking.empty() ? "" : ", ";
    lacking += name;
  }
  return lacking;
}

// Markup with blank runs, both line breaks and the other low bytes, and no Ctrl-Z.
std::string blankyMarkup(std::size_t size) {
  const char alphabet[] = {' ', ' ', ' ', '\r', '\n', '\t', '\0', '\x1f', 'a', '<', '>', '/'};
  // The fixed seed gives the same markup on each call, so a failure can be repeated.
  std::mt19937 random(26);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
  std::string markup(size, ' ');
  for (char& byte : markup) byte = alphabet[pick(random)];
  return markup;
}

struct Filtered {
  std::string out;
  FilterCounts counts;
};

Filtered filteredBy(const FilterKernel& kernel, std::string_view input) {
  Filtered filtered;
  // The '?' filler is not in the markup's alphabet, so a kernel that counts a byte it never wrote
  // shows up in the comparison.
  filtered.out.assign(input.size() + filterMemorySlack, '?');
  filtered.out.resize(filterMemory(kernel, input, filtered.out.data(), filtered.counts));
  return filtered;
}

// Each row of the table by its index; a row this processor cannot run is skipped, saying which
// instructions it lacks.
class EachKernel : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EachKernel, FiltersMemoryAsTheLiteralStepsDo) {
  const FilterKernel& kernel = filterKernels()[GetParam()];
  // Running such a kernel would stop the process on an illegal instruction, so the check comes
  // before any filtering.
  if (!runsOn(kernel, processorFilterFeatures()))
    GTEST_SKIP() << "the kernel " << kernel.name << " needs what this processor lacks: "
                 << featuresLacking(kernel.needs, processorFilterFeatures());
  const std::string input = blankyMarkup(10000);
  const Filtered expected = filteredBy(*kernelNamed("literal"), input);
  const Filtered filtered = filteredBy(kernel, input);
  EXPECT_EQ(filtered.out, expected.out);
  EXPECT_EQ(filtered.counts.lineFeeds, expected.counts.lineFeeds);
  EXPECT_EQ(filtered.counts.returns, expected.counts.returns);
  EXPECT_EQ(filtered.counts.blanks, expected.counts.blanks);
}

INSTANTIATE_TEST_SUITE_P(FilterKernels, EachKernel,
                         ::testing::Range(std::size_t{0}, filterKernels().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           // GoogleTest wants unique parameter names made of letters, digits and
                           // underscores, so the names in the table must keep to that.
                           return std::string(filterKernels()[info.param].name);
                         });

}  // namespace
}  // namespace quill
