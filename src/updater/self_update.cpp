#include "updater/self_update.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/file_calls.h"
#include "support/utf8_path.h"
#include "platform/sha256.h"
#include "support/strings.h"
#include "updater/handover.h"
#include "updater/http_get.h"

namespace qv {

namespace {

std::int64_t unixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The download file: deleted when it goes out of scope unless kept, so that
// no failure leaves a partial or unverified download behind.
class DownloadFile {
 public:
  explicit DownloadFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~DownloadFile() {
    if (fd_ >= 0) os::closeFile(fd_);
    if (created_) {
      std::error_code ec;
      std::filesystem::remove(path_, ec);
    }
  }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // Starts an empty file. Whatever had the name before is removed first, and
  // the file is then created exclusively: in a temporary folder shared with
  // other users, a file or link that someone else placed under this name is
  // refused rather than written through.
  Status create() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    // Unbuffered: every piece reaches the file (or fails) while it is hashed.
    errno = 0;
    fd_ = os::openFile(path_, os::OpenFor::WriteNew);
    if (fd_ < 0) return fail(error("open"));
    created_ = true;
    return {};
  }

  Status write(std::string_view bytes) {
    while (!bytes.empty()) {
      errno = 0;
      long n = os::writeFile(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(error("write"));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  Status close() {
    errno = 0;
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && os::closeFile(fd) != 0) return fail(error("close"));
    return {};
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::string error(const char* op) const {
    return std::string(op) + " " + pathToUTF8(path_) + ": " + (errno != 0 ? std::strerror(errno) : "I/O error");
  }

  std::filesystem::path path_;
  int fd_ = -1;
  bool created_ = false;
};

// Copies the verified download to `staged` beside the executable, flushed
// to disk, with the executable's permission bits, and checks that the copy
// has the download's size and SHA-256; a failed or different copy is removed.
Status stageCopy(const std::filesystem::path& from, const std::filesystem::path& staged,
                 const std::filesystem::path& exe, std::int64_t size, const std::string& sha256) {
  auto bytesError = [](const char* op, const std::filesystem::path& p, int err) {
    return std::string(op) + " " + pathToUTF8(p) + ": " + std::generic_category().message(err);
  };
  std::error_code ec;
  std::filesystem::remove(staged, ec);
  const int in = os::openFile(from, os::OpenFor::Read);
  if (in < 0) return fail(bytesError("open", from, errno));
  const int out = os::openFile(staged, os::OpenFor::WriteNew);
  if (out < 0) {
    const int err = errno;
    os::closeFile(in);
    return fail(bytesError("open", staged, err));
  }
  Sha256 digest;
  std::int64_t copied = 0;
  std::string buffer(kUpdateBufferSize, '\0');
  std::string error;
  while (error.empty()) {
    const long n = os::readFile(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) error = bytesError("read", from, errno);
      continue;
    }
    std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    digest.add(piece);
    copied += n;
    while (!piece.empty() && error.empty()) {
      const long w = os::writeFile(out, piece.data(), piece.size());
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) error = bytesError("write", staged, w < 0 ? errno : EIO);
      else piece.remove_prefix(static_cast<std::size_t>(w));
    }
  }
  os::closeFile(in);
  if (error.empty() && os::syncFile(out) != 0) error = bytesError("sync", staged, errno);
  if (os::closeFile(out) != 0 && error.empty()) error = bytesError("close", staged, errno);
  if (error.empty() && (copied != size || digest.hex() != sha256))
    error = "the copy " + pathToUTF8(staged) + " differs from the verified download";
  if (!error.empty()) {
    std::filesystem::remove(staged, ec);
    return fail(error);
  }
  const auto mode = std::filesystem::status(exe, ec).permissions();
  if (!ec && mode != std::filesystem::perms::unknown) std::filesystem::permissions(staged, mode, ec);
  return {};
}

// Whether a new file can be made in the folder (tried with a probe file
// that is removed again).
bool folderWritable(const std::filesystem::path& folder, long processID) {
  const std::filesystem::path probe =
      folder / (".qorvane-write-test-" + std::to_string(unixSeconds()) + "-" + std::to_string(processID));
  const int fd = os::openFile(probe, os::OpenFor::WriteNew);
  if (fd < 0) return false;
  os::closeFile(fd);
  std::error_code ec;
  std::filesystem::remove(probe, ec);
  return true;
}

DownloadProgress finishedStage(const char* stage, const char* message) {
  return DownloadProgress{.Stage = stage, .Downloaded = 0, .Total = 0, .Percent = 100, .Message = message};
}

}  // namespace

Status DownloadAndApplyUpdate(const UpdateContext& ctx, const std::string& rawURL, const std::string& expectedSHA256,
                              const ProgressCallback& progress) {
  const std::string url = trimSpace(rawURL);
  if (url.empty()) return fail("未配置新版下载地址");
  const std::string expected = trimSpace(toLowerASCII(expectedSHA256));
  if (expected.empty()) return fail("安装包 SHA256 校验失败，已中止更新");

  auto exe = ctx.platform.executablePath();
  if (!exe) return fail("无法定位当前程序路径: " + exe.error());
  std::error_code ec;
  std::filesystem::path exePath = std::filesystem::absolute(*exe, ec);
  if (ec) return fail("无法定位当前程序路径: " + ec.message());

  // The new version is put beside the executable: a folder the user cannot
  // write (Program Files) is named before anything is downloaded.
  if (!folderWritable(exePath.parent_path(), ctx.platform.processId()))
    return fail("无法写入程序所在文件夹：" + pathToUTF8(exePath.parent_path()) + "，请把小助理放到可写的位置后再更新");

  const std::filesystem::path tempDir = ctx.platform.tempDir();
  DownloadFile download(tempDir / ("qorvane-ai-update-" + std::to_string(unixSeconds()) + ".exe"));
  auto report = [&](const DownloadProgress& p) {
    if (progress) progress(p);
  };

  // Filled while the body streams in.
  Sha256 digest;
  std::int64_t total = -1;
  std::int64_t downloaded = 0;
  std::optional<std::string> fileError;  // a create or write failure, already worded
  bool unreported = false;              // bytes arrived since the last report
  auto clock = std::chrono::steady_clock::now();
  auto reportDownloading = [&] {
    double percent = total >= 1 ? static_cast<double>(downloaded) * 100 / static_cast<double>(total) : 0;
    report({.Stage = "downloading", .Downloaded = downloaded, .Total = total, .Percent = percent,
            .Message = "正在下载新版客户端..."});
    unreported = false;
    clock = std::chrono::steady_clock::now();
  };

  HttpGetRequest request{
      .url = url,
      .headers = {},
      .timeLimit = ctx.timeLimit,
      .cancel = ctx.cancel,
      .bufferSize = static_cast<long>(kUpdateBufferSize),
      .stallLimit = ctx.stallLimit,
  };
  HttpGetSink sink{
      .onAnswer =
          [&](long status, std::int64_t declaredSize) {
            if (status >= 400) return false;
            if (auto created = download.create(); !created) {
              fileError = "创建临时更新文件失败: " + created.error();
              return false;
            }
            total = declaredSize;
            clock = std::chrono::steady_clock::now();
            return true;
          },
      .onBody =
          [&](std::string_view piece) {
            if (piece.empty()) return true;
            if (auto written = download.write(piece); !written) {
              fileError = "写入更新文件失败: " + written.error();
              return false;
            }
            digest.add(piece);
            downloaded += static_cast<std::int64_t>(piece.size());
            unreported = true;
            // The piece that completes a declared size ends the body: report it at once.
            bool atEnd = total >= 0 && downloaded >= total;
            if (progress && (atEnd || std::chrono::steady_clock::now() - clock >= kProgressInterval))
              reportDownloading();
            return true;
          },
  };
  HttpGetOutcome got = httpGet(request, sink);
  if (got.stalled) {
    return fail("下载更新失败：" +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(ctx.stallLimit).count()) +
                " 秒内没有收到数据");
  }
  if (!got.answered) return fail("下载更新失败: " + (got.error.empty() ? std::string("no answer") : got.error));
  if (got.status >= 400) return fail("下载更新失败 (HTTP " + std::to_string(got.status) + ")");
  if (fileError) return fail(*fileError);
  if (!got.error.empty()) return fail("下载中断: " + got.error);
  // Without a declared size the end is known only now.
  if (progress && unreported) reportDownloading();
  if (auto closed = download.close(); !closed) return fail("写入更新文件失败: " + closed.error());

  report(finishedStage("verifying", "正在校验安装包完整性..."));
  if (digest.hex() != expected) return fail("安装包 SHA256 校验失败，已中止更新");
  report(finishedStage("applying", "下载完成，正在准备重启升级..."));

  // The executable is never overwritten in place: a checked copy beside it
  // is renamed over it by the hand-over helper (updater/handover.h).
  const std::filesystem::path staged = stagedUpdatePath(exePath, unixSeconds());
  if (auto copied = stageCopy(download.path(), staged, exePath, downloaded, expected); !copied) {
    // The download goes with the failure (it is fetched again next time).
    return fail("准备新版程序失败: " + copied.error());
  }
  const HandoverPlan plan{.oldProcessID = ctx.platform.processId(), .executable = exePath, .staged = staged,
                          .sha256 = expected, .size = downloaded, .version = ctx.version};
  std::vector<std::string> args{kHandoverCommand};
  for (auto& a : handoverArguments(plan)) args.push_back(std::move(a));
  if (auto started = ctx.platform.startProgram(exePath, args); !started) {
    std::error_code removeError;
    std::filesystem::remove(staged, removeError);
    return fail("启动升级脚本失败: " + started.error());
  }
  report(finishedStage("done", "即将退出并重启到新版..."));
  return {};
}

}  // namespace qv
