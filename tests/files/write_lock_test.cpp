// The cross-process write lock. Another process is stood for by a second
// handle on the lock file: the system's lock conflicts between two handles
// exactly as between two processes (flock per open file, LockFileEx per
// handle). These tests run on Linux and, cross-built, under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "files/write_lock.h"
#include "platform/file_lock.h"
#include "testing/temp_home.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A lock held through a handle of its own, as another process holds it.
class OtherHolder {
 public:
  explicit OtherHolder(const fs::path& path, const std::string& id = "") {
    EXPECT_EQ(os::tryLockFile(path, handle_), 0);
    if (!id.empty()) os::writeLockedFile(handle_, id.data(), id.size());
  }
  ~OtherHolder() { release(); }
  void release() {
    os::unlockFile(handle_);
    handle_ = os::kNoLock;
  }

 private:
  os::LockHandle handle_ = os::kNoLock;
};

TEST(WriteLock, TwoHandlesOnOneFileExcludeEachOther) {
  testing::TempHome home;
  const fs::path path = home.path() / "a.lock";
  os::LockHandle first = os::kNoLock, second = os::kNoLock;
  ASSERT_EQ(os::tryLockFile(path, first), 0);
  EXPECT_NE(os::tryLockFile(path, second), 0);
  os::unlockFile(first);
  ASSERT_EQ(os::tryLockFile(path, second), 0);
  os::unlockFile(second);
}

TEST(WriteLock, GivesUpAfterTheWaitNamingTheLockAndItsHolder) {
  testing::TempHome home;
  const fs::path path = home.path() / "write.lock";
  OtherHolder other(path, "4242\n");
  const auto started = std::chrono::steady_clock::now();
  auto held = takeWriteLock(path, 200ms);
  ASSERT_FALSE(held);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  EXPECT_EQ(held.error().rfind("另一个小助理窗口正在修改配置，请稍后重试（", 0), 0u) << held.error();
  EXPECT_NE(held.error().find("write.lock 由进程 4242 持有"), std::string::npos) << held.error();

  other.release();
  EXPECT_TRUE(takeWriteLock(path, 200ms));
}

TEST(WriteLock, WaitsForAnotherHolderToFinish) {
  testing::TempHome home;
  const fs::path path = home.path() / "write.lock";
  auto other = std::make_unique<OtherHolder>(path);
  std::thread releaser([&] {
    std::this_thread::sleep_for(150ms);
    other.reset();
  });
  auto held = takeWriteLock(path, 5s);
  releaser.join();
  EXPECT_TRUE(held) << (held ? "" : held.error());
}

TEST(WriteLock, NestsInOneThreadAndHoldsOtherThreadsOff) {
  testing::TempHome home;
  const fs::path path = home.path() / "write.lock";
  auto outer = takeWriteLock(path, 1s);
  ASSERT_TRUE(outer);
  auto inner = takeWriteLock(path, 1s);  // would deadlock if not re-entrant
  ASSERT_TRUE(inner);

  std::atomic<bool> got{false};
  std::thread other([&] {
    auto held = takeWriteLock(path, 5s);
    got = static_cast<bool>(held);
  });
  inner->release();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(got) << "the outer hold still stands";
  {
    // Still held for other processes too.
    os::LockHandle probe = os::kNoLock;
    EXPECT_NE(os::tryLockFile(path, probe), 0);
  }
  outer->release();
  other.join();
  EXPECT_TRUE(got);

  os::LockHandle probe = os::kNoLock;
  ASSERT_EQ(os::tryLockFile(path, probe), 0) << "released for other processes once every hold ended";
  os::unlockFile(probe);
}

TEST(WriteLock, DataFolderLockMakesTheFolder) {
  testing::TempHome home;
  const fs::path folder = home.dataDir();
  ASSERT_FALSE(fs::exists(folder));
  {
    auto held = lockDataFolder(folder, 1s);
    ASSERT_TRUE(held) << held.error();
    EXPECT_TRUE(fs::is_regular_file(folder / "write.lock"));
    os::LockHandle probe = os::kNoLock;
    EXPECT_NE(os::tryLockFile(folder / "write.lock", probe), 0);
  }
  os::LockHandle probe = os::kNoLock;
  ASSERT_EQ(os::tryLockFile(folder / "write.lock", probe), 0);
  os::unlockFile(probe);
}

// A link in the lock file's place is never followed (its target would be
// truncated to a process id); anything but a regular file is an error
// naming it.
TEST(WriteLock, ALockFileThatIsNotARegularFileIsRefused) {
  testing::TempHome home;
  const fs::path folder = home.path() / "data";
  fs::create_directories(folder);
  const fs::path target = home.write("precious.txt", "keep me\n");
  const fs::path lock = folder / kDataFolderLockName;
  auto refused = [&] {
    auto held = lockDataFolder(folder, 100ms);
    ASSERT_FALSE(held);
    EXPECT_NE(held.error().find(pathToUTF8(lock)), std::string::npos) << held.error();
    EXPECT_NE(held.error().find("不是普通文件"), std::string::npos) << held.error();
  };
  fs::create_directories(lock);
  refused();
  fs::remove_all(lock);
  std::error_code ec;
  fs::create_symlink(target, lock, ec);
  if (ec) GTEST_SKIP() << "this system does not let us make symbolic links";
  refused();
  EXPECT_EQ(home.read("precious.txt"), "keep me\n");
}

// A writer kept waiting names the holder that its lock file records.
TEST(WriteLock, TheBusyTextNamesTheHolderTheLockFileRecords) {
  struct Case {
    const char* recorded;
    const char* text;  // after the lock file's path
  };
  const Case cases[] = {
      {"4242 window\n", "另一个小助理窗口正在修改配置，请稍后重试（<lock> 由进程 4242 持有）"},
      {"4242\n", "另一个小助理窗口正在修改配置，请稍后重试（<lock> 由进程 4242 持有）"},
      {"4242 gateway\n", "本地网关（进程 4242）正在修改配置，请稍后重试（<lock>）"},
      {"4242 serve\n", "浏览器中的小助理页面（进程 4242）正在修改配置，请稍后重试（<lock>）"},
      {"4242 call\n", "小助理的命令行调用（进程 4242）正在修改配置，请稍后重试（<lock>）"},
      {"4242 toaster\n", "另一个小助理窗口正在修改配置，请稍后重试（<lock> 由进程 4242 持有）"},
      {"not a holder\n", "另一个小助理窗口正在修改配置，请稍后重试（<lock>）"},
  };
  testing::TempHome home;
  const fs::path path = home.path() / "write.lock";
  for (const auto& c : cases) {
    OtherHolder other(path, c.recorded);
    auto held = takeWriteLock(path, 50ms);
    ASSERT_FALSE(held) << c.recorded;
    std::string expected = c.text;
    expected.replace(expected.find("<lock>"), 6, pathToUTF8(path));
    EXPECT_EQ(held.error(), expected) << c.recorded;
  }
}

// The lock file records this process and the kind of process it is, which
// is what another process's busy text is made of.
TEST(WriteLock, RecordsThisProcessAndItsKind) {
  testing::TempHome home;
  const fs::path path = home.path() / "write.lock";
  const std::string pid = std::to_string(os::currentProcessID());
  const std::pair<LockHolder, const char*> kinds[] = {
      {LockHolder::Gateway, "gateway"}, {LockHolder::Serve, "serve"}, {LockHolder::Call, "call"},
      {LockHolder::Window, "window"}};
  for (const auto& [kind, word] : kinds) {
    setLockHolder(kind);
    auto held = takeWriteLock(path, 1s);
    ASSERT_TRUE(held) << held.error();
    EXPECT_EQ(home.read(path), pid + " " + word + "\n");
  }
  setLockHolder(LockHolder::Window);
}

// A process that ended while holding the lock left its lock file naming it;
// the system's lock ended with the process, so the next writer goes ahead
// at once and names itself.
TEST(WriteLock, ALockFileOfAnEndedProcessHoldsNobodyOff) {
  testing::TempHome home;
  const fs::path path = home.write("data/write.lock", "999999 gateway\n");
  const auto started = std::chrono::steady_clock::now();
  auto held = takeWriteLock(path, 5s);
  ASSERT_TRUE(held) << held.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(home.read(path), std::to_string(os::currentProcessID()) + " window\n");
}

// The guarded files are written through the held lock: commit is the
// rename, and a replacement that ends without one leaves the old file and no
// temporary file beside it.
TEST(WriteLock, AReplacementEndedWithoutCommitLeavesTheOldFile) {
  testing::TempHome home;
  home.write(".qorvane-ai-assistant/marks.json", "old\n");
  auto held = lockDataFolder(home.dataDir(), 1s);
  ASSERT_TRUE(held) << held.error();
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.dataDir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  {
    FileReplacement replacement = held->beginReplacement("marks.json");
    ASSERT_TRUE(replacement.write("new\n"));
    EXPECT_TRUE(fs::exists(replacement.temporary()));
    EXPECT_EQ(home.read(".qorvane-ai-assistant/marks.json"), "old\n");
  }
  EXPECT_EQ(home.read(".qorvane-ai-assistant/marks.json"), "old\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"marks.json", "write.lock"}));

  {
    FileReplacement replacement = held->beginReplacement("marks.json");
    ASSERT_TRUE(replacement.write("new\n"));
    ASSERT_TRUE(replacement.commit());
  }
  EXPECT_EQ(home.read(".qorvane-ai-assistant/marks.json"), "new\n");
  ASSERT_TRUE(held->replaceFile("marks.json", "newer\n"));
  EXPECT_EQ(home.read(".qorvane-ai-assistant/marks.json"), "newer\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"marks.json", "write.lock"}));
  ASSERT_TRUE(held->removeFile("marks.json"));
  ASSERT_TRUE(held->removeFile("marks.json")) << "a missing file is no error";
  EXPECT_EQ(entries(), (std::vector<std::string>{"write.lock"}));
}

}  // namespace
}  // namespace qv
