/*
 * Tests how lesson content is found: case-insensitive path lookup on disk, directory and
 * archive-file containers, a set of containers in which later members override earlier ones, and
 * the builder that finds a lesson's containers beside a base path. Each test works in a fresh
 * temporary folder, writing plain files or in-memory archives, then checks names, locations,
 * streams and error messages. DialogScript replaces the global dialog answerer while it lives, so
 * a build that must ask the user gets a scripted answer and its question can be checked.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "helpers.h"
#include "kten/content/ktkta.h"
#include "kten/content/ktktainit.h"
#include "mw/mwexcept.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

using testutil::MakeArk;
using testutil::WriteFile;

namespace {

// Answers every dialog with a fixed button and records the requests.
struct DialogScript {
  // Installs an answerer on the shared dialog service that logs each request and returns the fixed
  // answer; the lambda captures this, so the object must stay alive and in place while it is
  // installed.
  explicit DialogScript(int answer) {
    platform::DialogService::Instance().SetAnswerer([this, answer](const platform::DialogRequest& r) {
      requests.push_back(r);
      return answer;
    });
  }
  // Removing the answerer on destruction keeps later tests from calling into a dead object.
  ~DialogScript() { platform::DialogService::Instance().SetAnswerer(nullptr); }
  std::vector<platform::DialogRequest> requests;
};

std::string Root(const QTemporaryDir& dir) { return dir.path().toStdString(); }

// Member paths in member order, so tests can check which containers a build picked and in what
// sequence.
std::vector<std::string> MemberPaths(TKtMultiKta& set) {
  std::vector<std::string> out;
  for (int i = 0; i < set.MemberCount(); ++i) out.push_back(set.Member(i).Path());
  return out;
}

}  // namespace

TEST(CaseInsensitivePaths, FindFilesAsWindowsWould) {
  QTemporaryDir dir;
  std::string root = Root(dir);
  WriteFile(root + "/Lesson/Pics/Intro.JPG", "x");
  WriteFile(root + "/Lesson/\xC3\x9C" "bung.txt", "u");  // "Übung" in UTF-8 on disk
  // Both separators are accepted, and the result uses the spelling found on disk with forward
  // slashes.
  EXPECT_EQ(platform::ResolvePathCaseInsensitive(root + "/lesson/pics/intro.jpg"), root + "/Lesson/Pics/Intro.JPG");
  EXPECT_EQ(platform::ResolvePathCaseInsensitive(root + "\\LESSON\\pics\\INTRO.jpg"), root + "/Lesson/Pics/Intro.JPG");
  // A Windows-1252 name from a script finds the UTF-8 name on disk, in any case.
  EXPECT_EQ(platform::ResolvePathCaseInsensitive(root + "/lesson/\xFC" "BUNG.TXT"), root + "/Lesson/\xC3\x9C" "bung.txt");
  // A path that does not resolve gives an empty string rather than an error.
  EXPECT_EQ(platform::ResolvePathCaseInsensitive(root + "/lesson/missing.jpg"), "");
  EXPECT_TRUE(platform::FileExistsCaseInsensitive(root + "/LESSON/pics/intro.jpg"));
  // Only files count: an existing folder reports false.
  EXPECT_FALSE(platform::FileExistsCaseInsensitive(root + "/LESSON/pics"));
  // An exact match wins over a case-insensitive one.
  WriteFile(root + "/Lesson/Pics/intro.jpg", "y");
  EXPECT_EQ(platform::ResolvePathCaseInsensitive(root + "/Lesson/Pics/intro.jpg"), root + "/Lesson/Pics/intro.jpg");
}

TEST(DirKta, LooksUpWithEitherSeparatorAndAnyCase) {
  QTemporaryDir dir;
  std::string root = Root(dir);
  WriteFile(root + "/lesson.kta/Sub/Pic.bmp", "bmp");
  WriteFile(root + "/lesson.kta/a.txt", "text");
  TKtDirKta kta(root + "/lesson.kta/");
  // The trailing slash of the constructor argument is dropped from Path.
  EXPECT_EQ(kta.Path(), root + "/lesson.kta");
  // A directory container reports the probe name as present although no such file exists;
  // ProbeNameNeedsADirectoryMember checks that an archive does not.
  EXPECT_TRUE(kta.Contains("<DIRKTA_TEST>"));
  EXPECT_FALSE(kta.Contains(""));
  EXPECT_TRUE(kta.Contains("sub\\pic.BMP"));
  EXPECT_TRUE(kta.Contains("Sub/Pic.bmp"));
  EXPECT_FALSE(kta.Contains("Sub"));  // folders are not items
  EXPECT_EQ(kta.GetLocation("SUB\\PIC.bmp"), root + "/lesson.kta/Sub/Pic.bmp");
  EXPECT_EQ(kta.GetLocation("none.txt"), "");
  EXPECT_EQ(kta.OpenStream("A.TXT")->ReadAll(), "text");
  EXPECT_THROW(kta.OpenStream("none.txt"), EMwException);
  auto names = kta.GetNames();
  std::sort(names.begin(), names.end());
  // GetNames lists only the top level, folder included, while Contains does not treat the folder
  // as an item.
  EXPECT_EQ(names, (std::vector<std::string>{"Sub", "a.txt"}));
}

TEST(FileKta, LocationsNamesAndStreamsOutliveTheSet) {
  QTemporaryDir dir;
  std::string path = Root(dir) + "/lesson.kta";
  std::string data = testutil::Bytes(5000, 5);
  MwWriteFile(path, MakeArk(ctSubst, {{"b.jpg", data}, {"A.ogg", "OggS"}}));
  auto kta = std::make_unique<TKtFileKta>(path);
  EXPECT_TRUE(kta->Contains("B.JPG"));
  const TMwArkItem& item = kta->Reader().Items(kta->Reader().IndexOf("b.jpg"));
  // Archive item locations take the form path@offset,size, with the offset read back from the
  // reader; 5000 is the item's byte count.
  EXPECT_EQ(kta->GetLocation("B.jpg"), path + "@" + std::to_string(item.Offset) + ",5000");
  EXPECT_EQ(kta->GetLocation("c.jpg"), "");
  // Names keep their stored letter case and come back sorted, not in the order they were added.
  EXPECT_EQ(kta->GetNames(), (std::vector<std::string>{"A.ogg", "b.jpg"}));
  auto stream = kta->OpenStream("b.jpg");
  // The stream must stay readable after its container is destroyed.
  kta.reset();
  EXPECT_EQ(stream->ReadAll(), data);
}

TEST(FileKta, ItemsInFoldersAreFoundWithEitherSeparator) {
  QTemporaryDir dir;
  std::string path = Root(dir) + "/lesson.kta";
  MwWriteFile(path, MakeArk(ctRolling, {{"pics\\bowl.jpg", "bowl"}}));
  TKtFileKta kta(path);
  // The item is stored with a backslash; either separator and any letter case must reach it.
  for (const char* name : {"pics\\bowl.jpg", "pics/bowl.jpg", "PICS/Bowl.JPG"}) {
    EXPECT_TRUE(kta.Contains(name)) << name;
    EXPECT_NE(kta.GetLocation(name), "") << name;
    EXPECT_EQ(kta.OpenStream(name)->ReadAll(), "bowl") << name;
  }
  // A prefix of a stored name is no match.
  EXPECT_FALSE(kta.Contains("pics/bowl.jp"));
}

TEST(FileKta, BrokenArchivesFailAtCreation) {
  QTemporaryDir dir;
  std::string path = Root(dir) + "/lesson.kta";
  MwWriteFile(path, "ARK3....");
  try {
    TKtFileKta kta(path);
    FAIL();
  } catch (const EMwException& e) {
    // The constructor rejects the unknown signature, so a broken archive never yields an object.
    EXPECT_STREQ(e.what(), "Unknown file format ($334B5241)");
  }
  // A missing file throws in the same way.
  EXPECT_THROW(TKtFileKta(Root(dir) + "/missing.kta"), EMwException);
}

TEST(MultiKta, LaterMembersOverrideAndTheCacheComparesExactly) {
  QTemporaryDir dir;
  std::string root = Root(dir);
  MwWriteFile(root + "/l.kta", MakeArk(ctRolling, {{"both.txt", "main"}, {"main.txt", "m"}}));
  MwWriteFile(root + "/l.x03", MakeArk(ctXor, {{"BOTH.txt", "x03"}}));
  WriteFile(root + "/l.x05/only.txt", "dir");
  TKtMultiKta set;
  set.AddKta(std::make_unique<TKtFileKta>(root + "/l.kta"));
  set.AddKta(std::make_unique<TKtFileKta>(root + "/l.x03"));
  set.AddKta(std::make_unique<TKtDirKta>(root + "/l.x05"));
  // The 6 extra characters cover "/l.x03", so this checks only which member file the location
  // points into.
  EXPECT_EQ(set.GetLocation("both.txt").substr(0, root.size() + 6), root + "/l.x03");
  // both.txt is in l.kta and, spelled BOTH.txt, in l.x03; the later member wins regardless of
  // case.
  EXPECT_EQ(set.OpenStream("both.txt")->ReadAll(), "x03");
  EXPECT_EQ(set.OpenStream("main.txt")->ReadAll(), "m");
  EXPECT_EQ(set.OpenStream("ONLY.TXT")->ReadAll(), "dir");
  // Same name again: cached; other letter case: searched again, same answer.
  EXPECT_EQ(set.FindMember("main.txt"), &set.Member(0));
  EXPECT_EQ(set.FindMember("main.txt"), &set.Member(0));
  EXPECT_EQ(set.FindMember("MAIN.TXT"), &set.Member(0));
  // An unknown name gives nullptr from FindMember, while OpenStream throws with the name in its
  // message.
  EXPECT_EQ(set.FindMember("nothing"), nullptr);
  try {
    set.OpenStream("nothing.jpg");
    FAIL();
  } catch (const EMwException& e) {
    EXPECT_STREQ(e.what(), "Resource \"nothing.jpg\" not found");
  }
  // Merged names drop the case-insensitive duplicate, keep the spelling of the member that wins,
  // and come back sorted.
  EXPECT_EQ(set.GetNames(), (std::vector<std::string>{"BOTH.txt", "main.txt", "only.txt"}));
  // Extensions are compared without the dot and in any letter case.
  EXPECT_TRUE(set.HasExtension("X03"));
  EXPECT_TRUE(set.HasExtension("kta"));
  EXPECT_FALSE(set.HasExtension("x02"));
  // The probe name is found through the directory member l.x05.
  EXPECT_TRUE(set.Contains("<DIRKTA_TEST>"));
}

TEST(MultiKta, ProbeNameNeedsADirectoryMember) {
  QTemporaryDir dir;
  MwWriteFile(Root(dir) + "/l.kta", MakeArk(0, {{"a", "b"}}));
  TKtMultiKta set;
  set.AddKta(std::make_unique<TKtFileKta>(Root(dir) + "/l.kta"));
  // With only an archive member the probe name is absent.
  EXPECT_FALSE(set.Contains("<DIRKTA_TEST>"));
}

TEST(ContentSet, FindsArchiveFilesBesideTheBasePath) {
  QTemporaryDir dir;
  std::string root = Root(dir);
  MwWriteFile(root + "/lesson.kta", MakeArk(ctRolling, {{"a.txt", "kta"}, {"b.txt", "b"}}));
  MwWriteFile(root + "/lesson.x01", MakeArk(ctSubst, {{"a.txt", "x01"}}));
  MwWriteFile(root + "/lesson.X05", MakeArk(ctNone, {{"c.txt", "c"}}));
  MwWriteFile(root + "/lesson.x00", "ignored: not a container");
  MwWriteFile(root + "/lesson.x1", "ignored");
  MwWriteFile(root + "/lesson.xab", "ignored");
  MwWriteFile(root + "/other.kta", "ignored");
  QDir().mkpath(QString::fromStdString(root + "/lesson.x02"));  // a directory: not a file member
  DialogScript dialogs(0);
  // The base may carry an extension of its own or differ in case; each form must find the same
  // three members.
  for (std::string base : {root + "/lesson", root + "/lesson.exe", root + "/LESSON"}) {
    auto set = BuildContentSet(base);
    // The numbered .x01 and .X05 join after .kta; .x00, .x1, .xab, another stem and the folder
    // .x02 are left out.
    EXPECT_EQ(MemberPaths(*set), (std::vector<std::string>{root + "/lesson.kta", root + "/lesson.x01", root + "/lesson.X05"}))
        << base;
    // a.txt is in both lesson.kta and lesson.x01; the later member answers.
    EXPECT_EQ(set->OpenStream("A.TXT")->ReadAll(), "x01");
    EXPECT_EQ(set->OpenStream("c.txt")->ReadAll(), "c");
  }
  // With archive files only, the build never asks the user.
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST(ContentSet, NumberedContainersWithoutMainGiveAnEmptySet) {
  QTemporaryDir dir;
  std::string root = Root(dir);
  MwWriteFile(root + "/lesson.x01", MakeArk(0, {{"a.txt", "a"}}));
  auto set = BuildContentSet(root + "/lesson");
  // Without the main .kta the numbered containers are ignored and the set is empty rather than an
  // error.
  EXPECT_EQ(set->MemberCount(), 0);
  EXPECT_FALSE(set->Contains("a.txt"));
  EXPECT_THROW(set->OpenStream("a.txt"), EMwException);
}

TEST(ContentSet, BrokenArchiveAbortsTheBuild) {
  QTemporaryDir dir;
  std::string root = Root(dir);
  MwWriteFile(root + "/lesson.kta", MakeArk(0, {{"a.txt", "a"}}));
  MwWriteFile(root + "/lesson.x01", "ARK2\x07");
  // One unreadable member makes the whole build throw instead of being skipped.
  EXPECT_THROW(BuildContentSet(root + "/lesson"), EMwException);
}

TEST(ContentSet, AuthoringDirectoriesAndTheQuestionWhenBothLayoutsExist) {
  QTemporaryDir dir;
  std::string root = Root(dir);
  // Authoring layout: <root>/Work/lesson.IMG/player with directories beside.
  std::string work = root + "/Work";
  WriteFile(work + "/lesson.kta/a.txt", "dir kta");
  WriteFile(work + "/lesson.x01/a.txt", "dir x01");
  WriteFile(work + "/lesson.x00/a.txt", "ignored");
  QDir().mkpath(QString::fromStdString(work + "/lesson.IMG"));
  // The base sits inside lesson.IMG, so the containers are found as folders beside that folder, in
  // Work.
  std::string base = work + "/lesson.IMG/lesson";
  {
    DialogScript dialogs(0);
    auto set = BuildContentSet(base);
    // Folder containers become directory members; .x00 is skipped here just as it is for files.
    EXPECT_EQ(MemberPaths(*set), (std::vector<std::string>{work + "/lesson.kta", work + "/lesson.x01"}));
    EXPECT_TRUE(set->Contains("<DIRKTA_TEST>"));
    // x01 overrides kta here as well.
    EXPECT_EQ(set->OpenStream("A.txt")->ReadAll(), "dir x01");
    EXPECT_TRUE(dialogs.requests.empty());
  }
  // Archive files beside the base path too: the user chooses, once per build.
  MwWriteFile(work + "/lesson.IMG/lesson.kta", MakeArk(ctXor, {{"a.txt", "file kta"}}));
  struct Case { int button; std::string expected; };
  // Button 0 picks the folders, 1 picks the archive files, and -1 leaves the set empty.
  for (const Case& c : {Case{0, "dir x01"}, Case{1, "file kta"}, Case{-1, ""}}) {
    DialogScript dialogs(c.button);
    auto set = BuildContentSet(base);
    // Exactly one question is asked per build.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const auto& r = dialogs.requests[0];
    EXPECT_EQ(r.kind, "choice");
    EXPECT_EQ(r.caption, "Confirm");
    EXPECT_EQ(r.text, "Use .kta-directories or .kta-files?\r\n");
    EXPECT_EQ(r.buttons, (std::vector<std::string>{"&Directories", "&Files"}));
    if (c.expected.empty())
      EXPECT_EQ(set->MemberCount(), 0);
    else
      EXPECT_EQ(set->OpenStream("a.txt")->ReadAll(), c.expected);
  }
}
