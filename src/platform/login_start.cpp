#include "platform/login_start.h"

#include "support/utf8_path.h"

namespace qv {

Result<std::string> xdgAutostartEntry(const LoginStart& entry) {
  const std::string path = pathToUTF8(entry.executable);
  // A line break would end its key's line early, and the rest would be read as further keys of the
  // entry.
  if (path.find_first_of("\r\n") != std::string::npos || entry.argument.find_first_of("\r\n") != std::string::npos ||
      entry.name.find_first_of("\r\n") != std::string::npos) {
    return fail("启动项不能含换行: " + path);
  }
  // Inside a quoted Exec argument '"', '`', '$' and '\' take a backslash;
  // the value as a whole then doubles every backslash and every "%".
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string exec;
  // A path a$b leaves the first pass as "a\$b" and this one as "a\\$b"; a reader undoes the two
  // layers in reverse order.
  for (char c : quoted + " " + entry.argument) {
    if (c == '\\') exec += "\\\\";
    else if (c == '%') exec += "%%";
    else exec += c;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + entry.name + "\n"
         "Exec=" + exec + "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string windowsRunValue(const LoginStart& entry) {
  return "\"" + pathToUTF8(entry.executable) + "\" " + entry.argument;
}

}  // namespace qv
