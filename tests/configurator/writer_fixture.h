// What the tool writer tests share: a temporary home, a platform, the
// relay's inputs and a way to list the files a writer left in a folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "configurator/writers/writers.h"
#include "testing/fake_platform.h"
#include "support/json.h"
#include "testing/temp_home.h"

namespace qv::testing {

inline const std::vector<std::string> kDefaultModels = {"deepseek-chat", "claude-sonnet-4-5", "gpt-5.4"};

class WriterTest : public ::testing::Test {
 protected:
  // The writer's input for `path` with the relay URL given to OpenAI-style
  // tools, the key "sk-new" and the default models.
  WriterInput input(const std::filesystem::path& path, std::vector<std::string> models = kDefaultModels,
                    std::string url = "https://relay.example.com/v1") {
    return WriterInput{platform_, path.string(), std::move(url), "sk-new", "", std::move(models)};
  }

  static std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::size_t brokenCopies(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".broken-";
    auto names = filesIn(file.parent_path());
    return std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(prefix); });
  }

  TempHome home_;
  FakePlatform platform_;
};

}  // namespace qv::testing
