#include "net/network_proxy.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <vector>

#include "net/url.h"
#include "platform/platform.h"
#include "support/strings.h"

namespace qv {

namespace {

// The platform a test put in use for the proxy choice; none: the machine's.
std::atomic<const Platform*> proxyPlatformInUse{nullptr};

const Platform& machinePlatform() {
  static const auto platform = newNativePlatform();
  return *platform;
}

// "host:port" of a proxy address, without scheme, user name or password.
std::string hostAndPort(std::string_view proxy) {
  if (auto sep = proxy.find("://"); sep != std::string_view::npos) proxy.remove_prefix(sep + 3);
  proxy = proxy.substr(0, proxy.find('/'));
  if (auto at = proxy.rfind('@'); at != std::string_view::npos) proxy.remove_prefix(at + 1);
  return std::string(proxy);
}

std::vector<std::string> splitList(std::string_view text, std::string_view separators) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) end = text.size();
    auto item = trimSpace(std::string(text.substr(start, end - start)));
    if (!item.empty()) out.push_back(item);
    start = end + 1;
  }
  return out;
}

// A glob with "*" only, without regard to ASCII letter case.
bool globMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool bypassed(const std::string& host, const std::string& bypass) {
  for (std::string entry : splitList(bypass, "; \t\r\n")) {
    if (entry == "<local>") {
      if (host.find('.') == std::string::npos && host.find(':') == std::string::npos) return true;
      continue;
    }
    if (auto sep = entry.find("://"); sep != std::string::npos) entry = entry.substr(sep + 3);
    // "host:port" entries: the host part decides.
    if (auto colon = entry.rfind(':'); colon != std::string::npos && entry.find(':') == colon) entry.resize(colon);
    if (globMatch(entry, host)) return true;
  }
  return false;
}

// The proxy that Windows' setting names for a scheme, as a URL for the HTTP
// library; empty when it names none.
std::string systemProxyFor(const std::string& scheme, const std::string& server) {
  std::string generic, forScheme, socks;
  for (const auto& entry : splitList(server, "; \t\r\n")) {
    auto eq = entry.find('=');
    if (eq == std::string::npos) {
      if (generic.empty()) generic = entry;
      continue;
    }
    const std::string kind = toLowerASCII(entry.substr(0, eq));
    const std::string value = entry.substr(eq + 1);
    if (value.empty()) continue;
    if (kind == scheme && forScheme.empty()) forScheme = value;
    if (kind == "socks" && socks.empty()) socks = value;
  }
  if (!forScheme.empty()) return "http://" + hostAndPort(forScheme);
  if (!generic.empty()) return "http://" + hostAndPort(generic);
  // Windows' "socks=" entry is a SOCKS 4 proxy; the name is resolved by it.
  if (!socks.empty()) return "socks4a://" + hostAndPort(socks);
  return {};
}

std::optional<std::string> firstSet(const EnvLookup& env, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto v = env(name); v && !trimSpace(*v).empty()) return trimSpace(*v);
  }
  return std::nullopt;
}

// NO_PROXY as the HTTP library reads it: "*", or host names and domain
// suffixes separated by commas.
bool noProxyMatches(const std::string& host, const std::string& list) {
  for (std::string entry : splitList(list, ", \t")) {
    if (entry == "*") return true;
    entry = toLowerASCII(entry);
    if (entry.starts_with('.')) entry.erase(0, 1);
    if (host == entry || host.ends_with("." + entry)) return true;
  }
  return false;
}

}  // namespace

ProxyChoice chooseProxy(const std::string& url, const EnvLookup& env, const SystemProxySettings& system) {
  ProxyChoice choice;
  choice.pacURL = system.pacURL;
  const std::string host = urlHost(url);
  const auto sep = url.find("://");
  const std::string scheme = sep == std::string::npos ? "http" : toLowerASCII(url.substr(0, sep));
  if (isLoopbackName(host)) return choice;

  const auto noProxy = firstSet(env, {"no_proxy", "NO_PROXY"});
  const auto forScheme = scheme == "https" ? firstSet(env, {"https_proxy", "HTTPS_PROXY"})
                                                 : firstSet(env, {"http_proxy", "HTTP_PROXY"});
  const auto all = firstSet(env, {"all_proxy", "ALL_PROXY"});
  const bool anySet = noProxy || forScheme || all || firstSet(env, {"https_proxy", "HTTPS_PROXY"}) ||
                      firstSet(env, {"http_proxy", "HTTP_PROXY"});
  if (anySet) {
    choice.source = ProxyChoice::Source::Environment;
    if (noProxy && noProxyMatches(host, *noProxy)) return choice;
    if (forScheme) choice.proxyURL = *forScheme;
    else if (all) choice.proxyURL = *all;
    choice.shown = choice.proxyURL.empty() ? "" : hostAndPort(choice.proxyURL);
    return choice;
  }

  if (system.server.empty() || bypassed(host, system.bypass)) return choice;
  std::string proxy = systemProxyFor(scheme, system.server);
  if (proxy.empty()) return choice;
  choice.source = ProxyChoice::Source::System;
  choice.shown = hostAndPort(proxy);
  choice.proxyURL = std::move(proxy);
  return choice;
}

ProxyChoice proxyForURL(const std::string& url) {
  const Platform* steered = proxyPlatformInUse.load();
  const Platform& platform = steered != nullptr ? *steered : machinePlatform();
  SystemProxySettings system;
  if (steered != nullptr) {
    system = platform.systemProxy();
  } else {
    // The machine's setting is read at most once per few seconds: the
    // gateway asks for every request it forwards.
    static std::mutex mu;
    static SystemProxySettings cached;
    static std::chrono::steady_clock::time_point readAt;
    std::lock_guard lock(mu);
    const auto now = std::chrono::steady_clock::now();
    if (readAt == std::chrono::steady_clock::time_point{} || now - readAt > std::chrono::seconds(3)) {
      cached = platform.systemProxy();
      readAt = now;
    }
    system = cached;
  }
  EnvLookup env = [&platform](const std::string& name) { return platform.getEnv(name); };
  return chooseProxy(url, env, system);
}

UseProxyPlatform::UseProxyPlatform(const Platform& platform) : before_(proxyPlatformInUse.exchange(&platform)) {}

UseProxyPlatform::~UseProxyPlatform() { proxyPlatformInUse.store(before_); }

std::string describeProxyChoice(const ProxyChoice& choice) {
  std::string text;
  switch (choice.source) {
    case ProxyChoice::Source::Direct: text = "无（直连）"; break;
    case ProxyChoice::Source::Environment:
      text = choice.shown.empty() ? "无（直连，按环境变量）" : choice.shown + "（环境变量）";
      break;
    case ProxyChoice::Source::System: text = choice.shown + "（系统代理设置）"; break;
  }
  if (!choice.pacURL.empty())
    text += "；系统设置了自动配置脚本（PAC），本程序不执行该脚本，如无法联网请在代理软件中开启系统代理或设置 HTTPS_PROXY";
  return text;
}

}  // namespace qv
