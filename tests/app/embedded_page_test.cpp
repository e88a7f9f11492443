#include "app/embedded_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace qv {
namespace {

TEST(EmbeddedPage, RootAndRequestFormsFindTheIndex) {
  for (std::string_view path : {"", "/", "index.html", "/index.html", "/?token=abc", "/index.html#top"}) {
    const EmbeddedFile* file = findEmbeddedFile(path);
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(file->path, "index.html");
    EXPECT_EQ(file->mimeType, "text/html; charset=utf-8");
    EXPECT_NE(file->bytes.find("QorvaneAPI小助理"), std::string_view::npos);
  }
}

TEST(EmbeddedPage, UnknownPathsAreNotFound) {
  for (std::string_view path : {"/missing.js", "/assets/", "/../index.html", "/api/GetSession"}) {
    EXPECT_EQ(findEmbeddedFile(path), nullptr) << path;
  }
}

// Every script, stylesheet and image that the index names is stored too,
// with a type a browser accepts for it.
TEST(EmbeddedPage, EveryAssetTheIndexNamesIsStored) {
  const EmbeddedFile* index = findEmbeddedFile("/");
  ASSERT_NE(index, nullptr);
  const std::string html(index->bytes);
  const std::regex reference(R"re((?:src|href)="(/assets/[^"]+)")re");
  int named = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
    ++named;
    const std::string path = (*it)[1];
    const EmbeddedFile* file = findEmbeddedFile(path);
    ASSERT_NE(file, nullptr) << path;
    EXPECT_FALSE(file->bytes.empty()) << path;
    if (path.ends_with(".js")) {
      EXPECT_EQ(file->mimeType, "text/javascript; charset=utf-8");
    }
    if (path.ends_with(".css")) {
      EXPECT_EQ(file->mimeType, "text/css; charset=utf-8");
    }
  }
  // The built page loads its script from assets/; the placeholder has none.
  if (html.find("<script") != std::string::npos) {
    EXPECT_GT(named, 0);
  }
}

}  // namespace
}  // namespace qv
