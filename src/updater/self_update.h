// Self-update: download the new executable, verify its SHA-256, stage a
// checked copy beside the executable and hand over to a helper that swaps it
// in once this program has quit (updater/handover.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <tuple>

#include "platform/platform.h"
#include "support/json.h"
#include "support/result.h"

namespace qv {

// One progress report; the payload of the page's "update:progress" event.
struct DownloadProgress {
  std::string Stage;           // "downloading", "verifying", "applying", "done"
  std::int64_t Downloaded = 0;  // bytes so far while downloading, else 0
  std::int64_t Total = 0;       // declared size (-1 when none) while downloading, else 0
  double Percent = 0;           // Downloaded*100/Total when Total >= 1, else 0; 100 after downloading
  std::string Message;

  static constexpr auto jsonFields() {
    return std::tuple{
        field("stage", &DownloadProgress::Stage),
        field("downloaded", &DownloadProgress::Downloaded),
        field("total", &DownloadProgress::Total),
        field("percent", &DownloadProgress::Percent),
        field("message", &DownloadProgress::Message),
    };
  }
};

using ProgressCallback = std::function<void(const DownloadProgress&)>;

// The whole download, body included, must finish within this time.
inline constexpr std::chrono::seconds kUpdateDownloadTimeLimit{300};
// The body streams through one buffer of this size, hashed while written.
inline constexpr std::size_t kUpdateBufferSize = 32768;
// At most one "downloading" report per this interval, plus the last one.
inline constexpr std::chrono::milliseconds kProgressInterval{120};

struct UpdateContext {
  Platform& platform;     // temporary folder, executable path, process id, program start
  std::stop_token cancel;  // the download ends with "context canceled" once stop is requested
  std::chrono::milliseconds timeLimit = kUpdateDownloadTimeLimit;
  // The version being installed, for the record of a failed hand-over.
  std::string version;
  // A download that receives no byte for this long fails.
  std::chrono::milliseconds stallLimit = std::chrono::seconds(30);
};

// Downloads `url` to "qorvane-ai-update-<t>.exe" in the temporary folder,
// reporting "downloading" as bytes arrive; reports "verifying" and compares
// the SHA-256 with `expectedSHA256` (hexadecimal in either case, blanks
// around it ignored); reports "applying"; copies the download beside the
// executable ("<exe>.update-<t>", checked against the download's size and
// digest), starts this executable as the hand-over helper and reports
// "done". Nothing downloaded is copied or started before its digest matched,
// and the executable itself is not touched here.
//
// Errors (the exact texts the user sees): "未配置新版下载地址",
// "安装包 SHA256 校验失败，已中止更新", "无法定位当前程序路径: %w",
// "下载更新失败: %w", "下载更新失败 (HTTP %d)", "创建临时更新文件失败: %w",
// "写入更新文件失败: %w", "下载中断: %w", "准备新版程序失败: %w" (the copy
// beside the executable failed or differs), "启动升级脚本失败: %w" (the
// helper could not be started). After a failure nothing is left beside the
// executable, and nothing in the temporary folder except the download when
// its copy failed.
Status DownloadAndApplyUpdate(const UpdateContext& ctx, const std::string& url, const std::string& expectedSHA256,
                              const ProgressCallback& progress = {});

}  // namespace qv
