// The operating system and processor the program was built for, in the
// words Go uses ("windows"/"linux"/"darwin", "amd64"/"arm64"/"386"), as the
// diagnostic report names them.
#pragma once

namespace qv {

inline constexpr const char* kBuildOS =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "darwin";
#else
    "linux";
#endif

inline constexpr const char* kBuildArch =
#if defined(__x86_64__) || defined(_M_X64)
    "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "arm64";
#elif defined(__i386__) || defined(_M_IX86)
    "386";
#else
    "unknown";
#endif

}  // namespace qv
