// The door to the file system composes each failure's text once, "<op>
// <path>: <system text>", so no caller needs the system's error number.
// These run on Linux and, cross-built, under Wine: both systems answer in the
// same words.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "files/file_io.h"
#include "platform/file_calls.h"
#include "platform/file_system.h"
#include "testing/scratch_folder.h"
#include "testing/temp_home.h"
#include "support/utf8_path.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::slurp;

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

TEST(FileSystem, DurableReplaceOverAnExistingFile) {
  ScratchFolder scratch;
  const fs::path target = scratch.dir() / "settings.json";
  ASSERT_TRUE(writeWholeFile(target, "old", false));
  ASSERT_TRUE(replaceFileDurably(target, "new content"));
  EXPECT_EQ(slurp(target), "new content");
  // Only the target is left; the temporary file was renamed away.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.dir()), fs::directory_iterator()), 1);
}

TEST(FileSystem, ExclusiveCreateRefusesAnExistingName) {
  ScratchFolder scratch;
  const fs::path file = scratch.dir() / "once";
  int fd = os::openFile(file, os::OpenFor::WriteNew);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os::writeFile(fd, "\r\n", 2), 2);
  EXPECT_EQ(os::syncFile(fd), 0);
  EXPECT_EQ(os::closeFile(fd), 0);
  EXPECT_EQ(os::openFile(file, os::OpenFor::WriteNew), -1);
  EXPECT_EQ(slurp(file), "\r\n");  // bytes as written, no line-end translation
}

TEST(FileSystem, ReadingAMissingFileNamesThePath) {
  ScratchFolder scratch;
  auto read = readFileBytes(scratch.dir() / pathFromUTF8("缺失.txt"));
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("open ")) << read.error();
  EXPECT_NE(read.error().find("缺失.txt"), std::string::npos) << read.error();
}

TEST(FileSystem, PrivateFolderIsCreatedWithItsParents) {
  ScratchFolder scratch;
  const fs::path dir = scratch.dir() / "a" / ".qorvane-ai-assistant";
  ASSERT_TRUE(ensurePrivateFolder(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(ensurePrivateFolder(dir));  // again: already there
  ASSERT_TRUE(writeWholeFile(scratch.dir() / "file", "", false));
  EXPECT_FALSE(ensurePrivateFolder(scratch.dir() / "file"));
}

}  // namespace
}  // namespace qv
