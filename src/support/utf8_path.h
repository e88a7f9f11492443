// Paths and UTF-8 text. The program's strings are UTF-8; on Windows a path is
// UTF-16 inside, and std::filesystem::path(std::string) reads the bytes in
// the local code page, so a Chinese folder name built that way becomes a
// different path. Every place where a string becomes a path (environment
// variables, stored custom paths, registry values) goes through these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// The path named by UTF-8 text. Invalid UTF-8 yields a path that names no
// existing file rather than a wrong one.
std::filesystem::path pathFromUTF8(std::string_view text);

// The path as UTF-8 text.
std::string pathToUTF8(const std::filesystem::path& path);

}  // namespace qv
