// The processor's features as the tool reads them, against the compiler's own reading.
#include "platform/processor.h"

#include <gtest/gtest.h>

namespace quill {
namespace {

#if defined(__x86_64__)
TEST(Processor, ReadsTheFeaturesTheCompilerReads) {
  __builtin_cpu_init();
  const ProcessorFeatures& has = processorFeatures();
  EXPECT_EQ(has.popcnt, __builtin_cpu_supports("popcnt") != 0);
  EXPECT_EQ(has.bmi, __builtin_cpu_supports("bmi") != 0);
  EXPECT_EQ(has.bmi2, __builtin_cpu_supports("bmi2") != 0);
  EXPECT_EQ(has.avx2, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(has.avx512f, __builtin_cpu_supports("avx512f") != 0);
  EXPECT_EQ(has.avx512bw, __builtin_cpu_supports("avx512bw") != 0);
  EXPECT_EQ(has.avx512vbmi2, __builtin_cpu_supports("avx512vbmi2") != 0);
  EXPECT_EQ(has.pclmul, __builtin_cpu_supports("pclmul") != 0);
}
#endif

}  // namespace
}  // namespace quill
