// Which writer configures which tool, and which form of the relay's base
// URL it gets.
#pragma once

#include <string>

#include "configurator/writers/writers.h"

namespace qv {

enum class WriterURL {
  Base,        // the origin without "/v1" (Anthropic-style tools, the gateway)
  BaseWithV1,  // the same followed by "/v1" (OpenAI-style tools)
};

struct WriterEntry {
  const char* appID;
  Status (*write)(const WriterInput&);
  WriterURL url;
};

// The writer of a tool id, or nullptr when the tool has none.
const WriterEntry* findWriter(const std::string& appID);

}  // namespace qv
