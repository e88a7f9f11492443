// The hand-over scripts: the Windows batch text byte for byte, and the POSIX
// script run for real against a process that ends.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include "platform/update_handover.h"
#include "support/temp_home.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(WindowsUpdateScript, ByteForByte) {
  struct Case {
    const char* name;
    long pid;
    std::string download;
    std::string exe;
    std::string want;
  };
  const Case cases[] = {
      {"blanks", 1234, R"(C:\Users\Zhang San\AppData\Local\Temp\qorvane-ai-update-1700000000.exe)",
       R"(C:\Program Files\Qorvane API\qorvane-assistant.exe)",
       "@echo off\n"
       "chcp 65001 >nul\n"
       ":wait_loop\n"
       "tasklist /FI \"PID eq 1234\" 2>NUL | find /I \"1234\" >NUL\n"
       "if \"%ERRORLEVEL%\"==\"0\" (\n"
       "  timeout /t 1 /nobreak >nul\n"
       "  goto wait_loop\n"
       ")\n"
       "copy /Y \"C:\\Users\\Zhang San\\AppData\\Local\\Temp\\qorvane-ai-update-1700000000.exe\" "
       "\"C:\\Program Files\\Qorvane API\\qorvane-assistant.exe\" >nul\n"
       "if exist \"C:\\Users\\Zhang San\\AppData\\Local\\Temp\\qorvane-ai-update-1700000000.exe\" "
       "del /F /Q \"C:\\Users\\Zhang San\\AppData\\Local\\Temp\\qorvane-ai-update-1700000000.exe\" >nul 2>&1\n"
       "start \"\" \"C:\\Program Files\\Qorvane API\\qorvane-assistant.exe\"\n"
       "del /F /Q \"%~f0\" >nul 2>&1\n"},
      {"Chinese", 8, R"(C:\Users\张三\AppData\Local\Temp\qorvane-ai-update-1700000001.exe)",
       R"(D:\工具\QorvaneAPI小助理.exe)",
       "@echo off\n"
       "chcp 65001 >nul\n"
       ":wait_loop\n"
       "tasklist /FI \"PID eq 8\" 2>NUL | find /I \"8\" >NUL\n"
       "if \"%ERRORLEVEL%\"==\"0\" (\n"
       "  timeout /t 1 /nobreak >nul\n"
       "  goto wait_loop\n"
       ")\n"
       "copy /Y \"C:\\Users\\张三\\AppData\\Local\\Temp\\qorvane-ai-update-1700000001.exe\" "
       "\"D:\\工具\\QorvaneAPI小助理.exe\" >nul\n"
       "if exist \"C:\\Users\\张三\\AppData\\Local\\Temp\\qorvane-ai-update-1700000001.exe\" "
       "del /F /Q \"C:\\Users\\张三\\AppData\\Local\\Temp\\qorvane-ai-update-1700000001.exe\" >nul 2>&1\n"
       "start \"\" \"D:\\工具\\QorvaneAPI小助理.exe\"\n"
       "del /F /Q \"%~f0\" >nul 2>&1\n"},
      {"percent signs are doubled", 99999, R"(C:\Users\100%user\Temp\qorvane-ai-update-1700000002.exe)",
       R"(C:\apps\%PATH%\qorvane.exe)",
       "@echo off\n"
       "chcp 65001 >nul\n"
       ":wait_loop\n"
       "tasklist /FI \"PID eq 99999\" 2>NUL | find /I \"99999\" >NUL\n"
       "if \"%ERRORLEVEL%\"==\"0\" (\n"
       "  timeout /t 1 /nobreak >nul\n"
       "  goto wait_loop\n"
       ")\n"
       "copy /Y \"C:\\Users\\100%%user\\Temp\\qorvane-ai-update-1700000002.exe\" "
       "\"C:\\apps\\%%PATH%%\\qorvane.exe\" >nul\n"
       "if exist \"C:\\Users\\100%%user\\Temp\\qorvane-ai-update-1700000002.exe\" "
       "del /F /Q \"C:\\Users\\100%%user\\Temp\\qorvane-ai-update-1700000002.exe\" >nul 2>&1\n"
       "start \"\" \"C:\\apps\\%%PATH%%\\qorvane.exe\"\n"
       "del /F /Q \"%~f0\" >nul 2>&1\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsUpdateScript(c.pid, c.download, c.exe), c.want) << c.name;
}

// The POSIX script runs on POSIX only; the batch script is run under
// Windows' cmd by scripts/test-windows.sh.
#ifndef _WIN32

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// A process stands in for the running program: the script must wait for it,
// then replace the executable, start the new one and clean up. The paths
// carry quotes, blanks, Chinese and shell syntax that must stay inert.
TEST(PosixUpdateHandover, ReplacesTheExecutableAfterTheProcessEnds) {
  testing::TempHome home;
  const fs::path appDir = home.path() / "app 'dir' $(touch pwned) `touch pwned2` 小助理";
  const fs::path tempDir = home.path() / "tmp it's";
  const fs::path exe = appDir / "qorvane assistant";
  const fs::path download = tempDir / "qorvane-ai-update-1700000000.exe";
  const fs::path script = tempDir / updateScriptFileName(1700000000);
  const fs::path marker = home.path() / "ran.txt";
  ASSERT_EQ(script.filename(), "qorvane-ai-apply-1700000000.sh");

  testing::writeFile(exe, "#!/bin/sh\necho old > '" + marker.string() + "'\n");
  fs::permissions(exe, static_cast<fs::perms>(0750));
  const std::string newVersion = "#!/bin/sh\necho new > '" + marker.string() + "'\n";
  testing::writeFile(download, newVersion);
  fs::permissions(download, static_cast<fs::perms>(0644));  // as downloaded: not executable

  pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }

  ASSERT_TRUE(writeUpdateScript(script, running, download, exe));
  EXPECT_EQ(fs::status(script).permissions() & ~static_cast<fs::perms>(0644), fs::perms::none)
      << "nobody else may change the script";
  auto platform = newNativePlatform();
  ASSERT_TRUE(startUpdateScript(*platform, script));

  // While the process lives, nothing is touched.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(fs::exists(download));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_NE(testing::readFile(exe), newVersion);

  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);

  ASSERT_TRUE(waitFor([&] { return testing::readFile(marker) == "new\n"; }, 10s)) << "the new version ran";
  EXPECT_EQ(testing::readFile(exe), newVersion);
  EXPECT_EQ(fs::status(exe).permissions() & fs::perms::all, static_cast<fs::perms>(0750));
  EXPECT_TRUE(waitFor([&] { return !fs::exists(download) && !fs::exists(script); }, 5s));
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));
  EXPECT_FALSE(fs::exists(appDir.parent_path() / "pwned"));
}

// A file planted under the script's name that cannot be replaced is never
// written through; a link is replaced, not followed.
TEST(PosixUpdateHandover, ScriptIsNeverWrittenThroughALink) {
  testing::TempHome home;
  const fs::path target = home.path() / "victim.txt";
  testing::writeFile(target, "keep me");
  const fs::path script = home.path() / updateScriptFileName(1);
  fs::create_symlink(target, script);

  ASSERT_TRUE(writeUpdateScript(script, 1, home.path() / "d.exe", home.path() / "e"));
  EXPECT_EQ(testing::readFile(target), "keep me");
  EXPECT_FALSE(fs::is_symlink(script));
  EXPECT_TRUE(testing::readFile(script).starts_with("#!/bin/sh\n"));
}

#endif  // !_WIN32

}  // namespace
}  // namespace qv
