/*
 * Fetches the remote configuration document, decodes it into a RemoteConfig and holds the texts
 * built into the program. FetchRemoteConfig settles the address, lets httpGet feed the body into
 * one string up to a limit and decodes it only after the outcome has passed its checks. The
 * built-in support texts can serve as the base that mergeSupportConfig overlays with what the
 * document fills in. The address override is a plain static shared by the process, with no lock.
 */
#include "updater/remote_config.h"

#include <type_traits>

#include "app/settings.h"
#include "support/strings.h"
#include "support/utf8.h"
#include "updater/http_get.h"

namespace qv {

namespace {

std::string staticImageURL(const char* path) { return std::string("https://") + settings::kQRImageHost + path; }

std::int64_t unixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Each member is set here: a merge onto these values falls back on them, and a member left out
// would stay blank.
SupportConfig DefaultSupportConfig() {
  SupportConfig c;
  c.Headline = "有事直接扫码";
  c.Subtitle = "群里发截图最快；不想进群就加个人 QQ，一对一给你看。装不上、报错、扣费有疑问都能问。";
  c.QQGroupTitle = "官方售后 QQ 群";
  c.QQGroupTag = "售后群";
  c.QQGroupDesc = "进群看公告，配置报错截图发进来，群友和客服都在。";
  c.QQGroupBullets = {"模型上下架、故障通知，先发群里", "客户端更新、新版本，群里先说",
                      "群文件有各客户端的配置步骤与排障说明"};
  c.QQGroupNote = "二维码可在远程配置文件中随时替换，无需重装客户端。";
  c.QQGroupQRURL = staticImageURL("/static/qq-group-qr.png");
  c.QQGroupNumber = settings::kQQGroupNumber;
  c.QQPersonalTitle = "加我，一对一";
  c.QQPersonalTag = "个人 QQ";
  c.QQPersonalDesc = "不想进群就加这个，备注「小助理」，工作日一般十分钟内回复。";
  c.QQPersonalBullets = {"群里不方便说的，私聊我", "订单、兑换码、扣费对不上，发我这",
                         "报错截图 + 客户端名字，一看就明白"};
  c.QQPersonalNote = "只说一句「用不了」我判断不了是网络、额度还是配置没写进去。";
  c.QQPersonalQRURL = staticImageURL("/static/qq-personal-qr.png");
  c.QQPersonalNumber = settings::kQQPersonalNumber;
  c.WechatID = settings::kWeChatID;
  c.OnlineHours = "每日 09:00–23:00";
  return c;
}

PromoConfig DefaultPromoConfig() {
  PromoConfig p;
  // PromoConfig starts out disabled, so the built-in banner must switch itself on.
  p.Enabled = true;
  p.Title = "🎁 好评福利 · 确认收货并五星好评，系统自动下发「2,000 万 DeepSeek V4.1 Token」兑换码！";
  p.Description =
      "无需联系客服，好评后系统自动派发；拿到激活码后在本软件「充值/兑换」页粘贴即可直接叠加进原账号，永久有效不过期。";
  p.ButtonText = "去兑换激活码 →";
  p.TargetTab = "redeem";
  return p;
}

namespace {
std::string& urlOverride() {
  static std::string url;
  return url;
}
}  // namespace

void overrideRemoteConfigURL(std::string url) { urlOverride() = std::move(url); }

std::string remoteConfigURL() {
  if (!urlOverride().empty()) return urlOverride();
  return std::string("https://") + settings::kRemoteConfigHost + "/assistant-config.json";
}

Result<RemoteConfig> FetchRemoteConfig(const std::string& rawURL) {
  std::string url = trimSpace(rawURL);
  if (url.empty()) url = remoteConfigURL();
  if (url.find(settings::kPlaceholderHostMarker) != std::string::npos) return fail("尚未配置正式远程配置域名");
  // An address that already has a query gets "&_t=", so "a.json?v=2" becomes
  // "a.json?v=2&_t=1700000000".
  url += (url.find('?') == std::string::npos ? "?_t=" : "&_t=") + std::to_string(unixSeconds());

  std::string body;
  HttpGetRequest request{
      .url = url,
      .headers = {"Accept: application/json", "Cache-Control: no-cache"},
      .timeLimit = kRemoteConfigTimeLimit,
  };
  HttpGetSink sink{
      .onAnswer = [](long status, std::int64_t) { return status < 400; },
      .onBody =
          [&body](std::string_view piece) {
            // body is below the limit whenever this runs, so the subtraction cannot wrap: at
            // 2,097,000 bytes only 152 more are taken. A stop at the limit sets no error, so what
            // was read goes on to decode.
            body.append(piece.substr(0, kRemoteConfigReadLimit - body.size()));
            return body.size() < kRemoteConfigReadLimit;
          },
  };
  HttpGetOutcome got = httpGet(request, sink);
  if (!got.answered) return fail(got.error.empty() ? "no answer from " + url : got.error);
  // The sink stopped the exchange for such a status, which leaves error empty, so the status has
  // to be checked by itself.
  if (got.status >= 400) return fail("远程配置请求失败 (HTTP " + std::to_string(got.status) + ")");
  if (!got.error.empty()) return fail(got.error);

  RemoteConfig config;
  if (auto parsed = decode(body, config); !parsed) return fail("解析远程配置失败: " + excerptUTF8(parsed.error(), 1024));
  return config;
}

// Walks the tuple from jsonFields, so a member added there is merged without a change here, while
// one missing from it keeps the default.
SupportConfig mergeSupportConfig(const SupportConfig& defaults, const SupportConfig& remote) {
  SupportConfig merged = defaults;
  std::apply(
      [&](const auto&... f) {
        (([&] {
           const auto& value = remote.*(f.member);
           using T = std::decay_t<decltype(value)>;
           if constexpr (std::is_same_v<T, std::string>) {
             if (!trimSpace(value).empty()) merged.*(f.member) = value;
           } else {
             if (!value.empty()) merged.*(f.member) = value;
           }
         }()),
         ...);
      },
      SupportConfig::jsonFields());
  return merged;
}

}  // namespace qv
