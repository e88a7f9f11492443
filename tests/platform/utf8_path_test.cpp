// Paths carry UTF-8 names through the system's own form and back, through
// a real file of that name (so it runs with the platform's tests).
#include <gtest/gtest.h>

#include <string>

#include "files/file_io.h"
#include "support/utf8_path.h"
#include "testing/scratch_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

TEST(UTF8Path, ChineseNamesSurviveTheRoundTrip) {
  ScratchFolder scratch;
  const std::string name = "张三的配置.json";
  const fs::path file = scratch.dir() / pathFromUTF8(name);
  ASSERT_TRUE(writeWholeFile(file, "{}", true));
  EXPECT_EQ(pathToUTF8(file.filename()), name);
  bool found = false;
  for (const auto& entry : fs::directory_iterator(scratch.dir())) found |= pathToUTF8(entry.path().filename()) == name;
  EXPECT_TRUE(found);
  EXPECT_EQ(pathFromUTF8(pathToUTF8(file)), file);
}

}  // namespace
}  // namespace qv
