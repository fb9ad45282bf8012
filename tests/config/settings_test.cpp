// The settings file reader and the machine settings built on it.
#include <gtest/gtest.h>

#include "platform/profile.h"
#include "platform/xdg.h"
#include "scratch.h"

namespace {

// Each case gives the file text, the key and the default, and names the buffer size passed to the
// reader. Results hold at most size minus one characters; what labels a failing case.
struct ProfileCase {
  const char* what;
  std::string ini;
  const char* key;
  const char* def;
  size_t size;
  std::string expected;
};

TEST(ProfileString, ReadsAsTheWindowsServiceDoes) {
  const std::string big(1500, 'x');
  // Values are trimmed and then lose one pair of matching quotes. Only the first [Settings]
  // section counts. The default is trimmed as well, so "dflt  " gives "dflt". The cut leaves size
  // minus one characters: 1500 x's with size 1024 give 1023, and abcdef with size 4 gives abc.
  const ProfileCase cases[] = {
      {"plain", "[Settings]\nUsersDir=/u\n", "UsersDir", "d", 1024, "/u"},
      {"names ignore case", "[settings]\nusersdir=/u\n", "UsersDir", "d", 1024, "/u"},
      {"blanks around key and value", "[Settings]\n  UsersDir   =   /u x  \r\n", "UsersDir", "d", 1024, "/u x"},
      {"double quotes removed", "[Settings]\nK=\"  spaced  \"\n", "K", "d", 1024, "  spaced  "},
      {"single quotes removed", "[Settings]\nK='v'\n", "K", "d", 1024, "v"},
      {"unmatched quote kept", "[Settings]\nK=\"v\n", "K", "d", 1024, "\"v"},
      {"lone quote kept", "[Settings]\nK=\"\n", "K", "d", 1024, "\""},
      {"first key wins", "[Settings]\nK=1\nK=2\n", "K", "d", 1024, "1"},
      {"first section only", "[Settings]\nA=1\n[Other]\n[SETTINGS]\nK=2\n", "K", "d", 1024, "d"},
      {"key of another section", "[Other]\nK=1\n[Settings]\n", "K", "d", 1024, "d"},
      {"keys before any section", "K=1\n[Settings]\n", "K", "d", 1024, "d"},
      {"empty value is not the default", "[Settings]\nK=\n", "K", "d", 1024, ""},
      {"line without = is no key", "[Settings]\nK\n", "K", "d", 1024, "d"},
      {"comment is no key", "[Settings]\n;K=1\n", "K", "d", 1024, "d"},
      {"value keeps inner =", "[Settings]\nK=a=b\n", "K", "d", 1024, "a=b"},
      {"missing section gives default", "", "K", "dflt  ", 1024, "dflt"},
      {"cut to buffer less one", "[Settings]\nK=" + big + "\n", "K", "d", 1024, std::string(1023, 'x')},
      {"small buffer", "[Settings]\nK=abcdef\n", "K", "d", 4, "abc"},
      {"utf-8 mark ignored", "\xEF\xBB\xBF[Settings]\nK=v\n", "K", "d", 1024, "v"},
      {"text after ] ignored", "[Settings] ; note\nK=v\n", "K", "d", 1024, "v"},
      {"Windows-1252 names ignore case", "[Settings]\n\xC4rger=v\n", "\xE4rger", "d", 1024, "v"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::ProfileStringFromText(c.ini, "Settings", c.key, c.def, c.size), c.expected) << c.what;
}

// HOME is saved and restored because the test points it at a fixed fake path.
TEST(Xdg, HonoursAbsoluteOverridesAndFallsBackToHome) {
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/learner", 1);
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  ::setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("XDG_CONFIG_DIRS", "rel:/opt/etc:/etc/xdg", 1);
  EXPECT_EQ(platform::ProgramDataDir(), "/x/data/kten");
  // The relative XDG_STATE_HOME is ignored, so the path falls back to HOME/.local/state. The unset
  // XDG_CONFIG_HOME likewise falls back to HOME/.config.
  EXPECT_EQ(platform::ProgramStateDir(), "/home/learner/.local/state/kten");
  EXPECT_EQ(platform::ProgramConfigDir(), "/home/learner/.config/kten");
  // The relative entry "rel" is dropped from the list, and the absolute entries keep their order.
  EXPECT_EQ(platform::XdgConfigDirs(), (std::vector<std::string>{"/opt/etc", "/etc/xdg"}));
  ::setenv("XDG_CONFIG_DIRS", "", 1);
  // An empty XDG_CONFIG_DIRS gives the single directory /etc/xdg.
  EXPECT_EQ(platform::XdgConfigDirs(), std::vector<std::string>{"/etc/xdg"});
  ::setenv("HOME", oldHome.c_str(), 1);
}

class Settings : public ScratchTest {
protected:
  // The settings file is the course path with its .exe replaced by .ini.
  std::string Ini() const { return root_ + "/course/demo.ini"; }
};

TEST_F(Settings, FileIsTheCoursePathWithIni) {
  EXPECT_EQ(SettingsFilePath(), root_ + "/course/demo.ini");
  // Backslashes in the course path become slashes, and a path without an extension simply gains
  // .ini.
  platform::SetCoursePath(root_ + "\\course\\noext");
  EXPECT_EQ(SettingsFilePath(), root_ + "/course/noext.ini");
}

TEST_F(Settings, DirectoriesDefaultBesideTheCourse) {
  fs::create_directories(root_ + "/course/users");
  // A users folder that exists beside the course is used. The media folder defaults beside the
  // course without having to exist.
  EXPECT_EQ(UsersDirectory(), root_ + "/course/users");
  EXPECT_EQ(MediaDirectory(), root_ + "/course/media");
  EXPECT_EQ(InstallLocation(TKtInstallLocation::Primary), "");
  EXPECT_EQ(Setting("Anything"), "");
}

TEST_F(Settings, UsersGoToTheDataDirectoryWhenNoneIsSetOrBesideTheCourse) {
  // With no users folder beside the course, the folder is placed in the data directory under
  // courses/<course name>/users and created on first use.
  std::string expected = root_ + "/XDG_DATA_HOME/kten/courses/demo/users";
  EXPECT_FALSE(fs::exists(expected));
  EXPECT_EQ(UsersDirectory(), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  // Learners' files in the user's own data folder are private to the user.
  EXPECT_EQ(fs::status(expected).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  // A configured directory is taken as it stands, existing or not.
  WriteFile(Ini(), "[Settings]\nUsersDir=/nowhere/users\\\n");
  EXPECT_EQ(UsersDirectory(), "/nowhere/users");
}

TEST_F(Settings, ValuesLoseOneTrailingBackslashAndMediaDirEveryDelimiter) {
  WriteFile(Ini(),
            "[Settings]\n"
            "UsersDir=D:\\course\\users\\\\\n"
            "MediaDir=\"/srv/course/media\\\\/\"\n"
            "AutoInstallPrimaryLocation=\"  http://a/b\\  \"\n"
            "AutoInstallSecondaryLocation=http://c\\\n"
            "ManualInstallLocation=\"  x\\\"\n"
            "Extra=\" some value \"\n");
  EXPECT_EQ(UsersDirectory(), "D:/course/users/");  // only one backslash goes
  // After the quotes are removed, MediaDir is /srv/course/media\\/. Every trailing backslash and
  // slash is then stripped.
  EXPECT_EQ(MediaDirectory(), "/srv/course/media");
  EXPECT_EQ(InstallLocation(TKtInstallLocation::Primary), "http://a/b\\");  // trimmed after the backslash rule
  EXPECT_EQ(InstallLocation(TKtInstallLocation::Secondary), "http://c");
  // "  x\" loses its quotes to give "  x\". The backslash rule then gives "  x", and trimming
  // gives "x".
  EXPECT_EQ(InstallLocation(TKtInstallLocation::Manual), "x");
  // The setting name matches without regard to case, and here the value is trimmed after the
  // quotes are removed.
  EXPECT_EQ(Setting("extra"), "some value");
}

TEST_F(Settings, RelativeDirectoriesLieBelowTheCourse) {
  WriteFile(Ini(), "[Settings]\nUsersDir=..\\shared\\users\nMediaDir=media\\main\\\n");
  // Relative values are joined to the course directory, with .. kept as it is and backslashes
  // turned into slashes.
  EXPECT_EQ(UsersDirectory(), root_ + "/course/../shared/users");
  EXPECT_EQ(MediaDirectory(), root_ + "/course/media/main");
}

TEST_F(Settings, MediaDirIsReadOnce) {
  WriteFile(Ini(), "[Settings]\nMediaDir=/first\n");
  EXPECT_EQ(MediaDirectory(), "/first");
  WriteFile(Ini(), "[Settings]\nMediaDir=/second\n");
  EXPECT_EQ(MediaDirectory(), "/first");
  // MediaFile joins the name to the cached media directory and turns its backslashes into slashes.
  EXPECT_EQ(MediaFile("sub\\a.ogg"), "/first/sub/a.ogg");
  // The other settings are read anew.
  WriteFile(Ini(), "[Settings]\nUsersDir=/u1\n");
  EXPECT_EQ(UsersDirectory(), "/u1");
  WriteFile(Ini(), "[Settings]\nUsersDir=/u2\n");
  EXPECT_EQ(UsersDirectory(), "/u2");
}

TEST_F(Settings, MediaFileIfExistsFindsNamesWithoutRegardToCase) {
  WriteFile(root_ + "/course/media/Intro.OGG", "x");
  // The lookup ignores case but answers the name as it is spelled on disk, and it answers the
  // empty string when no file matches.
  EXPECT_EQ(MediaFileIfExists("intro.ogg"), root_ + "/course/media/Intro.OGG");
  EXPECT_EQ(MediaFileIfExists("Intro.OGG"), root_ + "/course/media/Intro.OGG");
  EXPECT_EQ(MediaFileIfExists("missing.ogg"), "");
}

}  // namespace
