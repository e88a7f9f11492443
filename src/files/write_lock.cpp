#include "files/write_lock.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "support/utf8_path.h"
#include "files/file_io.h"
#include "support/strings.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// The locks this process holds, by lock file. The operating system's lock
// is taken once per process; the thread that holds it may nest, others wait
// here so that only one thread at a time polls the system's lock.
struct Holding {
  std::thread::id owner;
  int depth = 0;
  os::LockHandle handle = os::kNoLock;
};

std::mutex holdingsMu;
std::condition_variable holdingsFree;
std::map<std::string, Holding> holdings;

std::string keyOf(const fs::path& path) {
  std::error_code ec;
  fs::path full = fs::weakly_canonical(path, ec);
  if (ec) full = fs::absolute(path, ec).lexically_normal();
  return pathToUTF8(full);
}

std::atomic<LockHolder> thisHolder{LockHolder::Window};

constexpr std::pair<LockHolder, const char*> kHolderWords[] = {
    {LockHolder::Window, "window"}, {LockHolder::Serve, "serve"}, {LockHolder::Call, "call"},
    {LockHolder::Gateway, "gateway"}};

const char* wordOf(LockHolder holder) {
  for (const auto& [kind, word] : kHolderWords)
    if (kind == holder) return word;
  return "window";
}

// What the lock file says of its holder: its process id (empty when the
// file names none) and its kind (a window when it does not say).
struct HolderNote {
  std::string processID;
  LockHolder kind = LockHolder::Window;
};

std::string busyText(const fs::path& path, const HolderNote& holder) {
  const char* who = nullptr;
  switch (holder.kind) {
    case LockHolder::Gateway: who = "本地网关"; break;
    case LockHolder::Serve: who = "浏览器中的小助理页面"; break;
    case LockHolder::Call: who = "小助理的命令行调用"; break;
    case LockHolder::Window: break;
  }
  if (who != nullptr && !holder.processID.empty())
    return std::string(who) + "（进程 " + holder.processID + "）正在修改配置，请稍后重试（" + pathToUTF8(path) + "）";
  std::string text = "另一个小助理窗口正在修改配置，请稍后重试（" + pathToUTF8(path);
  if (!holder.processID.empty()) text += " 由进程 " + holder.processID + " 持有";
  return text + "）";
}

// The holder as written into the lock file, "<id>" or "<id> <kind>".
HolderNote holderOf(const fs::path& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return {};
  const auto words = splitString(trimSpace(*bytes), ' ');
  if (words.empty() || words.size() > 2) return {};
  const std::string& id = words[0];
  if (id.empty() || id.size() > 20 || id.find_first_not_of("0123456789") != std::string::npos) return {};
  HolderNote note{id};
  if (words.size() == 2) {
    for (const auto& [kind, word] : kHolderWords)
      if (words[1] == word) note.kind = kind;
  }
  return note;
}

// Drops this thread's claim on a lock it could not take from the system.
void unclaim(const std::string& key) {
  std::lock_guard lock(holdingsMu);
  holdings.erase(key);
  holdingsFree.notify_all();
}

}  // namespace

void setLockHolder(LockHolder holder) { thisHolder = holder; }

WriteLock::WriteLock(WriteLock&& other) noexcept : key_(std::move(other.key_)), folder_(std::move(other.folder_)) {
  other.key_.clear();
}

WriteLock& WriteLock::operator=(WriteLock&& other) noexcept {
  if (this != &other) {
    release();
    key_ = std::move(other.key_);
    folder_ = std::move(other.folder_);
    other.key_.clear();
  }
  return *this;
}

WriteLock::~WriteLock() { release(); }

void WriteLock::release() {
  if (key_.empty()) return;
  std::lock_guard lock(holdingsMu);
  auto it = holdings.find(key_);
  key_.clear();
  if (it == holdings.end() || --it->second.depth > 0) return;
  os::unlockFile(it->second.handle);
  holdings.erase(it);
  holdingsFree.notify_all();
}

Status WriteLock::replaceFile(const fs::path& name, const std::string& data) const {
  return replaceFileDurably(folder_ / name, data);
}

FileReplacement WriteLock::beginReplacement(const fs::path& name) const { return FileReplacement(folder_ / name); }

Status WriteLock::removeFile(const fs::path& name) const {
  return fileSystem().removeFile(folder_ / name);
}

Result<WriteLock> takeWriteLock(const fs::path& path, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const std::string key = keyOf(path);
  const auto me = std::this_thread::get_id();
  {
    std::unique_lock lock(holdingsMu);
    if (auto it = holdings.find(key); it != holdings.end() && it->second.owner == me) {
      ++it->second.depth;
      return WriteLock(key, path.parent_path());
    }
    if (!holdingsFree.wait_until(lock, deadline, [&] { return holdings.find(key) == holdings.end(); }))
      return fail(busyText(path, {std::to_string(os::currentProcessID()), thisHolder.load()}));
    // Claimed for this thread; the system's lock is polled outside the mutex.
    holdings[key] = Holding{me, 1, os::kNoLock};
  }

  os::LockHandle handle = os::kNoLock;
  // Waiters poll at slightly different paces so they do not wake in step.
  const auto pause = std::chrono::milliseconds(10 + std::hash<std::thread::id>{}(me) % 20);
  const FileSystem& files = fileSystem();
  while (true) {
    auto taken = files.tryLockFile(path, handle);
    if (!taken) {
      unclaim(key);
      return fail(taken.error());
    }
    if (*taken) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      unclaim(key);
      return fail(busyText(path, holderOf(path)));
    }
    std::this_thread::sleep_for(pause);
  }
  const std::string id = std::to_string(os::currentProcessID()) + " " + wordOf(thisHolder.load()) + "\n";
  (void)os::writeLockedFile(handle, id.data(), id.size());  // only names the holder to others
  std::lock_guard lock(holdingsMu);
  holdings[key].handle = handle;
  return WriteLock(key, path.parent_path());
}

Result<WriteLock> lockDataFolder(const fs::path& dataFolder, std::chrono::milliseconds wait) {
  if (auto made = ensurePrivateFolder(dataFolder); !made) return fail(made.error());
  return takeWriteLock(dataFolder / kDataFolderLockName, wait);
}

}  // namespace qv
