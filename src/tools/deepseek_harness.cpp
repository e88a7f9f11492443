// DeepSeek Harness: its desktop app reads an array patch and a credentials
// file from its data folder.
#include "configurator/catalogue.h"
#include "configurator/effective_config.h"
#include "configurator/status_rules.h"
#include "tools/tool.h"

namespace qv {

namespace fs = std::filesystem;

const Tool& deepSeekHarnessTool() {
  static const Tool tool{
      .ID = "deepseek_harness",
      .Name = "DeepSeek Harness",
      .Category = "终端编程",
      .Description = "写入 ~/.dsh/profiles/desktop/cordis.patch.yml，自动配置QorvaneAPI地址与密钥。",
      .logo = "deepseek",
      .ResolvePath =
          [](const Platform& platform, const fs::path&) {
            return deepSeekHarnessHome(platform) / "profiles" / "desktop" / "cordis.patch.yml";
          },
      .CLICommands = {"dsh"},
      .AppFolders = {".dsh", "DSH Desktop", "DSH NEXT", "DeepSeek Harness"},
      .RegistryKeywords = {"DeepSeek Harness", "dsh-desktop"},
      .processes = ToolProcesses{.names = {"DSH Desktop", "DSH NEXT", "DeepSeek Harness", "dsh-desktop"},
                                 .launchKeywords = {"DSH Desktop", "DSH NEXT", "DeepSeek Harness", "dsh-desktop"}},
      .write = configureDeepSeekHarness,
      .url = WriterURL::BaseWithV1,
      .ownedFiles =
          {
              // Its credentials stay in its data folder, also when the patch file was moved.
              {".credentials.yaml", OwnedFormat::Yaml,
               [](const Platform& platform, const fs::path&) {
                 return std::vector<fs::path>{deepSeekHarnessHome(platform) / ".credentials.yaml"};
               },
               false, true, {"version", "refs/QVAPI_API_KEY"}},
              {"cordis.patch.yml", OwnedFormat::Yaml, theConfigFile(), false, false,
               {"[id=llm-pi-ai]/id", "[id=llm-pi-ai]/name", "[id=llm-pi-ai]/config/providers/qvapi",
                "[id=agent-default-model]/id", "[id=agent-default-model]/name",
                "[id=agent-default-model]/config/provider", "[id=agent-default-model]/config/model"}},
          },
      .readBack = readDeepSeekHarnessConfig,
      .inspect = inspectDeepSeekHarness,
  };
  return tool;
}

}  // namespace qv
