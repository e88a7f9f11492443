// The entries that start the gateway at sign-in: quoted so no character in the path changes what runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/login_start.h"
#include "support/utf8_path.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The desktop entry quotes the path so no character in it changes what runs:
// '"', '`', '$' and '\' take a backslash, which the value doubles with every
// '\' and '%'.
TEST(LoginStart, XdgEntryQuotesThePath) {
  struct Case {
    std::string path;
    std::string exec;
  } cases[] = {
      {"/opt/qv/qorvane-assistant", R"(Exec="/opt/qv/qorvane-assistant" gateway)"},
      {"/home/张 三/bin/qv", R"(Exec="/home/张 三/bin/qv" gateway)"},
      {R"(/tmp/a"b`c$d\e%f/qv)", R"(Exec="/tmp/a\\"b\\`c\\$d\\\\e%%f/qv" gateway)"},
  };
  for (const auto& c : cases) {
    auto text = xdgAutostartEntry({.id = "x", .name = "名", .executable = pathFromUTF8(c.path), .argument = "gateway"});
    ASSERT_TRUE(text) << c.path;
    EXPECT_EQ(*text, "[Desktop Entry]\nType=Application\nName=名\n" + c.exec +
                         "\nTerminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n")
        << c.path;
  }
  EXPECT_FALSE(xdgAutostartEntry({.id = "x", .name = "n", .executable = "/tmp/a\nb", .argument = "gateway"}));
}

TEST(LoginStart, RunValueQuotesTheExecutable) {
  EXPECT_EQ(windowsRunValue({.id = "x", .name = "n", .executable = pathFromUTF8("C:/Program Files/QV/qv.exe"),
                             .argument = "gateway"}),
            "\"C:/Program Files/QV/qv.exe\" gateway");
}

}  // namespace
}  // namespace qv
