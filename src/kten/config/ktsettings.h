#pragma once
// The machine settings: section "Settings" of the ini file beside the course
// (the course path with the extension ".ini"). Directory values may be written
// with "\" and are answered as POSIX paths; relative directories are taken
// relative to the course directory, where the original program was started.
#include <string>


enum class TKtInstallLocation { Primary, Secondary, Manual };

// The settings file: the course path with its extension changed to ".ini".
std::string SettingsFilePath();

// `UsersDir`, one trailing backslash removed. Without the key: the directory
// "users" beside the course; when that does not exist either, a folder of the
// course's own under the program's XDG data directory, created on demand.
std::string UsersDirectory();
// `MediaDir` with every trailing path delimiter removed; default: "media"
// beside the course. Read once: the first answer holds for the process.
std::string MediaDirectory();
// `AutoInstallPrimaryLocation`, `AutoInstallSecondaryLocation`,
// `ManualInstallLocation`: one trailing backslash removed, trimmed; default
// empty. Locations are URLs or commands, so "\" is kept as it stands.
std::string InstallLocation(TKtInstallLocation which);
// Any key of the section (the scene scripts' ini macro): one trailing
// backslash removed, trimmed; default empty.
std::string Setting(const std::string& name);

// Media directory + "/" + name; the name may use "\".
std::string MediaFile(const std::string& name);
// That path when the file exists there (found without regard to case), else empty.
std::string MediaFileIfExists(const std::string& name);

// The raw value as the settings are read: the profile-string answer (1023
// characters at most) with one trailing backslash removed.
std::string ReadSettingRaw(const std::string& key, const std::string& def);

// Forgets the cached media directory (tests only).
void ResetSettingsCacheForTests();

