// The gateway's model mapping on bodies a client may send: ordinary ones are
// rewritten, those it cannot read are forwarded byte for byte.
#include "gateway/model_translation.h"

#include <gtest/gtest.h>

#include "support/json.h"
#include "testing/small_stack.h"

namespace qv::testing {
namespace {

const std::map<std::string, std::string> kMap = {{"claude-sonnet-4-5", "deepseek-chat"}};

TEST(ModelTranslationTest, BodiesItCannotReadAreForwardedUnchanged) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> translated;  // nullopt: forwarded as it came
  };
  const std::vector<Case> cases = {
      {"mapped", R"({"model":" Claude-Sonnet-4-5 ","max_tokens":1})", R"({"max_tokens":1,"model":"deepseek-chat"})"},
      {"unmapped", R"({"model":"other"})", std::nullopt},
      {"nested_100000_levels", R"({"model":"claude-sonnet-4-5","x":)" + nested(100000, "[", "]") + "}", std::nullopt},
      {"at_the_depth_limit", R"({"model":"claude-sonnet-4-5","x":)" + nested(kMaxJSONDepth - 1, "[", "]") + "}",
       R"({"model":"deepseek-chat","x":)" + nested(kMaxJSONDepth - 1, "[", "]") + "}"},
      {"number_beyond_double", R"({"model":"claude-sonnet-4-5","t":1e400})", std::nullopt},
      {"lone_surrogate_kept", R"({"model":"claude-sonnet-4-5","s":"\ud800"})",
       R"({"model":"deepseek-chat","s":"\ud800"})"},
  };
  onSmallStack([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(translateModel(c.body, "application/json", kMap), c.translated);
    }
  });
}

}  // namespace
}  // namespace qv::testing
