#pragma once
// Per-user directories of the XDG base-directory convention, for the program
// named "kten". Each honours its environment variable (XDG_DATA_HOME,
// XDG_STATE_HOME, XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_RUNTIME_DIR) when it
// holds an absolute path, and falls back to the conventional place under the
// home directory otherwise. The values are read on every call, so tests can
// point them at temporary directories.
#include <string>
#include <vector>

namespace platform {

inline constexpr const char kProgramName[] = "kten";

std::string HomeDirectory();
std::string XdgDataHome();                 // ~/.local/share
std::string XdgStateHome();                // ~/.local/state
std::string XdgConfigHome();               // ~/.config
std::vector<std::string> XdgConfigDirs();  // /etc/xdg
std::string XdgRuntimeDir();               // $XDG_RUNTIME_DIR, else /tmp/kten-<uid>

// The program's own folders below them ("<base>/kten"). They are not created
// here: callers that write use MakeDirectories first.
std::string ProgramDataDir();
std::string ProgramStateDir();
std::string ProgramConfigDir();
std::string ProgramRuntimeDir();

// Creates a directory and its missing parents with `mode` (less the umask);
// callers creating a user's XDG folders pass 0700, as the convention asks.
// Raises EMwException naming the directory when it cannot be made.
void MakeDirectories(const std::string& path, unsigned mode = 0777);

}  // namespace platform
