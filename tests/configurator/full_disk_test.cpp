// A write that fails for want of space, or because another program holds the
// file, leaves the old file as it was and no temporary file behind (which
// would keep the disk full). The failure is steered through the platform's
// file door: a file system that is the system's but for the one call that
// fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "configurator/safe_files.h"
#include "platform/file_system.h"
#include "support/utf8_path.h"
#include "testing/temp_home.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string systemText(int err) { return std::generic_category().message(err); }

// The disk fills up after 64 KiB: what fits is written, then the write fails.
class DiskFullOnWrite : public FileSystem {
 public:
  Status writeFile(const fs::path& path, std::string_view data, FileWrite how) const override {
    constexpr std::size_t kRoom = 64 * 1024;
    if (data.size() <= kRoom) return FileSystem::writeFile(path, data, how);
    if (auto part = FileSystem::writeFile(path, data.substr(0, kRoom), how); !part) return part;
    return fail("write " + pathToUTF8(path) + ": " + systemText(ENOSPC));
  }
};

// The rename fails as the system's would with a full disk.
class DiskFullOnRename : public FileSystem {
 public:
  Status renameOver(const fs::path& from, const fs::path& to) const override {
    return fail("rename " + pathToUTF8(from) + " " + pathToUTF8(to) + ": " + systemText(ENOSPC));
  }
};

// Another program keeps holding the file through every retry (Windows).
class HeldOnRename : public FileSystem {
 public:
  Status renameOver(const fs::path&, const fs::path& to) const override { return fail(heldFileText(to)); }
};

TEST(FullDisk, AFailedWriteLeavesNoTemporaryFile) {
  const DiskFullOnWrite fullOnWrite;
  const DiskFullOnRename fullOnRename;
  const HeldOnRename held;
  struct Case {
    const char* name;
    const FileSystem& files;
    std::string (*expected)(const fs::path& file);  // a part of the error
  };
  const Case cases[] = {
      {"the disk fills up while writing", fullOnWrite, [](const fs::path&) { return std::string("No space left on device"); }},
      {"the rename finds the disk full", fullOnRename, [](const fs::path&) { return std::string("No space left on device"); }},
      {"another program holds the file", held, [](const fs::path& file) { return heldFileText(file); }},
  };
  for (const auto& c : cases) {
    testing::TempHome home;
    const fs::path disk = home.path() / "small-disk";
    fs::create_directories(disk);
    const fs::path file = disk / "settings.json";
    testing::writeFile(file, "{\"a\":1}\n");
    Status wrote;
    {
      UseFileSystem failing(c.files);
      wrote = atomicWriteBytes(file, std::string(1 << 20, 'x'), true);
    }
    ASSERT_FALSE(wrote) << c.name;
    EXPECT_NE(wrote.error().find(c.expected(file)), std::string::npos) << c.name << ": " << wrote.error();
    for (const auto& entry : fs::directory_iterator(disk)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << c.name << ": " << entry.path();
    }
    EXPECT_EQ(testing::readFile(file), "{\"a\":1}\n") << c.name;
  }
}

}  // namespace
}  // namespace qv
