// Downloading, verifying and handing over an update, against a real
// loopback server; programs are recorded, not started.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "support/utf8_path.h"
#include "testing/fake_server.h"
#include "testing/temp_home.h"
#include "update_test_platform.h"
#include "updater/self_update.h"
#include "platform/sha256.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::FakeServer;
using testing::TempHome;
using testing::UpdateTestPlatform;

// Characters go through unsigned char because std::toupper is undefined for negative values other
// than EOF.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Repeatable bytes, so a test can serve them and compute the expected digest from the same string.
// Index 1 gives 131; index 7 gives 917 + 1 = 918, of which the low byte is 150. The i / 7 term
// keeps the pattern from repeating every 256 bytes, so a block written at the wrong offset would
// show.
std::string sampleBytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

// The digest that every test below relies on, against the published values.
TEST(Sha256, KnownAnswersInPieces) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 streamed;
  // The empty piece in the middle must leave the state unchanged: the digest is that of "abc"
  // however the input is split.
  for (const char* piece : {"a", "", "bc"}) streamed.add(piece);
  EXPECT_EQ(streamed.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Pairs a report with its arrival time, which the throttling test needs; the steady clock keeps
// the gaps right if the system time is changed.
struct Report {
  DownloadProgress progress;
  std::chrono::steady_clock::time_point at;
};

class SelfUpdateTest : public ::testing::Test {
 protected:
  SelfUpdateTest()
      : temp_(home_.path() / "tmp"), exe_(home_.path() / "app" / "qorvane-assistant"), platform_(temp_, exe_, 4242) {
    std::filesystem::create_directories(temp_);
    testing::writeFile(exe_, "old version");
  }

  Status update(const std::string& url, const std::string& digest, std::chrono::milliseconds limit = 5s,
                std::stop_token cancel = {}, std::chrono::milliseconds stallLimit = 30s) {
    UpdateContext ctx{.platform = platform_, .cancel = cancel, .timeLimit = limit, .stallLimit = stallLimit};
    return DownloadAndApplyUpdate(ctx, url, digest, [this](const DownloadProgress& p) {
      reports_.push_back({p, std::chrono::steady_clock::now()});
      if (onReport_) onReport_(p);
    });
  }

  // The iterator throws when the folder does not exist, so a test that removes temp_ cannot use
  // this.
  std::set<std::string> tempFiles() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(temp_)) names.insert(e.path().filename().string());
    return names;
  }

  // Folds only neighbouring repeats: downloading, downloading, verifying becomes two entries. A
  // stage that came back later would appear a second time, so comparing with the expected list
  // also checks the order.
  std::vector<std::string> stages() const {
    std::vector<std::string> out;
    for (const auto& r : reports_) {
      if (out.empty() || out.back() != r.progress.Stage) out.push_back(r.progress.Stage);
    }
    return out;
  }

  std::vector<DownloadProgress> downloading() const {
    std::vector<DownloadProgress> out;
    for (const auto& r : reports_)
      if (r.progress.Stage == "downloading") out.push_back(r.progress);
    return out;
  }

  // Serves `body` at `path` in `pieces` chunks without a declared size,
  // pausing between them.
  void serveChunked(const std::string& path, std::string body, std::size_t pieces, std::chrono::milliseconds pause) {
    // Everything is captured by value, since the handler runs on a request that arrives after
    // serveChunked has returned. The count of pieces must not be zero, as it divides the size.
    server_.server().Get(path, [body, pieces, pause](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [body, pieces, pause](std::size_t offset, httplib::DataSink& sink) {
                                         // Rounded up so the body never needs more than the given
                                         // number of chunks: 10 bytes in 3 pieces are sent as 4, 4
                                         // and 2.
                                         std::size_t size = (body.size() + pieces - 1) / pieces;
                                         // The first chunk goes out at once; with 16 pieces there
                                         // are 15 pauses.
                                         if (offset > 0) std::this_thread::sleep_for(pause);
                                         std::size_t n = std::min(size, body.size() - offset);
                                         sink.write(body.data() + offset, n);
                                         // The size is not declared, so the end has to be
                                         // signalled; without it the provider would be called
                                         // again past the end of the body.
                                         if (offset + n >= body.size()) sink.done();
                                         return true;
                                       });
    });
  }

  // Members are initialised in the order declared here, whatever the constructor's list says:
  // temp_ and exe_ are built from home_, and platform_ takes both. Moving home_ or platform_ would
  // use members that do not exist yet.
  TempHome home_;
  std::filesystem::path temp_;
  std::filesystem::path exe_;
  UpdateTestPlatform platform_;
  FakeServer server_;
  std::vector<Report> reports_;
  std::function<void(const DownloadProgress&)> onReport_;
};

TEST_F(SelfUpdateTest, VerifiedDownloadIsHandedOverToTheScript) {
  const std::string body = sampleBytes(300 * 1024);
  server_.reply("GET", "/new.exe", 200, body, "application/octet-stream");

  // The expected digest is given in capitals with blanks around it, so the comparison has to trim
  // it and ignore case.
  auto done = update(server_.origin() + "/new.exe", "  " + upper(sha256Hex(body)) + "\n");
  ASSERT_TRUE(done) << done.error();

  EXPECT_EQ(stages(), (std::vector<std::string>{"downloading", "verifying", "applying", "done"}));
  auto down = downloading();
  ASSERT_FALSE(down.empty());
  // Starting from zero with a strict comparison means that no report may come before the first
  // bytes, and none may repeat a count.
  std::int64_t last = 0;
  for (const auto& p : down) {
    EXPECT_EQ(p.Total, static_cast<std::int64_t>(body.size()));
    EXPECT_GT(p.Downloaded, last);
    EXPECT_DOUBLE_EQ(p.Percent, static_cast<double>(p.Downloaded) * 100 / static_cast<double>(body.size()));
    EXPECT_EQ(p.Message, "正在下载新版客户端...");
    last = p.Downloaded;
  }
  EXPECT_EQ(down.back().Downloaded, static_cast<std::int64_t>(body.size()));
  EXPECT_DOUBLE_EQ(down.back().Percent, 100);
  const std::pair<const char*, const char*> after[] = {{"verifying", "正在校验安装包完整性..."},
                                                       {"applying", "下载完成，正在准备重启升级..."},
                                                       {"done", "即将退出并重启到新版..."}};
  for (std::size_t i = 0; i < 3; ++i) {
    // The three later stages send one report each, so they are the last three entries however many
    // download reports came before.
    const auto& p = reports_[reports_.size() - 3 + i].progress;
    EXPECT_EQ(p.Stage, after[i].first);
    EXPECT_EQ(p.Message, after[i].second);
    // The byte counts go back to zero after the download while the percentage stays at 100, so a
    // progress bar driven by Percent does not fall back.
    EXPECT_EQ(p.Downloaded, 0);
    EXPECT_EQ(p.Total, 0);
    EXPECT_EQ(p.Percent, 100);
  }

  // The temporary folder is empty again: the checked copy waits beside the
  // executable, and this executable was started as the hand-over helper
  // naming this process, both paths, the digest and the size.
  EXPECT_TRUE(tempFiles().empty());
  std::filesystem::path staged;
  for (const auto& e : std::filesystem::directory_iterator(exe_.parent_path())) {
    // The rest of the staged name is not fixed, so the file is found by its prefix; its full path
    // is then expected among the helper's arguments.
    if (e.path().filename().string().starts_with("qorvane-assistant.update-")) staged = e.path();
  }
  ASSERT_FALSE(staged.empty());
  EXPECT_EQ(testing::readFile(staged), body);
  auto started = platform_.started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, exe_);
  // The order is part of the contract, since the whole list is compared. The digest is handed on
  // in its plain lower-case form even though the caller passed capitals.
  std::vector<std::string> args{"handover", "--pid", "4242", "--exe", pathToUTF8(exe_), "--staged", pathToUTF8(staged),
                                "--sha256", sha256Hex(body), "--size", std::to_string(body.size())};
  EXPECT_EQ(started[0].args, args);
  EXPECT_EQ(testing::readFile(exe_), "old version") << "the executable is replaced only by the helper";
}

TEST_F(SelfUpdateTest, UndeclaredSizeReportsTotalMinusOneAndZeroPercent) {
  const std::string body = sampleBytes(100 * 1024);
  // A chunked answer carries no Content-Length, so the total stays unknown: it is reported as -1,
  // and the percentage as 0 instead of being computed from it.
  serveChunked("/chunked.exe", body, 4, 0ms);

  auto done = update(server_.origin() + "/chunked.exe", sha256Hex(body));
  ASSERT_TRUE(done) << done.error();
  auto down = downloading();
  ASSERT_FALSE(down.empty());
  for (const auto& p : down) {
    EXPECT_EQ(p.Total, -1);
    EXPECT_EQ(p.Percent, 0);
  }
  EXPECT_EQ(down.back().Downloaded, static_cast<std::int64_t>(body.size())) << "the end of the body is reported";
}

TEST_F(SelfUpdateTest, DownloadingReportsAreThrottled) {
  const std::size_t pieces = 16;
  const std::string body = sampleBytes(pieces * 1000);
  // Sixteen chunks with 40 ms between them take about 600 ms, long enough for several reports,
  // while one report per chunk would break the upper bound below.
  serveChunked("/slow.exe", body, pieces, 40ms);

  auto done = update(server_.origin() + "/slow.exe", sha256Hex(body));
  ASSERT_TRUE(done) << done.error();

  std::vector<Report> down;
  for (const auto& r : reports_)
    if (r.progress.Stage == "downloading") down.push_back(r);
  ASSERT_GE(down.size(), 2u);
  EXPECT_LT(down.size(), pieces);
  // The last gap is left out because the end of the body is reported without waiting for the
  // interval. With five reports, the gaps ending at reports 1, 2 and 3 are checked.
  for (std::size_t i = 1; i + 1 < down.size(); ++i)
    EXPECT_GE(down[i].at - down[i - 1].at, kProgressInterval) << "report " << i;
  EXPECT_EQ(down.back().progress.Downloaded, static_cast<std::int64_t>(body.size()));
}

TEST_F(SelfUpdateTest, MismatchDeletesTheDownload) {
  server_.reply("GET", "/new.exe", 200, sampleBytes(70000), "application/octet-stream");
  // A well-formed digest of other content, so the failure comes from the comparison and not from
  // the digest's form.
  auto done = update(server_.origin() + "/new.exe", sha256Hex("something else"));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "安装包 SHA256 校验失败，已中止更新");
  // The missing "applying" shows that the run ends at the check, before anything is staged or
  // started.
  EXPECT_EQ(stages(), (std::vector<std::string>{"downloading", "verifying"}));
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_TRUE(platform_.started().empty());
}

TEST_F(SelfUpdateTest, RefusalsBeforeAnyRequest) {
  struct Case {
    std::string url;
    std::string digest;
    std::string executableError;
    std::string want;
  };
  // A live address, so a request sent by mistake would be counted below.
  const std::string url = server_.origin() + "/new.exe";
  const Case cases[] = {
      {" \t", "abc", "", "未配置新版下载地址"},
      {url, "  \n", "", "安装包 SHA256 校验失败，已中止更新"},
      {url, "abc", "no /proc", "无法定位当前程序路径: no /proc"},
  };
  for (const auto& c : cases) {
    // Assigned in every round, so an error set for one case cannot carry over into another.
    platform_.executableError = c.executableError;
    auto done = update(c.url, c.digest);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.want);
  }
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_TRUE(reports_.empty());
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(SelfUpdateTest, FailedAnswersLeaveNothingBehind) {
  server_.reply("GET", "/gone.exe", 404, "not found", "text/plain");
  // A digest of "abc" can never match, but it is compared only after a complete download, so the
  // request is still made and the status decides the error.
  auto gone = update(server_.origin() + "/gone.exe", "abc");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "下载更新失败 (HTTP 404)");

  std::string closedOrigin;
  {
    // The server goes away at the end of this block, leaving an address whose port nobody listens
    // on.
    FakeServer closed;
    closedOrigin = closed.origin();
  }
  auto refused = update(closedOrigin + "/new.exe", "abc");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("下载更新失败: ")) << refused.error();

  EXPECT_TRUE(reports_.empty());
  EXPECT_TRUE(tempFiles().empty());
}

// A server that stops sending hits the time limit: before its headers the
// request fails, after them the download is interrupted; no file stays.
TEST_F(SelfUpdateTest, StalledServerHitsTheTimeLimit) {
  // The server's handlers may still be stalling after the test body ends, so
  // everything they touch is owned by the handlers themselves.
  auto release = std::make_shared<std::atomic<bool>>(false);
  // Waits at most 500 times 10 ms, about 5 s: far beyond the limits of 300 and 400 ms used below,
  // yet bounded, so a handler still ends if a failed ASSERT skips the release.
  auto stall = [release] {
    for (int i = 0; i < 500 && !*release; ++i) std::this_thread::sleep_for(10ms);
  };
  // The headers go out only once the handler returns, so stalling here keeps the client waiting
  // for the answer itself.
  server_.server().Get("/silent.exe", [stall](const httplib::Request&, httplib::Response& res) {
    stall();
    res.set_content("late", "application/octet-stream");
  });
  server_.server().Get("/stalled.exe", [stall](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [stall](std::size_t offset, httplib::DataSink& sink) {
      // The first call delivers 40000 bytes, which puts the client past the headers and into the
      // body; the next call stalls there.
      if (offset == 0) {
        std::string first(40000, 'a');
        sink.write(first.data(), first.size());
        return true;
      }
      stall();
      // Returning false breaks the response off without the closing chunk, so it cannot pass for a
      // complete download.
      return false;
    });
  });

  auto silent = update(server_.origin() + "/silent.exe", "abc", 300ms);
  ASSERT_FALSE(silent);
  EXPECT_TRUE(silent.error().starts_with("下载更新失败: ")) << silent.error();

  auto stalled = update(server_.origin() + "/stalled.exe", "abc", 400ms);
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().starts_with("下载中断: ")) << stalled.error();
  for (const auto& r : reports_) EXPECT_EQ(r.progress.Stage, "downloading");
  EXPECT_TRUE(tempFiles().empty());
  *release = true;
}

// A server that stops sending fails the download after the stall limit,
// long before the whole time limit, naming the limit.
TEST_F(SelfUpdateTest, NoByteWithinTheStallLimitFails) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto stall = [release] {
    for (int i = 0; i < 1000 && !*release; ++i) std::this_thread::sleep_for(10ms);
  };
  server_.server().Get("/stalled.exe", [stall](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [stall](std::size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        std::string first(40000, 'a');
        sink.write(first.data(), first.size());
        return true;
      }
      stall();
      return false;
    });
  });
  auto stalled = update(server_.origin() + "/stalled.exe", "abc", 60s, {}, 1s);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "下载更新失败：1 秒内没有收到数据");
  EXPECT_TRUE(tempFiles().empty());
  *release = true;
}

TEST_F(SelfUpdateTest, CancellationInterruptsTheDownload) {
  // Twenty chunks with 30 ms between them last over half a second, so most of the body is still to
  // come when the first report asks for the stop.
  const std::string body = sampleBytes(20 * 1000);
  serveChunked("/slow.exe", body, 20, 30ms);
  std::stop_source stop;
  // Later reports may ask again; a repeated request_stop has no further effect.
  onReport_ = [&](const DownloadProgress&) { stop.request_stop(); };

  auto done = update(server_.origin() + "/slow.exe", sha256Hex(body), 5s, stop.get_token());
  ASSERT_FALSE(done);
  // The 5 s limit is far off, so this text can only come from the cancellation, which shares its
  // prefix with a download that runs out of time.
  EXPECT_EQ(done.error(), "下载中断: context canceled");
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(SelfUpdateTest, HelperThatCannotStartLeavesNothingBeside) {
  const std::string body = sampleBytes(1000);
  server_.reply("GET", "/new.exe", 200, body, "application/octet-stream");
  platform_.startError = "fork/exec: no such file";

  auto done = update(server_.origin() + "/new.exe", sha256Hex(body));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "启动升级脚本失败: fork/exec: no such file");
  // "applying" is reported before the helper is started and "done" only after that succeeded, so a
  // failed start ends the list here.
  EXPECT_EQ(stages(), (std::vector<std::string>{"downloading", "verifying", "applying"}));
  EXPECT_TRUE(tempFiles().empty());
  // The staged copy is made before the start is tried, so a count of one shows that it was removed
  // again.
  std::size_t beside = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(exe_.parent_path())) ++beside;
  EXPECT_EQ(beside, 1u) << "only the executable, unchanged";
  EXPECT_EQ(testing::readFile(exe_), "old version");
}

// A copy beside the executable that cannot be made (here: the folder is
// gone) is refused before anything is started; the verified download stays.
// A folder beside the executable that cannot be written is named before
// anything is downloaded, and nothing is left in the temporary folder.
TEST_F(SelfUpdateTest, AnUnwritableProgramFolderIsNamedBeforeDownloading) {
  const std::string body = sampleBytes(1000);
  server_.reply("GET", "/new.exe", 200, body, "application/octet-stream");
  const auto folder = home_.path() / "gone";
  platform_.setExecutable(folder / "qorvane-assistant");

  auto done = update(server_.origin() + "/new.exe", sha256Hex(body));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "无法写入程序所在文件夹：" + folder.string() + "，请把小助理放到可写的位置后再更新");
  EXPECT_TRUE(server_.requests().empty()) << "nothing was downloaded";
  EXPECT_TRUE(reports_.empty());
  EXPECT_TRUE(platform_.started().empty());
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(SelfUpdateTest, MissingTemporaryFolderFailsToCreateTheDownload) {
  const std::string body = sampleBytes(1000);
  server_.reply("GET", "/new.exe", 200, body, "application/octet-stream");
  // Removed after the constructor made it, so the failure comes from creating the file and not
  // from the setup.
  std::filesystem::remove_all(temp_);

  auto done = update(server_.origin() + "/new.exe", sha256Hex(body));
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("创建临时更新文件失败: open " + temp_.string())) << done.error();
  // The file is created before the first progress report, so the caller hears of no download at
  // all.
  EXPECT_TRUE(reports_.empty());
  EXPECT_TRUE(platform_.started().empty());
}

}  // namespace
}  // namespace qv
