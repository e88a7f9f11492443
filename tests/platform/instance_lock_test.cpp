// The lock that lets one process of a kind run, and names the holder to the others.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/instance_lock.h"
#include "support/utf8_path.h"
#include "testing/scratch_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// One holder at a time; others read its process id; the end of the holder
// frees it. Two opens in one process conflict as two processes do.
TEST(InstanceLock, OneHolderWhoseIdOthersRead) {
  ScratchFolder scratch;
  const fs::path file = scratch.dir() / "gateway.lock";
  EXPECT_FALSE(instanceLockHolder(file));
  auto first = tryInstanceLock(file, 4242);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(*first);
  EXPECT_EQ(instanceLockHolder(file), 4242);
  auto second = tryInstanceLock(file, 7);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(*second);
  EXPECT_EQ(instanceLockHolder(file), 4242);
  first->reset();
  EXPECT_FALSE(instanceLockHolder(file));
  auto third = tryInstanceLock(file, 7);
  ASSERT_TRUE(third && *third);
  EXPECT_EQ(instanceLockHolder(file), 7);
}

// A holder that has the lock but has not written its id yet is waited
// for, never named as process 0.
TEST(InstanceLock, AnIdWrittenJustAfterTheLockIsRead) {
  ScratchFolder scratch;
  const fs::path file = scratch.dir() / "gateway.lock";
  os::LockHandle handle = os::kNoLock;
  ASSERT_EQ(os::tryLockFile(file, handle), 0);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)os::writeLockedFile(handle, "5151\n", 5);
  });
  EXPECT_EQ(instanceLockHolder(file), 5151);
  late.join();
  os::unlockFile(handle);
}

// A link in the lock's place is refused, naming it; its target is untouched.
TEST(InstanceLock, ALinkInTheLocksPlaceIsRefused) {
  ScratchFolder scratch;
  const fs::path target = scratch.dir() / "precious.txt";
  { std::ofstream(target) << "keep me"; }
  const fs::path file = scratch.dir() / "gateway.lock";
  std::error_code ec;
  fs::create_symlink(target, file, ec);
  if (ec) GTEST_SKIP() << "this system does not let us make symbolic links";
  auto held = tryInstanceLock(file, 1);
  ASSERT_FALSE(held);
  EXPECT_NE(held.error().find("不是普通文件"), std::string::npos) << held.error();
  std::ifstream in(target);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

TEST(InstanceLock, AFolderThatIsMissingIsAnError) {
  ScratchFolder scratch;
  EXPECT_FALSE(tryInstanceLock(scratch.dir() / "missing" / "gateway.lock", 1));
}

}  // namespace
}  // namespace qv
