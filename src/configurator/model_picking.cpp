// Choosing model ids for the tools' model slots.
#include <array>
#include <string>
#include <vector>

#include "configurator/safe_files.h"
#include "support/strings.h"

namespace qv {

// Keyword order outranks list order, because the keywords form the outer loop: for models
// {"my-pro", "Claude-Opus"} and keywords {"opus", "pro"} the result is "Claude-Opus". Matching is
// by lower-cased substring, but the id comes back in its original spelling. With no match the
// first model is used, and an empty list gives an empty string.
std::string pickModelByKeyword(const std::vector<std::string>& models, const std::vector<std::string>& keywords) {
  std::vector<std::string> lowered;
  lowered.reserve(models.size());
  for (const auto& m : models) lowered.push_back(toLowerSimple(m));
  for (const auto& keyword : keywords) {
    const auto k = toLowerSimple(keyword);
    for (std::size_t i = 0; i < models.size(); ++i) {
      if (lowered[i].find(k) != std::string::npos) return models[i];
    }
  }
  return models.empty() ? std::string() : models.front();
}

// Each slot is picked independently, so one model may fill several: a list holding only "gpt-5"
// fills all four.
std::array<std::string, 4> pickClaudeFourSlots(const std::vector<std::string>& models) {
  if (models.empty()) {
    return {"gpt-6.2-sol", "deepseek-v4-pro", "deepseek-v4.1-flash-1017", "deepseek-v4.1-flash-official"};
  }
  return {
      pickModelByKeyword(models, {"claude-opus", "opus", "gpt-6.2-sol", "deepseek-v4-pro", "pro", "gpt-6", "gpt-5"}),
      pickModelByKeyword(models, {"claude-fable", "fable", "deepseek-v4-pro", "opus", "pro", "sonnet"}),
      pickModelByKeyword(models, {"claude-sonnet", "sonnet", "deepseek-v4.1-flash-1017", "claude", "deepseek"}),
      pickModelByKeyword(models, {"claude-haiku", "haiku", "deepseek-v4.1-flash-official", "flash", "mini"}),
  };
}

}  // namespace qv
