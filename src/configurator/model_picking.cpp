// Choosing model ids for the tools' model slots.
#include <array>
#include <string>
#include <vector>

#include "configurator/safe_files.h"
#include "support/utf8.h"

namespace qv {

namespace {

char32_t lowerCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return 0x69;
    if (c == 0x178) return 0xFF;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) && c % 2 == 0) return c + 1;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
  return c;
}

// Lower case by the simple one-to-one mapping, for the scripts that model
// names are written in; bytes that are not valid UTF-8 stay as they are.
std::string lowerSimple(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t start = i;
    if (auto c = nextCodePoint(s, i)) appendUTF8(out, lowerCodePoint(*c));
    else out += s[start];
  }
  return out;
}

}  // namespace

std::string pickModelByKeyword(const std::vector<std::string>& models, const std::vector<std::string>& keywords) {
  std::vector<std::string> lowered;
  lowered.reserve(models.size());
  for (const auto& m : models) lowered.push_back(lowerSimple(m));
  for (const auto& keyword : keywords) {
    const auto k = lowerSimple(keyword);
    for (std::size_t i = 0; i < models.size(); ++i) {
      if (lowered[i].find(k) != std::string::npos) return models[i];
    }
  }
  return models.empty() ? std::string() : models.front();
}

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
