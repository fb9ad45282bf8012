/*
 * Unit tests of the startup helpers, run without starting the player. RunStartupChecks takes a
 * TKtStartupEnv of directories, flags and two injected callbacks: probeLock tests the users
 * directory and onCdRom picks the wording of a media message. It answers a message or nullopt. The
 * remaining tests cover reading a mount table, build stamps, the single-instance lock and the
 * audio library revision.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>

#include "kten/director/ktstartup.h"

using namespace ktstartup;

namespace {

// Raw CR LF here, while the player tests see the same text JSON-escaped in the dialog log.
const std::string kClosing = "\r\n\r\nPlease correct the error and try again.";

void Touch(const std::string& path) { std::ofstream(path) << "x"; }

class StartupChecks : public ::testing::Test {
protected:
  // Both directories exist but media starts empty, so the checks fail until a media file is added.
  // The default probe creates and then removes a file, and throws when it cannot create one.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    env_.mediaDir = root_ + "/media";
    env_.usersDir = root_ + "/users";
    QDir().mkpath(QString::fromStdString(env_.mediaDir));
    QDir().mkpath(QString::fromStdString(env_.usersDir));
    env_.probeLock = [](const std::string& path) {
      std::ofstream probe(path);
      if (!probe) throw std::runtime_error("cannot create " + path);
      probe.close();
      std::remove(path.c_str());
    };
    env_.onCdRom = [](const std::string&) { return false; };
  }
  QTemporaryDir dir_;
  std::string root_;
  TKtStartupEnv env_;
};

}  // namespace

// Each step changes one thing in the environment and checks the message that follows, in order:
// empty media, a media file, an unopenable media.dir, a missing users directory and a users
// directory where no file can be made.
TEST_F(StartupChecks, EachFailureHasItsMessage) {
  const std::string media = "\"" + root_ + "/media\"";
  const std::string users = "\"" + root_ + "/users\"";
  EXPECT_EQ(RunStartupChecks(env_).value_or(""),
            "Invalid media directory " + media + " (cannot find media files or file media.dir)." + kClosing);

  Touch(env_.mediaDir + "/Lesson.OGG");  // patterns match without regard to case
  EXPECT_EQ(RunStartupChecks(env_), std::nullopt);

  // The first match is media.dir; a dangling link cannot be opened, also not by root.
  QFile::link(QString::fromStdString(root_ + "/nowhere"), QString::fromStdString(env_.mediaDir + "/media.dir"));
  EXPECT_EQ(RunStartupChecks(env_).value_or(""), "No READ access to media directory " + media + "." + kClosing);
  std::remove((env_.mediaDir + "/media.dir").c_str());

  env_.usersDir = root_ + "/nousers";
  EXPECT_EQ(RunStartupChecks(env_).value_or(""),
            "Cannot find users directory \"" + root_ +
                "/nousers\".\r\n\r\nIf the directory does not exist, please create it and verify that all users of "
                "this product have READ/WRITE/DELETE/LIST access to it.");

  // This probe only creates the file and throws when that fails, as it does in /proc.
  env_.usersDir = "/proc";  // exists, but no file can be made there
  env_.probeLock = [](const std::string& path) {
    std::ofstream probe(path);
    if (!probe) throw std::runtime_error("cannot create " + path);
  };
  EXPECT_EQ(RunStartupChecks(env_).value_or(""),
            "No READ/WRITE/DELETE/LIST access to users directory \"/proc\"." + kClosing);
}

TEST_F(StartupChecks, MissingMediaDirectoryOnCdRomAndOff) {
  env_.mediaDir = root_ + "/gone";
  EXPECT_EQ(RunStartupChecks(env_).value_or(""), "Cannot find media directory \"" + root_ + "/gone\"." + kClosing);
  // The same missing directory on a CD-ROM gets a message asking for the disc in place of the
  // common closing text.
  env_.onCdRom = [](const std::string&) { return true; };
  EXPECT_EQ(RunStartupChecks(env_).value_or(""),
            "Cannot find media directory \"" + root_ +
                "/gone\".\r\n\r\nMake sure the correct CD-ROM is in the CD-ROM drive and try again.");
  // Without the requirement the media directory is not looked at.
  env_.requireMediaDir = false;
  EXPECT_EQ(RunStartupChecks(env_), std::nullopt);
}

// The recording probe creates no file. The path it receives starts with usersDir + "/~" and ends
// in .tmp.
TEST_F(StartupChecks, UsersProbeLeavesNoFileBehind) {
  Touch(env_.mediaDir + "/a.wav");
  std::string probed;
  env_.probeLock = [&](const std::string& path) { probed = path; };
  EXPECT_EQ(RunStartupChecks(env_), std::nullopt);
  EXPECT_EQ(probed.rfind(env_.usersDir + "/~", 0), 0u) << probed;
  EXPECT_EQ(probed.substr(probed.size() - 4), ".tmp");
}

// The innermost mount is the longest mount point that prefixes the path by whole components. So
// /media/cdrom does not match /media/cd, \040 in the table stands for a space, and the tmpfs
// mounted inside the CD takes over below it. iso9660 and udf count as CD-ROM, ext4 and tmpfs do
// not.
TEST(Mounts, CdRomIsTheTypeOfTheInnermostMount) {
  QTemporaryDir dir;
  std::string table = dir.path().toStdString() + "/mounts";
  std::ofstream(table) << "/dev/sda1 / ext4 rw 0 0\n"
                          "/dev/sr0 /media/cd iso9660 ro 0 0\n"
                          "/dev/sr1 /media/my\\040disc udf ro 0 0\n"
                          "tmpfs /media/cd/inner tmpfs rw 0 0\n";
  struct Case {
    const char* path;
    const char* type;
    bool cd;
  } cases[] = {
      {"/home/x/media", "ext4", false},   {"/media/cd", "iso9660", true},      {"/media/cd/course/media", "iso9660", true},
      {"/media/cdrom", "ext4", false},    {"/media/my disc/m", "udf", true},   {"/media/cd/inner/m", "tmpfs", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MountType(c.path, table), c.type) << c.path;
    EXPECT_EQ(IsCdRomPath(c.path, table), c.cd) << c.path;
  }
}

TEST(BuildStamp, RoundTripAndUnstampedFiles) {
  QTemporaryDir dir;
  std::string stamped = dir.path().toStdString() + "/stamped";
  std::string plain = dir.path().toStdString() + "/plain";
  std::ofstream(stamped, std::ios::binary) << "ELF body" << MakeBuildStamp(46000.25);
  std::ofstream(plain, std::ios::binary) << "ELF body without any stamp";
  std::string stamp = MakeBuildStamp(1.0);
  EXPECT_EQ(stamp.substr(0, 4), std::string("\x7C\xEF\x03\x7A", 4));
  // A stamp appended after other bytes is found and read back exactly. A file without one and a
  // missing file both give nullopt.
  EXPECT_EQ(ReadBuildStamp(stamped), 46000.25);
  EXPECT_EQ(ReadBuildStamp(plain), std::nullopt);
  EXPECT_EQ(ReadBuildStamp(dir.path().toStdString() + "/missing"), std::nullopt);
  EXPECT_GT(NowAsDays(), 45000.0);  // after 2023
}

TEST(SingleInstance, MutexNameAndLock) {
  EXPECT_EQ(InstanceMutexName("/srv/courses/lesson"), "NORBITEX/LESSON");
  EXPECT_EQ(InstanceMutexName("C:\\x\\Kurs.exe"), "NORBITEX/KURS.EXE");
  QTemporaryDir dir;
  auto first = std::make_unique<TKtInstanceLock>(dir.path().toStdString(), "NORBITEX/LESSON");
  EXPECT_TRUE(first->Acquired());
  {
    TKtInstanceLock second(dir.path().toStdString(), "NORBITEX/LESSON");
    // The same name under the same directory is refused and reported as held elsewhere, while
    // another name is still free.
    EXPECT_FALSE(second.Acquired());
    EXPECT_TRUE(second.HeldElsewhere());
    TKtInstanceLock other(dir.path().toStdString(), "NORBITEX/OTHER");
    EXPECT_TRUE(other.Acquired());
  }
  first.reset();
  TKtInstanceLock third(dir.path().toStdString(), "NORBITEX/LESSON");
  EXPECT_TRUE(third.Acquired());
  // A lock that cannot be made is not someone else's.
  TKtInstanceLock impossible("/proc", "NORBITEX/LESSON");
  EXPECT_FALSE(impossible.Acquired());
  EXPECT_FALSE(impossible.HeldElsewhere());
}

TEST(AudioLibrary, RevisionFiveOrHigher) {
  EXPECT_EQ(CheckAudioLibrary(kAudioLayerRevision), std::nullopt);
  // Any revision below 5 fails with a message naming the library.
  EXPECT_EQ(CheckAudioLibrary(4).value_or(""), "Wrong version of oggaudio.dll (need oggaudio.dll rev 5 or higher).");
}
