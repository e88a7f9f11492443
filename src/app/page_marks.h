// What the page has shown the user once and need not show again, kept by
// the program in "page_marks.json" in the data folder (the web view's own
// storage is lost with its profile, and the window and a browser on `serve`
// have different ones).
//
// One JSON object {"connection_test_note_seen": <bool>} indented by two
// spaces, mode 0600, replaced through a flushed temporary file and a rename
// under the data folder's write lock. A missing or unreadable file means
// nothing was seen yet.
#pragma once

#include <filesystem>

#include "platform/platform.h"
#include "support/json.h"
#include "support/result.h"

namespace qv {

struct PageMarks {
  // The note on what a connection test costs, shown until the first test.
  bool ConnectionTestNoteSeen = false;

  static constexpr auto jsonFields() {
    return std::tuple{field("connection_test_note_seen", &PageMarks::ConnectionTestNoteSeen)};
  }
};

// "<home>/.qorvane-ai-assistant/page_marks.json".
Result<std::filesystem::path> pageMarksPathIn(const Platform& platform);

PageMarks readPageMarks(const std::filesystem::path& path);

// Reads, changes and stores the marks under the write lock.
Status updatePageMarks(const std::filesystem::path& path, void (*change)(PageMarks&));

}  // namespace qv
