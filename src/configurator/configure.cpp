// The one door through which a tool's configuration is written.
#include "configurator/data_folder.h"
#include "configurator/engine.h"
#include "configurator/first_state.h"
#include "support/stop_point.h"
#include "support/strings.h"
#include "files/write_lock.h"
#include "tools/tools.h"

namespace qv {

Result<AppConfigStatus> Engine::ConfigureApp(const ConfigureRequest& request) {
  const Tool* tool = findTool(request.AppID);
  if (tool == nullptr) return fail("不支持的应用: " + request.AppID);
  return ConfigureApp(*tool, request);
}

Result<AppConfigStatus> Engine::ConfigureApp(const Tool& tool, const ConfigureRequest& request) {
  const Tool* def = &tool;

  if (!trimSpace(request.CustomPath).empty()) (void)SetCustomPath(request.AppID, request.CustomPath);  // this process uses the path even where it cannot be stored

  const auto [path, isCustom] = resolveAppPath(*def);
  if (!isAppInstalled(path, isCustom, *def)) {
    return fail("未检测到本机安装 " + def->Name + "，已拦截写入；如已安装到自定义位置请先点「选择文件」");
  }

  const std::string base = normalizeBaseURL(request.BaseURL);
  const std::string key = trimSpace(request.APIKey);
  if (base.empty() || key.empty()) return fail("接口地址和 API Key 不能为空");

  if (def->write == nullptr) return fail("未实现的应用适配器: " + request.AppID);

  {
    // One writer at a time across the program's processes: the first state,
    // the tool's files and the record are read, changed and written whole.
    auto held = lockDataFolder(platform_);
    if (!held) return fail(held.error());
    // Before the first write of each file, what the user had is kept for the undo.
    auto round = keepFirstState(platform_, *def, path);
    if (!round) return fail(round.error());
    // And the record says a write is starting before its first byte lands.
    if (auto started = beginWrite(*held, *round); !started) return fail(started.error());

    WriterInput input{
        .platform = platform_,
        .path = path,
        .url = def->url == WriterURL::BaseWithV1 ? base + "/v1" : base,
        .apiKey = key,
        .modelName = request.ModelName,
        .models = request.Models.empty() ? defaultModelList() : request.Models,
    };
    auto written = def->write(input);
    stopPoint("configure.written");
    // What the writer left is recorded also when it failed half-way, so the
    // undo can still take it out.
    auto recorded = recordConfigure(platform_, *held, *round, written.has_value());
    if (!written) return fail(written.error());
    if (!recorded) return fail(recorded.error());
  }
  return buildStatus(key, base, tool);
}

}  // namespace qv
