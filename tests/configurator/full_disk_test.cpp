// A write that fails for want of space leaves no temporary file behind,
// which would keep the disk full. Needs a small file system of its own: a
// tmpfs mounted for the test, so it runs as root on Linux and is skipped
// elsewhere.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "configurator/safe_files.h"
#include "testing/temp_home.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(FullDisk, AFailedWriteLeavesNoTemporaryFile) {
#if defined(__linux__)
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  testing::TempHome home;
  const fs::path disk = home.path() / "small-disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "no tmpfs here";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};

  const fs::path file = disk / "settings.json";
  testing::writeFile(file, "{\"a\":1}\n");
  auto wrote = atomicWriteBytes(file, std::string(1 << 20, 'x'), true);
  ASSERT_FALSE(wrote);
  EXPECT_NE(wrote.error().find("No space left on device"), std::string::npos) << wrote.error();
  for (const auto& entry : fs::directory_iterator(disk)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(testing::readFile(file), "{\"a\":1}\n");
#else
  GTEST_SKIP() << "a small file system of its own is mounted on Linux only";
#endif
}

}  // namespace
}  // namespace qv
