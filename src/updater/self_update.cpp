#include "updater/self_update.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/file_system.h"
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
    file_.reset();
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
    auto opened = fileSystem().openForWriting(path_, {.mustBeNew = true});
    if (!opened) return fail(opened.error());
    file_ = std::move(*opened);
    created_ = true;
    return {};
  }

  Status write(std::string_view bytes) { return file_->append(bytes); }

  Status close() {
    if (!file_) return {};
    auto closed = file_->close();
    file_.reset();
    return closed;
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::unique_ptr<WritableFile> file_;
  bool created_ = false;
};

// Copies the verified download to `staged` beside the executable, flushed
// to disk, with the executable's permission bits, and checks that the copy
// has the download's size and SHA-256; a failed or different copy is removed.
Status stageCopy(const std::filesystem::path& from, const std::filesystem::path& staged,
                 const std::filesystem::path& exe, std::int64_t size, const std::string& sha256) {
  const FileSystem& files = fileSystem();
  std::error_code ec;
  std::filesystem::remove(staged, ec);
  auto out = files.openForWriting(staged, {.mustBeNew = true});
  if (!out) return fail(out.error());
  Sha256 digest;
  std::int64_t copied = 0;
  std::string error;
  auto read = files.readPieces(from, [&](std::string_view piece) {
    if (!error.empty()) return;
    digest.add(piece);
    copied += static_cast<std::int64_t>(piece.size());
    if (auto wrote = (*out)->append(piece); !wrote) error = wrote.error();
  });
  if (!read && error.empty()) error = read.error();
  if (error.empty()) {
    if (auto synced = (*out)->sync(); !synced) error = synced.error();
  }
  if (auto closed = (*out)->close(); !closed && error.empty()) error = closed.error();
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
  auto made = fileSystem().openForWriting(probe, {.mustBeNew = true});
  if (!made) return false;
  made->reset();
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
