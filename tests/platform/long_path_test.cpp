// The "\\?\" form that lets the Windows file calls reach paths beyond 260
// characters.
#include <gtest/gtest.h>

#include "platform/long_path.h"

namespace qv::os {
namespace {

TEST(LongPathForm, Cases) {
  const std::wstring deep = std::wstring(L"\\") + std::wstring(120, L'a') + L"\\" + std::wstring(140, L'b');
  struct Case {
    const char* name;
    std::wstring in;
    std::wstring want;
  };
  const Case cases[] = {
      {"short paths stay", L"C:\\Users\\张三\\.claude\\settings.json", L"C:\\Users\\张三\\.claude\\settings.json"},
      {"a long drive path", L"C:" + deep + L"\\settings.json", L"\\\\?\\C:" + deep + L"\\settings.json"},
      {"slashes turn into backslashes", L"D:/x" + deep, L"\\\\?\\D:\\x" + deep},
      {"dot and dot-dot are resolved", L"C:\\x\\.\\y\\..\\z" + deep + L"\\.\\f", L"\\\\?\\C:\\x\\z" + deep + L"\\f"},
      {"doubled separators fold", L"C:\\x\\\\y" + deep, L"\\\\?\\C:\\x\\y" + deep},
      {"a share", L"\\\\server\\share" + deep, L"\\\\?\\UNC\\server\\share" + deep},
      {"already in long form", L"\\\\?\\C:" + deep, L"\\\\?\\C:" + deep},
      {"a device path", L"\\\\.\\pipe" + deep, L"\\\\.\\pipe" + deep},
      {"relative paths stay", L"rel" + deep, L"rel" + deep},
  };
  for (const auto& c : cases) EXPECT_EQ(longPathForm(c.in), c.want) << c.name;
  EXPECT_GE((L"C:" + deep).size(), kLongPathThreshold);
}

}  // namespace
}  // namespace qv::os
