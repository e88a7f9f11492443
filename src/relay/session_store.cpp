#include "relay/session_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qv {

namespace {

const char* kDataFolder = ".qorvane-ai-assistant";
const char* kSessionFile = "session.json";

std::string systemError(const char* op, const std::filesystem::path& path, int err) {
  return std::string(op) + " " + path.string() + ": " + std::strerror(err);
}

// The data folder, with its parents, private to the user.
Status ensurePrivateFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return fail("mkdir " + dir.parent_path().string() + ": " + ec.message());
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    if (errno != EEXIST) return fail(systemError("mkdir", dir, errno));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return fail(systemError("stat", dir, errno));
    if (!S_ISDIR(st.st_mode)) return fail(systemError("mkdir", dir, ENOTDIR));
    // Older runs made it readable by everyone; it holds tokens.
    if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
  }
  return {};
}

Status writeAll(int fd, const std::string& data, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemError("write", path, errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> sessionFilePathIn(const Platform& platform) {
  auto home = platform.homeDir();
  if (!home) return fail(home.error());
  return *home / kDataFolder / kSessionFile;
}

std::string encodeSessionFile(const SessionState& session) { return encode(session, {.indent = 2}); }

Result<SessionState> readSessionFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(systemError("open", path, errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return fail(systemError("read", path, errno));
  SessionState session;
  auto parsed = decode(content.str(), session);
  if (!parsed) return fail(parsed.error());
  return session;
}

Status writeSessionFile(const std::filesystem::path& path, const SessionState& session) {
  if (auto made = ensurePrivateFolder(path.parent_path()); !made) return made;

  std::string tmpl = path.string() + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return fail(systemError("open", path, errno));
  const std::filesystem::path tmp = tmpl;
  auto abandon = [&](std::string error) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(std::move(error));
  };

  if (::fchmod(fd, 0600) != 0) return abandon(systemError("chmod", tmp, errno));
  if (auto w = writeAll(fd, encodeSessionFile(session), tmp); !w) return abandon(w.error());
  if (::fsync(fd) != 0) return abandon(systemError("sync", tmp, errno));
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(systemError("close", tmp, err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(systemError("rename", path, err));
  }
  // The rename itself reaches the disk only with the folder.
  int dirFd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return {};
}

void removeSessionFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace qv
