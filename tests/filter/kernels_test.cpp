// The table of kernels: what each needs of the processor, and the choice among them.
#include <gtest/gtest.h>

#include <string>

#include "filter/filter.h"
#include "main/wiring.h"

namespace quill {
namespace {

// Checks the rows of filterKernels() against feature sets written out by hand, then the functions
// that choose among them. Those feature sets are passed in as arguments, so the choice can be
// tried for processors other than the one running the tests. The last two tests change the kernel
// in use, which filterKernel() reports, so each first selects a known one.
constexpr FilterFeatures everything{true, true, true, true, true, true, true};

// Callers dereference the result unchecked, so they must ask only for names the table holds on the
// platform being built.
const FilterKernel* kernelNamed(std::string_view name) {
  for (const FilterKernel& kernel : filterKernels())
    if (kernel.name == name) return &kernel;
  return nullptr;
}

TEST(FilterKernels, EachNeedsTheInstructionsItsEntryPointsAreCompiledFor) {
  struct NeedsCase {
    std::string_view name;
    FilterFeatures needs;
  };
  FilterFeatures avx2;
  avx2.avx2 = avx2.popcnt = avx2.bmi = true;
  FilterFeatures avx512;
  avx512.avx512f = avx512.avx512bw = avx512.avx512vbmi2 = true;
  avx512.popcnt = avx512.bmi = avx512.bmi2 = true;
  const NeedsCase cases[] = {
    {"literal", {}},
    {"scalar", {}},
#if defined(__x86_64__)
    {"sse2", {}},
    {"avx2", avx2},
    {"avx512", avx512},
#endif
  };
  // Stops the test on a mismatch, because the loop indexes the table by the position of each case.
  ASSERT_EQ(filterKernels().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const FilterKernel& kernel = filterKernels()[i];
    SCOPED_TRACE(std::string(cases[i].name));
    EXPECT_EQ(kernel.name, cases[i].name);
    // Equality makes the sets exact: a needed feature too many fails just as one too few does.
    EXPECT_EQ(kernel.needs, cases[i].needs);
    EXPECT_EQ(kernel.chunks == nullptr, kernel.name == "literal");
    EXPECT_EQ(kernel.blocks == nullptr, kernel.name == "literal");
  }
}

// Every feature a kernel needs is one it cannot run without.
TEST(FilterKernels, RunOnlyWhereEveryFeatureTheyNeedIsOffered) {
  // A feature left out of this list is never cleared below, so runsOn could ignore it unnoticed.
  bool FilterFeatures::*const features[] = {&FilterFeatures::popcnt,     &FilterFeatures::bmi,
                                            &FilterFeatures::bmi2,       &FilterFeatures::avx2,
                                            &FilterFeatures::avx512f,    &FilterFeatures::avx512bw,
                                            &FilterFeatures::avx512vbmi2};
  for (const FilterKernel& kernel : filterKernels()) {
    SCOPED_TRACE(std::string(kernel.name));
    EXPECT_TRUE(runsOn(kernel, everything));
    EXPECT_TRUE(runsOn(kernel, kernel.needs));
    for (bool FilterFeatures::*feature : features) {
      // One feature is cleared at a time: without popcnt the avx2 kernel must not run, without
      // bmi2 it still must.
      FilterFeatures lacking = everything;
      lacking.*feature = false;
      EXPECT_EQ(runsOn(kernel, lacking), !(kernel.needs.*feature));
    }
  }
}

TEST(FilterKernels, TheFastestIsTheLastThatRuns) {
  EXPECT_EQ(&fastestFilterKernel(everything), &filterKernels().back());
#if defined(__x86_64__)
  EXPECT_EQ(fastestFilterKernel({}).name, "sse2");
  EXPECT_EQ(fastestFilterKernel(kernelNamed("avx2")->needs).name, "avx2");
  // Losing one of its six features rules out avx512, so the choice falls back one row.
  FilterFeatures noVbmi2 = everything;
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
  // Where the last row needs nothing, an empty feature set is enough to run it and there is no
  // refusal to test.
  if (fastest.needs != FilterFeatures{}) {
    EXPECT_FALSE(useFilterKernel(fastest, {}));
    EXPECT_EQ(&filterKernel(), &scalar);
  }
  // Equal contents at another address; offering every feature leaves identity as the only ground
  // for refusal.
  const FilterKernel copy = fastest;
  EXPECT_FALSE(useFilterKernel(copy, everything)) << "not a row of the table";
  EXPECT_EQ(&filterKernel(), &scalar);
  EXPECT_TRUE(useFilterKernel(fastest, everything));
  EXPECT_EQ(&filterKernel(), &fastest);
  ASSERT_TRUE(useFilterKernel(scalar, {}));
}

TEST(FilterKernels, TheWiringChoosesTheFastestThisProcessorRuns) {
  // Starts from the literal row, which is never the fastest, so wiring that changed nothing would
  // fail.
  ASSERT_TRUE(useFilterKernel(filterKernels().front(), {}));
  wireFilter();
  EXPECT_EQ(&filterKernel(), &fastestFilterKernel(processorFilterFeatures()));
}

}  // namespace
}  // namespace quill
