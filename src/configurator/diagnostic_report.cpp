// A plain-text summary of every tool's state, for the user to send to support.
#include <ctime>

#include "configurator/engine.h"
#include "configurator/first_state.h"
#include "platform/build_target.h"
#include "platform/local_time.h"
#include "support/utf8_path.h"
#include "net/network_proxy.h"

namespace qv {

namespace {

std::string localTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local = localTime(now);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

const char* boolText(bool v) { return v ? "true" : "false"; }

}  // namespace

std::string maskKey(const std::string& key) {
  if (key.empty()) return "";
  if (key.size() <= 12) return "••••";
  return key.substr(0, 7) + "••••" + key.substr(key.size() - 4);
}

// Whether the tool's first state is kept, and where: the record in the
// data folder and the ".original" copies beside the files that existed.
std::string Engine::firstStateLine(const std::string& id) const {
  auto kept = keptState(platform_, id);
  if (!kept) return "未保留（尚未由本程序配置）";
  std::string copies;
  for (const auto& file : kept->files) {
    if (!file.existed) continue;
    copies += (copies.empty() ? "" : ", ") + shortenHomePath(pathToUTF8(originalCopyPath(file.path)));
  }
  return "已保留（记录 " + shortenHomePath(pathToUTF8(originalsFile(platform_))) + "；" +
         (copies.empty() ? std::string("配置前这些文件都不存在") : "副本 " + copies) + "）";
}

std::string Engine::BuildDiagnosticReport(const std::string& key, const std::string& baseURL) const {
  const auto statuses = ScanAll(key, baseURL);
  std::string out = "=== QorvaneAI小助理 诊断报告 (" + localTimestamp() + ") ===\n";
  out += std::string("系统环境: ") + kBuildOS + "/" + kBuildArch + "\n";
  out += "目标站点: " + baseURL + "\n";
  out += "当前令牌: " + maskKey(key) + "\n\n";
  for (const auto& s : statuses) {
    out += "- [" + s.Name + "] (" + s.ID + ") | 已安装:" + boolText(s.Detected) + "\n";
    out += "  路径: " + s.ConfigPath + " (存在:" + boolText(s.Exists) + ")\n";
    out += "  自检: " + s.CheckStatus + " - " + s.CheckMessage + "\n";
    out += "  原始状态: " + firstStateLine(s.ID) + "\n";
  }
  // Requests to the relay take this proxy ("the browser works, the program
  // does not" is most often a proxy question).
  out += "网络代理: " + describeProxyChoice(proxyForURL(baseURL.empty() ? "https://" : baseURL)) + "\n";
  return out;
}

}  // namespace qv
