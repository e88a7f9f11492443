// The update check against a real loopback server: version rules and the
// merge of the document over the defaults.
#include <gtest/gtest.h>

#include <functional>

#include "testing/fake_server.h"
#include "support/json.h"
#include "updater/update_check.h"
#include "updater/version.h"

namespace qv {
namespace {

using testing::FakeServer;

// One document and the check to run on its result. The std::function lets the table mix the shared
// versions() check with lambdas written for a single case.
struct CheckCase {
  const char* name;
  std::string document;
  std::function<void(const UpdateCheckResult&)> expect;
};

// What the version rules decide, in one line per case.
std::function<void(const UpdateCheckResult&)> versions(std::string latest, std::string minimum, bool hasUpdate,
                                                       bool forceUpdate) {
  // Copies the arguments, because the returned check runs long after versions() has returned.
  return [=](const UpdateCheckResult& r) {
    EXPECT_EQ(r.LatestVersion, latest);
    EXPECT_EQ(r.MinSupported, minimum);
    EXPECT_EQ(r.HasUpdate, hasUpdate);
    EXPECT_EQ(r.ForceUpdate, forceUpdate);
  };
}

// The running version is 1.0.0 throughout. A force flag or a higher minimum counts only when the
// latest version is newer: latest 1.0.1 with minimum 1.0.5 forces, while latest 1.0.0 with minimum
// 1.1.0 offers nothing and so forces nothing. A missing latest is taken as the running version.
TEST(CheckForUpdate, VersionAndMergeRules) {
  // The lambdas in the table hold references to these two, so both must outlive the loop that runs
  // the cases.
  const auto defaults = DefaultSupportConfig();
  const auto banner = DefaultPromoConfig();
  const CheckCase cases[] = {
      {"patch release", R"({"version":{"latest":"1.0.1"}})", versions("1.0.1", "", true, false)},
      {"forced by flag", R"({"version":{"latest":"1.0.1","force":true}})", versions("1.0.1", "", true, true)},
      {"forced by minimum", R"({"version":{"latest":"1.0.1","min_supported":"1.0.5"}})",
       versions("1.0.1", "1.0.5", true, true)},
      {"minimum already met", R"({"version":{"latest":"1.0.1","min_supported":" 1.0.0 "}})",
       versions("1.0.1", "1.0.0", true, false)},
      {"v prefix is the same version", R"({"version":{"latest":"v1.0.0","force":true}})",
       versions("v1.0.0", "", false, false)},
      {"pre-release suffix ignored", R"({"version":{"latest":"1.0.0-beta"}})",
       versions("1.0.0-beta", "", false, false)},
      {"missing trailing zero", R"({"version":{"latest":"1.0"}})", versions("1.0", "", false, false)},
      {"two-digit minor", R"({"version":{"latest":"1.10.0"}})", versions("1.10.0", "", true, false)},
      {"blank before v is trimmed first", R"({"version":{"latest":" v1.0.1"}})",
       versions("v1.0.1", "", true, false)},
      {"minimum without latest", R"({"version":{"min_supported":"1.1.0","force":true}})",
       versions("1.0.0", "1.1.0", false, false)},
      {"minimum with current latest", R"({"version":{"latest":"1.0.0","min_supported":"1.1.0"}})",
       versions("1.0.0", "1.1.0", false, false)},
      {"older latest never forces", R"({"version":{"latest":"0.9.0","force":true}})",
       versions("0.9.0", "", false, false)},
      {"release texts trimmed",
       R"({"version":{"latest":"1.2.0","download_url":" https://dl/x.exe ","sha256":"\tABC ","changelog":" 修复 ","mac_download_url":"https://dl/mac","mac_sha256":"m"}})",
       [](const UpdateCheckResult& r) {
         // The document also carries a mac address and digest; the result must take the general
         // pair, in line with the platform checked below.
         EXPECT_EQ(r.DownloadURL, "https://dl/x.exe");
         EXPECT_EQ(r.SHA256, "ABC");
         EXPECT_EQ(r.Changelog, "修复");
       }},
      {"banner off with blank texts", R"({"promo":{"enabled":false,"title":"  ","button_text":""}})",
       [&](const UpdateCheckResult& r) {
         // The blank title and empty button text fall back to the built-in ones, so the switch is
         // the only difference left.
         PromoConfig off = banner;
         off.Enabled = false;
         EXPECT_EQ(r.Promo, off);
       }},
      {"banner without enabled is off", R"({"promo":{"title":" 新活动 "}})",
       [&](const UpdateCheckResult& r) {
         // The built-in banner is enabled, but once the document has a promo object the switch
         // comes from there, and leaving it out means off. Missing texts are still filled from the
         // defaults.
         EXPECT_FALSE(r.Promo.Enabled);
         // Blanks around banner and support texts are kept, unlike the release texts, which are
         // trimmed.
         EXPECT_EQ(r.Promo.Title, " 新活动 ");
         EXPECT_EQ(r.Promo.Description, banner.Description);
         EXPECT_EQ(r.Promo.TargetTab, banner.TargetTab);
       }},
      {"banner null keeps the built-in one", R"({"promo":null})",
       [&](const UpdateCheckResult& r) { EXPECT_EQ(r.Promo, banner); }},
      {"no banner keeps the built-in one", R"({})", [&](const UpdateCheckResult& r) {
         EXPECT_EQ(r.Promo, banner);
         EXPECT_EQ(r.Support, defaults);
         EXPECT_EQ(r.LatestVersion, "1.0.0");
       }},
      {"support blanks and lists",
       R"({"support":{"headline":"  ","subtitle":" 新副标题 ","qq_group_bullets":[],"qq_personal_bullets":[""],"wechat_id":"wx-new"}})",
       [&](const UpdateCheckResult& r) {
         // A blank headline and an empty list count as not given and keep the defaults. A list
         // holding one empty string is not empty, so it replaces the built-in list as it stands.
         SupportConfig want = defaults;
         want.Subtitle = " 新副标题 ";
         want.QQPersonalBullets = {""};
         want.WechatID = "wx-new";
         EXPECT_EQ(r.Support, want);
       }},
  };

  FakeServer server;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    server.reply("GET", "/case" + std::to_string(i) + ".json", 200, cases[i].document);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto r = CheckForUpdate(server.origin() + "/case" + std::to_string(i) + ".json");
    // Holds for the empty object too: a document that can be read counts as loaded even if it sets
    // nothing.
    EXPECT_TRUE(r.ConfigLoaded);
    EXPECT_EQ(r.ErrorMessage, "");
    EXPECT_EQ(r.CurrentVersion, "1.0.0");
    EXPECT_EQ(r.Platform, "windows");
    EXPECT_TRUE(r.SupportsAutoUpdate);
    cases[i].expect(r);
  }
}

// A failed fetch still yields a complete result: the running version as the latest, no update, and
// the built-in support and banner, with the error text beside them.
TEST(CheckForUpdate, UnreadableDocumentGivesTheDefaults) {
  std::string origin;
  {
    FakeServer server;
    origin = server.origin();
  }
  {
    auto r = CheckForUpdate(origin + "/assistant-config.json");
    EXPECT_FALSE(r.ConfigLoaded);
    EXPECT_FALSE(r.ErrorMessage.empty());
    EXPECT_EQ(r.LatestVersion, "1.0.0");
    EXPECT_FALSE(r.HasUpdate);
    EXPECT_FALSE(r.ForceUpdate);
    EXPECT_EQ(r.Support, DefaultSupportConfig());
    EXPECT_EQ(r.Promo, DefaultPromoConfig());
    EXPECT_TRUE(r.Promo.Enabled);

    // "sha256" is left out when empty; "error_message" is present here.
    auto json = parseJSON(encode(r));
    // Stops the test on failure, since the parsed value is dereferenced below.
    ASSERT_TRUE(json);
    EXPECT_FALSE(json->contains("sha256"));
    EXPECT_EQ((*json)["error_message"], r.ErrorMessage);
  }
}

// A leading v or V is dropped, the text is cut at the first "-" or "+", then split at the dots
// with blanks trimmed from each piece. A piece that is no number, or is too large for 64 bits,
// becomes 0 without spoiling its neighbours. The list is never empty: "" gives {0}.
TEST(ParseVersionParts, Pieces) {
  struct Case {
    const char* text;
    std::vector<std::int64_t> parts;
  };
  const Case cases[] = {
      {"", {0}},
      {"v", {0}},
      {"V2.3", {2, 3}},
      {" v1.0.1", {0, 0, 1}},  // the "v" counts only at the very start
      {"1..2", {1, 0, 2}},
      {"1.x.3", {1, 0, 3}},
      {" 1 . 2 ", {1, 2}},
      {"1.2.3+build.5", {1, 2, 3}},
      {"2.0-rc.1", {2, 0}},
      {"99999999999999999999.1", {0, 1}},
      {"007.08", {7, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseVersionParts(c.text), c.parts) << '"' << c.text << '"';
}

TEST(CompareSemver, Order) {
  struct Case {
    const char* a;
    const char* b;
    // Compared exactly, so the function must return -1, 0 or 1 and not just a value of the right
    // sign.
    int want;
  };
  const Case cases[] = {
      {"1.10.0", "1.9.9", 1}, {"1.9.9", "1.10.0", -1}, {"1.0", "1.0.0", 0},       {"v1.0.0", "1.0.0", 0},
      {"1.0.0-beta", "1.0.0", 0}, {"1.0.0", "1.0.0.1", -1}, {"2", "1.99.99", 1}, {"1.0.0", " v1.0.1", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(compareSemver(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace qv
