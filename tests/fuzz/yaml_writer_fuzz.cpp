// The YAML writer's read-merge-write round trip, as the DeepSeek Harness
// writer does it: whatever the user's file holds, our output reads back,
// and it holds the user's entries beside ours (writing the read-back tree
// again gives the same text).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "configurator/formats/yaml_tree.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = qv::parseYAML(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  qv::YamlNode doc = std::move(*parsed);
  qv::YamlNode ours = qv::YamlNode::mapping();
  ours["id"] = qv::YamlNode::text("llm-pi-ai");
  ours["name"] = qv::YamlNode::text("@deepseek-ai/dsh-llm-pi-ai");
  ours["config"] = qv::YamlNode::mapping();
  if (doc.isSequence()) {
    doc.items.push_back(ours);
  } else if (doc.isMapping()) {
    doc["refs"] = qv::YamlNode::mapping();
    doc["refs"]["QVAPI_API_KEY"] = qv::YamlNode::text("sk-fuzz");
  } else {
    doc = qv::YamlNode::sequence({ours});
  }

  const std::string written = qv::writeYAML(doc);
  auto back = qv::parseYAML(written);
  require(back.has_value());
  require(qv::writeYAML(*back) == written);
  return 0;
}
