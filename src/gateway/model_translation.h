// Claude Desktop asks for fixed Claude model names; the relay key serves
// other models. The gateway rewrites the "model" member of JSON bodies
// through the configured model map.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The body to forward in place of `body`, or nullopt to forward it byte for
// byte. Only a non-empty body whose Content-Type contains "application/json"
// (exact letter case) is looked at; it must be a JSON object whose "model"
// is a text. That text, trimmed and lower-cased, is compared with each map
// name, lower-cased, in the map's order; the first name that equals it and
// whose value is not blank sets "model" to that value as stored. The whole
// object is then written again as compact JSON with sorted members.
std::optional<std::string> translateModel(std::string_view body, std::string_view contentType,
                                          const std::map<std::string, std::string>& modelMap);

}  // namespace qv
