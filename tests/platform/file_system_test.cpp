// The door to the file system composes each failure's text once, "<op>
// <path>: <system text>", so no caller needs the system's error number.
// These run on Linux and, cross-built, under Wine: both systems answer in the
// same words.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/file_system.h"
#include "testing/temp_home.h"
#include "support/utf8_path.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(FileSystem, FailuresNameTheCallThePathAndTheSystemsReason) {
  testing::TempHome home;
  const fs::path file = home.write("a file.txt", "content\n");
  const fs::path missing = home.path() / "missing" / "b.txt";
  const FileSystem& files = fileSystem();
  struct Case {
    const char* name;
    std::function<std::string()> failure;
    std::string expected;
  };
  auto errorOf = [](auto result) { return result ? std::string("(no error)") : result.error(); };
  const Case cases[] = {
      {"read a missing file", [&] { return errorOf(files.readFile(missing)); },
       "open " + pathToUTF8(missing) + ": No such file or directory"},
      {"write into a missing folder", [&] { return errorOf(files.writeFile(missing, "x", {})); },
       "open " + pathToUTF8(missing) + ": No such file or directory"},
      {"create a file that exists", [&] { return errorOf(files.writeFile(file, "x", {.mustBeNew = true})); },
       "open " + pathToUTF8(file) + ": File exists"},
      {"make a folder where a file is", [&] { return errorOf(files.makeFolder(file, 0755)); },
       "mkdir " + pathToUTF8(file) + ": File exists"},
      {"rename a missing file", [&] { return errorOf(files.renameOver(missing, file)); },
       "rename " + pathToUTF8(missing) + " " + pathToUTF8(file) + ": No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.failure(), c.expected) << c.name;
  EXPECT_EQ(home.read("a file.txt"), "content\n") << "no failed call touched the file";
}

TEST(FileSystem, AWritableFileWritesSyncsAndCloses) {
  testing::TempHome home;
  const fs::path path = home.path() / "new.bin";
  auto file = fileSystem().openForWriting(path, {.mustBeNew = true});
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE((*file)->append("first "));
  ASSERT_TRUE((*file)->append(std::string(100000, 'x')));
  ASSERT_TRUE((*file)->sync());
  ASSERT_TRUE((*file)->close());
  EXPECT_EQ(home.read("new.bin"), "first " + std::string(100000, 'x'));
  auto made = fileSystem().makeFolder(home.path() / "sub", 0755);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(*made);
  made = fileSystem().makeFolder(home.path() / "sub", 0755);
  ASSERT_TRUE(made) << made.error();
  EXPECT_FALSE(*made) << "a folder that is there already is no error";
}

}  // namespace
}  // namespace qv
