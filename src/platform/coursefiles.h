#pragma once
// The course's place in the file system and the path rules for the names
// courses use. Courses were written for a system whose paths use "\" and
// whose file names ignore case; these helpers bridge that to POSIX paths.
#include <string>
#include <string_view>

namespace platform {

// The course path stands where the original program used its own executable's
// path: the settings file is this path with the extension ".ini", the default
// media and users directories lie beside it, and the course's file name names
// the product (default user, usage log). Unless set, it is the path of the
// running program.
void SetCoursePath(const std::string& path);
std::string CoursePath();
// The directory of the course path with a trailing "/".
std::string CourseDirectory();
// The file name of the course path without directory and extension.
std::string CourseBaseName();

// A course path written with "\" or "/" as a POSIX path ("\" becomes "/").
std::string NativePath(std::string_view path);
// `path` with the extension of its file name replaced (or appended when it
// has none); `ext` includes the dot.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// The file name part of a path (after the last "/" or "\").
std::string ExtractFileName(std::string_view path);

bool FileExists(const std::string& path);       // a regular file (or a link to one)
bool DirectoryExists(const std::string& path);  // a directory (or a link to one)

// Looks up `name` in `directory` as Windows would: the exact name first, then
// an entry whose name equals it without regard to case (Windows-1252; among
// several such entries the byte-wise smallest name).
// Returns the full path of the entry found, or empty.
std::string FindFileNoCase(const std::string& directory, const std::string& name);

}  // namespace platform
