// The self-update hand-over on POSIX: a shell script run by /bin/sh in a
// session of its own.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/update_handover.h"

namespace qv {

namespace {

std::string fileError(const char* op, const std::filesystem::path& path) {
  return std::string(op) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::string updateScriptFileName(std::int64_t unixSeconds) {
  return "qorvane-ai-apply-" + std::to_string(unixSeconds) + ".sh";
}

Status writeUpdateScript(const std::filesystem::path& scriptPath, long processID,
                         const std::filesystem::path& downloadPath, const std::filesystem::path& executablePath) {
  std::error_code ec;
  auto mode = std::filesystem::status(executablePath, ec).permissions();
  if (ec || mode == std::filesystem::perms::unknown) mode = static_cast<std::filesystem::perms>(0755);
  const std::string text = posixUpdateScript(processID, downloadPath.string(), executablePath.string(), mode);

  // The temporary folder may be shared with other users: a file or link of
  // that name that is not ours cannot be removed, and the exclusive create
  // then refuses it instead of writing a script someone else controls.
  ::unlink(scriptPath.c_str());
  int fd = ::open(scriptPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(fileError("open", scriptPath));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto err = fileError("write", scriptPath);
      ::close(fd);
      ::unlink(scriptPath.c_str());
      return std::unexpected(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    auto err = fileError("close", scriptPath);
    ::unlink(scriptPath.c_str());
    return std::unexpected(err);
  }
  return {};
}

Status startUpdateScript(Platform& platform, const std::filesystem::path& scriptPath) {
  return platform.startProgram("/bin/sh", {scriptPath.string()});
}

}  // namespace qv
