// The page's files (frontend/dist), stored in the executable at build time.
// Both the window and the serve transport answer page requests from here;
// nothing is read from disk at run time.
#pragma once

#include <string_view>

namespace qv {

struct EmbeddedFile {
  std::string_view path;      // relative to the page's root: "index.html", "assets/index-....js"
  std::string_view mimeType;  // the Content-Type to send, e.g. "text/html; charset=utf-8"
  std::string_view bytes;     // the file's content; lives for the whole run
};

// The stored file for a request path: a leading "/" and any query or
// fragment are ignored, and "" or "/" mean "index.html". Returns nullptr
// when no such file is stored. Safe from any thread.
const EmbeddedFile* findEmbeddedFile(std::string_view path);

}  // namespace qv
