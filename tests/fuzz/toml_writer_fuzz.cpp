// The TOML writer's read-merge-write round trip, as the Codex writer does
// it: whatever the user's file holds, our output reads back, and it holds
// the user's entries beside ours (writing the read-back tree again gives
// the same text).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "configurator/formats/toml_writer.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = qv::parseTOML(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  toml::table config = std::move(*parsed);
  config.insert_or_assign("model_provider", "qorvane");
  config.insert_or_assign("model", "gpt-5.4");
  toml::table providers;
  if (const auto* own = config["model_providers"].as_table()) providers = *own;
  providers.insert_or_assign("qorvane", toml::table{{"name", "QorvaneAPI"},
                                                    {"base_url", "https://relay.example.com/v1"},
                                                    {"wire_api", "responses"},
                                                    {"requires_openai_auth", true}});
  config.insert_or_assign("model_providers", std::move(providers));

  const std::string written = qv::writeTOML(config);
  auto back = qv::parseTOML(written);
  require(back.has_value());
  require(qv::writeTOML(*back) == written);
  require((*back)["model_providers"]["qorvane"]["name"].value_or(std::string()) == "QorvaneAPI");
  return 0;
}
