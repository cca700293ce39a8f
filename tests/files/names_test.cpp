#include "files/names.h"

#include <gtest/gtest.h>

#include "errors/errors.h"
#include "files/channels.h"
#include "support/fake_file_system.h"

namespace quill {
namespace {

using testing::FakeFileSystem;

TEST(CanonicalName, Smoke) {
  FakeFileSystem fs;
  useFileSystem(fs);
  EXPECT_EQ(canonicalName("page.htm").name, "C:\\WEB\\PAGE.HTM");
}

}  // namespace
}  // namespace quill
