/*
 * Tests the archive command-line tool through its Run entry point with captured output. It covers
 * packing a folder with each cipher type and getting it back unchanged, listing, verifying and
 * printing single items, and the exit codes for failures. It also covers refusing to overwrite the
 * input and extraction that keeps every item inside its target folder. ReadTree and RunTool turn a
 * folder and a tool run into values the tests can compare.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "helpers.h"
#include "mw/mwarktool.h"
#include "mw/mwexcept.h"

using testutil::Bytes;
using testutil::WriteFile;

namespace {

// Maps each file path, relative to root and starting with a slash, to its contents; hidden files
// and subfolders are included so a whole round trip can be compared at once.
std::map<std::string, std::string> ReadTree(const std::string& root) {
  std::map<std::string, std::string> files;
  QDirIterator it(QString::fromStdString(root), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    std::string path = it.next().toStdString();
    files[path.substr(root.size())] = MwReadFile(path);
  }
  return files;
}

// Runs the tool with string streams in place of the console and returns its exit code, copying the
// output only when asked.
int RunTool(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
  std::ostringstream o, e;
  int rc = ktark::Run(args, o, e);
  if (out) *out = o.str();
  if (err) *err = e.str();
  return rc;
}

}  // namespace

TEST(Ktark, PackThenExtractRoundTripsEveryCipherType) {
  QTemporaryDir dir;
  std::string root = dir.path().toStdString();
  std::string course = root + "/course";
  WriteFile(course + "/kten.cfg", "[main]\r\n");
  WriteFile(course + "/Pics/intro.jpg", Bytes(70000, 1));
  WriteFile(course + "/Pics/Deep/x.bmp", Bytes(1, 2));
  WriteFile(course + "/Sounds/Song.OGG", Bytes(3000, 3));
  // An empty item checks that zero-byte files survive the round trip.
  WriteFile(course + "/empty.txt", "");
  auto original = ReadTree(course);
  // Cipher types 0 through 3 are accepted; 4 is rejected below.
  for (int type = 0; type <= 3; ++type) {
    std::string ark = root + "/lesson" + std::to_string(type) + ".kta";
    ASSERT_EQ(RunTool({"pack", "-c", std::to_string(type), ark, course}), 0);
    std::string out;
    ASSERT_EQ(RunTool({"list", ark}, &out), 0);
    EXPECT_NE(out.find("cipher type " + std::to_string(type) + ", 5 items"), std::string::npos) << out;
    // Stored names use backslashes whatever the host separator is.
    EXPECT_NE(out.find("Pics\\Deep\\x.bmp\t"), std::string::npos) << out;
    ASSERT_EQ(RunTool({"verify", ark}), 0);
    // cat finds the item with backslashes and any letter case, and prints its raw bytes.
    ASSERT_EQ(RunTool({"cat", ark, "pics\\INTRO.jpg"}, &out), 0);
    EXPECT_EQ(out, original["/Pics/intro.jpg"]);
    std::string target = root + "/out" + std::to_string(type);
    ASSERT_EQ(RunTool({"extract", ark, target}), 0);
    EXPECT_EQ(ReadTree(target), original) << "cipher type " << type;
  }
  std::string err;
  // Runtime failures exit with 1 and write "ktark: " plus the exception text to the error stream;
  // an unknown command exits with 2.
  EXPECT_EQ(RunTool({"pack", "-c", "4", root + "/bad.kta", course}, nullptr, &err), 1);
  EXPECT_EQ(RunTool({"cat", root + "/lesson2.kta", "none"}, nullptr, &err), 1);
  EXPECT_EQ(err, "ktark: Resource \"none\" not found\n");
  EXPECT_EQ(RunTool({"frobnicate"}), 2);
}

TEST(Ktark, RefusesToOverwriteItsInput) {
  QTemporaryDir dir;
  std::string root = dir.path().toStdString();
  WriteFile(root + "/in/a.txt", "a");
  WriteFile(root + "/in/old.kta", "previous archive");
  std::string err;
  // The archive would land inside the folder being packed, so the tool fails and leaves the old
  // file untouched.
  EXPECT_EQ(RunTool({"pack", root + "/in/old.kta", root + "/in"}, nullptr, &err), 1);
  EXPECT_NE(err.find("Refusing to overwrite the input"), std::string::npos);
  EXPECT_EQ(MwReadFile(root + "/in/old.kta"), "previous archive");
  // The same holds when the archive path equals the input file.
  EXPECT_EQ(RunTool({"pack", root + "/in/a.txt", root + "/in/a.txt"}), 1);
  EXPECT_EQ(MwReadFile(root + "/in/a.txt"), "a");
}

TEST(Ktark, ExtractionStaysInsideItsFolder) {
  // Backslashes become slashes, and "." and empty segments vanish.
  EXPECT_EQ(ktark::SafeRelativePath("a\\b\\c.jpg"), "a/b/c.jpg");
  EXPECT_EQ(ktark::SafeRelativePath(".\\a//b.jpg"), "a/b.jpg");
  // Parent steps, absolute paths, drive letters and names that reduce to nothing all give an empty
  // result.
  for (const char* bad : {"..\\evil.txt", "a/../../evil.txt", "/etc/passwd", "\\evil.txt", "C:\\evil.txt", "c:evil",
                          "", ".", "a/.."})
    EXPECT_EQ(ktark::SafeRelativePath(bad), "") << bad;

  QTemporaryDir dir;
  std::string root = dir.path().toStdString();
  for (const char* bad : {"..\\evil.txt", "/tmp/evil.txt", "C:\\evil.txt", "sub/../../evil.txt"}) {
    std::string ark = root + "/bad.kta";
    // A good item comes first, so the missing output folder below shows that every name is checked
    // before anything is written.
    MwWriteFile(ark, testutil::MakeArk(ctRolling, {{"good.txt", "g"}, {bad, "evil"}}));
    std::string err;
    EXPECT_EQ(RunTool({"extract", ark, root + "/out"}, nullptr, &err), 1) << bad;
    EXPECT_NE(err.find("unsafe item name"), std::string::npos) << err;
    EXPECT_FALSE(QDir(QString::fromStdString(root + "/out")).exists()) << "nothing written for " << bad;
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(root + "/evil.txt")));
  EXPECT_FALSE(QFile::exists("/tmp/evil.txt"));

  // A symbolic link inside the target folder is not followed.
  std::string ark = root + "/link.kta";
  MwWriteFile(ark, testutil::MakeArk(ctXor, {{"sub\\f.txt", "x"}, {"l.txt", "y"}}));
  QDir().mkpath(QString::fromStdString(root + "/out2"));
  QDir().mkpath(QString::fromStdString(root + "/elsewhere"));
  // out2/sub is a link to a folder outside; extracting sub\f.txt must fail rather than write
  // through it.
  ASSERT_EQ(symlink((root + "/elsewhere").c_str(), (root + "/out2/sub").c_str()), 0);
  EXPECT_EQ(RunTool({"extract", ark, root + "/out2"}), 1);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(root + "/elsewhere/f.txt")));
  WriteFile(root + "/victim.txt", "keep");
  // The link to victim.txt is made beside out3 and moved in as l.txt; extraction must fail and
  // leave victim.txt unchanged.
  ASSERT_EQ(symlink((root + "/victim.txt").c_str(), (root + "/out3-l.txt").c_str()), 0);
  QDir().mkpath(QString::fromStdString(root + "/out3"));
  ASSERT_EQ(rename((root + "/out3-l.txt").c_str(), (root + "/out3/l.txt").c_str()), 0);
  EXPECT_EQ(RunTool({"extract", ark, root + "/out3"}), 1);
  EXPECT_EQ(MwReadFile(root + "/victim.txt"), "keep");
}

TEST(Ktark, VerifyFindsItemsOutsideTheFile) {
  QTemporaryDir dir;
  std::string ark = dir.path().toStdString() + "/v.kta";
  // Plain archive with one good item and two that lie outside.
  std::string s = "ARK2";
  // A zero byte follows the signature; with the 4-byte value after it, "abc" starts at byte 9, the
  // offset the first two entries use.
  s.push_back(0);
  // Appends a 32-bit value, low byte first.
  auto put = [&s](int32_t v) {
    for (int k = 0; k < 4; ++k) s.push_back(char((uint32_t(v) >> (8 * k)) & 0xFF));
  };
  // 12 is the position just past "abc" (4 + 1 + 4 + 3), where the item count 3 is written.
  put(12);
  s += "abc";
  put(3);
  // Each entry is a length byte, the name, an offset and a size: "ok" fits, "long" runs 5000 bytes
  // from 9 in a file of a few dozen bytes, and "neg" starts before the file.
  for (auto [name, offset, size] : {std::tuple<std::string, int32_t, int32_t>{"ok", 9, 3}, {"long", 9, 5000},
                                    {"neg", -4, 2}}) {
    s.push_back(char(name.size()));
    s += name;
    put(offset);
    put(size);
  }
  MwWriteFile(ark, s);
  auto problems = ktark::Verify(ark);
  // Only the two bad entries are reported, and the first one is "long".
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("\"long\" at 9 with 5000 bytes lies outside the file"), std::string::npos);
  std::string err;
  EXPECT_EQ(RunTool({"verify", ark}, nullptr, &err), 1);
  // A missing archive also exits with 1, with the open error in the message.
  EXPECT_EQ(RunTool({"verify", dir.path().toStdString() + "/missing.kta"}, nullptr, &err), 1);
  EXPECT_NE(err.find("Cannot open file"), std::string::npos);
}
