// Windows paths beyond the old 260-character limit. The executable declares
// itself long-path aware in its manifest, which is enough only where the
// user's system has long paths switched on; the "\\?\" form of a full path
// works everywhere, so the platform's own file calls use it for long paths.
#pragma once

#include <string>
#include <string_view>

namespace qv::os {

// Paths shorter than this are passed on as they are (CreateDirectoryW's
// limit: 260 less room for an 8.3 file name).
inline constexpr std::size_t kLongPathThreshold = 248;

// The form of a full Windows path (wide characters) that the wide file
// functions accept at any length: "C:\a\b" becomes "\\?\C:\a\b" and
// "\\server\share\a" becomes "\\?\UNC\server\share\a", with "/" turned into
// "\" and "." and ".." resolved, as the "\\?\" form is taken literally.
// Short paths, relative paths and paths already in a "\\?\" or "\\.\" form
// are returned unchanged.
std::wstring longPathForm(std::wstring_view path);

}  // namespace qv::os
