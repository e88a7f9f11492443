#include "app/embedded_page.h"

#include <span>

// With the page built (QV_BUILD_PAGE), cmake/page.cmake generates the data
// from frontend/dist; without it a one-file placeholder keeps C++-only
// builds working without npm.
#if defined(QV_EMBED_PAGE) && __has_include("app/embedded_page_data.inc")
#include "app/embedded_page_data.inc"
#else
namespace qv::page_data {
inline constexpr EmbeddedFile kEntries[] = {
    {.path = "index.html",
     .mimeType = "text/html; charset=utf-8",
     .bytes = "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
              "<title>QorvaneAPI小助理</title></head><body style=\"font-family:sans-serif;padding:40px\">"
              "<p>此版本构建时未包含页面（QV_BUILD_PAGE=OFF）。</p></body></html>"},
};
}  // namespace qv::page_data
#endif

namespace qv {

const EmbeddedFile* findEmbeddedFile(std::string_view path) {
  if (auto end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  for (const EmbeddedFile& file : std::span(page_data::kEntries)) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

}  // namespace qv
