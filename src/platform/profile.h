#pragma once
// Reads values from ini files the way the Windows profile-string service does,
// so that settings files written for the original program read the same:
// - section and key names are compared without regard to case;
// - the first section of a name is the one searched, and in it the first key
//   of a name wins;
// - blanks around key names and values are ignored, a value enclosed in a
//   matching pair of double or single quotes loses them;
// - lines without "=" are no keys; ";" comments need no special handling
//   since their "key" can never be asked for;
// - the answer is cut to the buffer size less one (the terminator);
// - a missing file, section or key gives the default, with its trailing
//   blanks removed; a key with an empty value gives the empty string.
#include <string>
#include <string_view>

namespace platform {

inline constexpr size_t kProfileBufferSize = 1024;

// Looks the key up in the text of an ini file.
std::string ProfileStringFromText(std::string_view iniText, std::string_view section, std::string_view key,
                                  std::string_view def, size_t bufferSize = kProfileBufferSize);

// Reads the file at `path` (read anew on every call) and looks the key up.
std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view def, size_t bufferSize = kProfileBufferSize);

}  // namespace platform
