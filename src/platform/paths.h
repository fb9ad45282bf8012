#pragma once
// File-name handling of course content on a case-sensitive file system.
// Course scripts name files as Windows does: "\" or "/" between folders, any
// letter case. These helpers find the file that Windows would have found.
#include <string>

namespace platform {

// Replaces every "\" by "/".
std::string NativeSeparators(const std::string& path);

// The existing path that matches `path` component by component, letter case
// ignored (an exact match is preferred; among several case-insensitive matches
// the first in byte order wins). Accepts "\" and "/". Names that are not valid
// UTF-8 are taken as Windows-1252 and also matched against UTF-8 names on disk.
// Answers the path as it exists on disk, or "" when nothing matches.
std::string ResolvePathCaseInsensitive(const std::string& path);

// True when ResolvePathCaseInsensitive finds a regular file (not a directory).
bool FileExistsCaseInsensitive(const std::string& path);

}  // namespace platform
