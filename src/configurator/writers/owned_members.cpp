#include "configurator/writers/owned_members.h"

#include <algorithm>

#include "configurator/catalogue.h"
#include "configurator/file_glob.h"
#include "support/utf8_path.h"
namespace qv {

namespace fs = std::filesystem;

LocateOwned theConfigFile() {
  return [](const Platform&, const fs::path& config) { return std::vector<fs::path>{config}; };
}

LocateOwned besideConfig(const char* name) {
  return [name](const Platform&, const fs::path& config) { return std::vector<fs::path>{config.parent_path() / name}; };
}

OwnedFile buddyModelsFile() {
  return {"models.json", OwnedFormat::Json, theConfigFile(), false, true,
          {"providers", "models/[vendor=qorvane|melvo]", "availableModels"}};
}

const OwnedFile* findOwnedFile(const std::vector<OwnedFile>& files, const std::string& role) {
  for (const auto& spec : files) {
    if (role == spec.role) return &spec;
  }
  return nullptr;
}

std::vector<LocatedFile> locateOwnedFiles(const std::vector<OwnedFile>& files, const Platform& platform,
                                          const fs::path& configPath) {
  std::vector<LocatedFile> out;
  for (const auto& spec : files) {
    for (auto& path : spec.locate(platform, configPath)) {
      // The configuration path may itself be a Store-edition copy.
      bool seen = std::any_of(out.begin(), out.end(), [&](const LocatedFile& f) { return f.path == path; });
      if (!seen) out.push_back({std::move(path), &spec});
    }
  }
  return out;
}

}  // namespace qv
