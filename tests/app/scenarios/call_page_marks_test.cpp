// What the page has shown once, kept by the program: through the real
// executable's command line, not seen until marked, then kept in the data
// folder for every later run.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/run_program.h"
#include "testing/temp_home.h"

namespace qv::testing {
namespace {

TEST(CallPageMarksTest, TheCostNoteIsSeenOnceMarked) {
  TempHome home;
  auto fresh = callAssistant("GetConnectionTestNoteSeen");
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_EQ(fresh.out, "false\n");

  auto marked = callAssistant("MarkConnectionTestNoteSeen");
  ASSERT_EQ(marked.exitCode, 0) << marked.err;
  EXPECT_EQ(home.read(home.dataDir() / "page_marks.json"), "{\n  \"connection_test_note_seen\": true\n}");
  if (kPosixModes) {
    auto perms = std::filesystem::status(home.dataDir() / "page_marks.json").permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  EXPECT_EQ(callAssistant("GetConnectionTestNoteSeen").out, "true\n");
  // Marking again keeps it so.
  ASSERT_EQ(callAssistant("MarkConnectionTestNoteSeen").exitCode, 0);
  EXPECT_EQ(callAssistant("GetConnectionTestNoteSeen").out, "true\n");
}

TEST(CallPageMarksTest, AFileThatCannotBeReadMeansNotSeen) {
  for (const char* content : {"not json", "[]", "{\"connection_test_note_seen\":\"yes\"}"}) {
    SCOPED_TRACE(content);
    TempHome home;
    home.write(".qorvane-ai-assistant/page_marks.json", content);
    auto run = callAssistant("GetConnectionTestNoteSeen");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "false\n");
    // Marking replaces the damaged file with a sound one.
    ASSERT_EQ(callAssistant("MarkConnectionTestNoteSeen").exitCode, 0);
    EXPECT_EQ(callAssistant("GetConnectionTestNoteSeen").out, "true\n");
  }
}

}  // namespace
}  // namespace qv::testing
