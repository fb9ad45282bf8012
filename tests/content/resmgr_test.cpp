/*
 * Tests the resource manager singleton against a temporary lesson tree, in either the archive
 * layout (lesson.kta plus numbered extension files) or the authoring directory layout, with a
 * separate media directory as a fallback. SetUp writes the media files, sends logged errors into
 * `log` and sets the media directory. Each test then picks a layout with UseArchives or
 * UseDirectories before its first ResManager() call, because the manager reads the base path when
 * it is made. TearDown frees the instance and resets the log hook, dialog answerer, command line
 * and developer mode, so every test starts from a fresh manager. Error() turns an EMwException
 * into its message so expected texts can be compared directly.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "helpers.h"
#include "kten/content/ktresmgr.h"
#include "mw/mwdebug.h"
#include "mw/mwexcept.h"
#include "pictures.h"
#include "platform/dialogs.h"

using testutil::MakeArk;
using testutil::WriteFile;

namespace {

class ResManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    root = dir.path().toStdString();
    media = root + "/Media";
    // The mixed-case spellings are deliberate: lookups are case-insensitive, and results must keep
    // the spelling on disk. both.ogg and both.wav let the tests check which one wins.
    WriteFile(media + "/Only.WAV", "RIFF");
    WriteFile(media + "/both.ogg", "OggS media");
    WriteFile(media + "/both.wav", "RIFF both");
    WriteFile(media + "/video.AVI", "avi");
    // Collects each logged error so tests can check that a failure is logged exactly once.
    KtSetLogErrorHook([this](const std::string& m) { log.push_back(m); });
    TKtResManager::SetMediaDir(media);
  }
  void TearDown() override {
    // Freeing the singleton makes the next ResManager() build a new manager, which picks up the
    // next test's base path, command line and slowload setting.
    TKtResManager::FreeInstance();
    KtSetLogErrorHook(nullptr);
    platform::DialogService::Instance().SetAnswerer(nullptr);
    mw::SetCommandLine({});
    mw::ResetDeveloperMode();
  }
  // The delivered layout: lesson.kta (+ lesson.x01) archive files.
  void UseArchives(std::vector<std::pair<std::string, std::string>> items, uint8_t type = ctRolling) {
    // The default archive type is ctRolling. The audio test uses ctSubst because it reads the
    // stored bytes back from the archive unchanged.
    MwWriteFile(root + "/lesson.kta", MakeArk(type, items));
    // The base path has no extension. The rescan test shows the manager adding .kta and .x01, .x02
    // to it.
    TKtResManager::SetBasePath(root + "/lesson");
  }
  // The authoring layout: directories beside <root>/lesson.img/.
  void UseDirectories(std::vector<std::pair<std::string, std::string>> items) {
    // In this layout the content lives in a directory that is itself named lesson.kta.
    for (const auto& [name, data] : items) WriteFile(root + "/lesson.kta/" + name, data);
    // The empty readme only makes lesson.img exist as a directory, so the base path below has a
    // real parent.
    WriteFile(root + "/lesson.img/readme", "");
    TKtResManager::SetBasePath(root + "/lesson.img/lesson");
  }
  // Returns "no error" when f does not throw, so a missing exception shows up as a text mismatch.
  // Exceptions of other types propagate.
  std::string Error(const std::function<void()>& f) {
    try {
      f();
    } catch (const EMwException& e) {
      return e.what();
    }
    return "no error";
  }

  QTemporaryDir dir;
  std::string root, media;
  std::vector<std::string> log;
};

// Builds a 24-bit BMP of pictures::kWidth by pictures::kHeight pixels, as the size checks below
// expect.
std::string Bmp() { return pictures::MakeBmp({24, pictures::kRgb, false, 40, {}, ""}); }

}  // namespace

// When an archive holds both intro.jpg and intro.bmp, .img resolves to the jpg. The base name
// keeps the caller's spelling and the extension comes out lower case: "Back.IMG" resolves to
// "Back.bmp" although the archive entry is back.BMP. Names with other extensions come back as
// given, and a name without an extension resolves to "".
TEST_F(ResManagerTest, ResolvesScriptNames) {
  UseArchives({{"intro.jpg", "j"}, {"intro.bmp", "b"}, {"back.BMP", "b"}, {"song.ogg", "o"}, {"kten.cfg", "c"}});
  TKtResManager& rm = ResManager();
  struct Case { const char* name; const char* resolved; };
  for (const Case& c : {Case{"intro.img", "intro.jpg"}, Case{"Back.IMG", "Back.bmp"}, Case{"song.aud", "song.ogg"},
                        Case{"kten.cfg", "kten.cfg"}, Case{"KTEN.CFG", "KTEN.CFG"}, Case{"missing.img", ""},
                        Case{"intro", ""}, Case{"song.AUD", "song.ogg"}})
    EXPECT_EQ(rm.ResolveName(c.name), c.resolved) << c.name;
  EXPECT_TRUE(rm.Exists("intro.img"));
  // The archive has no only.*; Exists finds Only.WAV in the media directory despite the case
  // difference.
  EXPECT_TRUE(rm.Exists("only.aud"));       // media directory .wav
  EXPECT_TRUE(rm.Exists("VIDEO.avi"));      // a plain media file
  EXPECT_FALSE(rm.Exists("missing.aud"));
  // ResManager() hands back the same object on every call.
  EXPECT_EQ(&ResManager(), &rm);            // one manager per process
}

// For archived audio the location has the form "<archive path>@<offset>,<size>". The test parses
// it and reads the bytes at that offset straight from the archive file.
TEST_F(ResManagerTest, AudioLocations) {
  std::string ogg = "OggS archived sound";
  UseArchives({{"x.ogg", ogg}}, ctSubst);
  TKtResManager& rm = ResManager();
  bool isOgg = false;
  std::string location = rm.GetAudioLocation("X.aud", isOgg);
  EXPECT_TRUE(isOgg);
  // For example, a location "…/lesson.kta@120,19" gives offset 120 and size 19, the length of
  // `ogg`.
  size_t at = location.find('@'), comma = location.find(',');
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(location.substr(0, at), root + "/lesson.kta");
  // The audio layer reads the bytes plainly from the archive at that place.
  std::string file = MwReadFile(root + "/lesson.kta");
  size_t offset = std::stoul(location.substr(at + 1, comma - at - 1));
  EXPECT_EQ(location.substr(comma + 1), std::to_string(ogg.size()));
  EXPECT_EQ(file.substr(offset, ogg.size()), ogg);

  // The media fallback returns the file's real spelling, and isOgg is false for a .WAV.
  EXPECT_EQ(rm.GetAudioLocation("only.aud", isOgg), media + "/Only.WAV");
  EXPECT_FALSE(isOgg);
  // With both both.ogg and both.wav present, the ogg is chosen.
  EXPECT_EQ(rm.GetAudioLocation("BOTH.aud", isOgg), media + "/both.ogg");
  EXPECT_TRUE(isOgg);
  EXPECT_EQ(rm.GetAudioLocation("none.aud", isOgg), "");
  EXPECT_FALSE(isOgg);
  // Only .aud names are resolved as audio, so a name ending in .wav finds nothing, even though
  // Only.WAV exists.
  EXPECT_EQ(rm.GetAudioLocation("only.wav", isOgg), "");
}

TEST_F(ResManagerTest, OpenFailuresAreLoggedAndPassedOn) {
  UseArchives({{"a.txt", "a"}});
  // The thrown message and the logged message have different wording.
  EXPECT_EQ(Error([] { ResManager().OpenStream("gone.txt"); }), "Resource \"gone.txt\" not found");
  EXPECT_EQ(log, (std::vector<std::string>{"Error loading resource \"gone.txt\"."}));
  // After a failed open the manager still works, and the lookup ignores case.
  EXPECT_EQ(ResManager().OpenStream("A.TXT")->ReadAll(), "a");
}

TEST_F(ResManagerTest, LoadsPicturesAndCountsThem) {
  std::string jpeg = pictures::MakeJpeg({32, 24}), bmp = Bmp();
  UseArchives({{"photo.jpg", jpeg}, {"photo.bmp", bmp}, {"icon.bmp", bmp}, {"broken.jpg", "not a jpeg"}});
  TKtResManager& rm = ResManager();
  QImage image;
  // photo has both a jpg and a bmp; the 32x24 size shows that the jpg was loaded.
  LoadImageResource(image, "Photo.img");
  EXPECT_EQ(image.size(), QSize(32, 24));
  LoadImageResource(image, "icon.img");
  EXPECT_EQ(image.size(), QSize(pictures::kWidth, pictures::kHeight));
  EXPECT_EQ(image.pixel(2, 3), qRgb(72, 180, 107));
  EXPECT_EQ(rm.SceneImageLoadCount(), 2);
  // The byte counter adds up the raw resource sizes, not the decoded image sizes.
  EXPECT_EQ(rm.SceneImageLoadBytes(), static_cast<int64_t>(jpeg.size() + bmp.size()));
  rm.ResetSceneImageCounters();
  EXPECT_EQ(rm.SceneImageLoadCount(), 0);

  EXPECT_EQ(Error([&] { LoadImageResource(image, "photo.png"); }),
            "Illegal image name \"photo.png\" (image's extension must be .img).");
  EXPECT_EQ(Error([&] { LoadImageResource(image, "nope.img"); }),
            "Error loading image \"nope.img\".\r\n(Image \"nope.jpg\" or \"nope.bmp\" not found.)");
  // Only the prefix is checked, because the rest of the text comes from the JPEG decoder.
  EXPECT_EQ(Error([&] { LoadImageResource(image, "broken.img"); }).rfind("Error loading image \"broken.jpg\": JPEG", 0), 0u);
  // Three messages are logged for three failures. An illegal name is rejected before any lookup,
  // so it adds no "not found" message of its own.
  ASSERT_EQ(log.size(), 3u);  // each error logged once, no lookup for the illegal name
  EXPECT_EQ(log[0], "Illegal image name \"photo.png\" (image's extension must be .img).");
}

// Prefetch reads a resource into memory and counts the image load right away. The next open of
// that resource is served from memory and takes the entry out of the set. A later open reads the
// archive again and is counted again.
TEST_F(ResManagerTest, PrefetchServesOneOpenFromMemory) {
  std::string jpeg = pictures::MakeJpeg({16, 16});
  UseArchives({{"p.jpg", jpeg}, {"q.ogg", "OggS"}});
  TKtResManager& rm = ResManager();
  rm.Prefetch("p.img");
  EXPECT_EQ(rm.SceneImageLoadCount(), 1);  // counted when read ahead
  // The duplicate check ignores case, so "P.img" clashes with "p.img".
  EXPECT_EQ(Error([&] { rm.Prefetch("P.img"); }), "ERROR: Resource \"P.img\" is already prefetched.");
  EXPECT_EQ(Error([&] { rm.Prefetch("none.img"); }), "ERROR: Cannot prefetch resource \"none.img\".");
  rm.Prefetch("q.aud");
  EXPECT_EQ(rm.PrefetchCount(), 2);
  EXPECT_EQ(rm.PrefetchBytes(), static_cast<int64_t>(jpeg.size() + 4));
  // The names are listed by their resolved archive names, in parentheses.
  EXPECT_EQ(rm.PrefetchNames(), "(p.jpg, q.ogg)");
  QImage image;
  LoadImageResource(image, "p.img");
  EXPECT_EQ(image.width(), 16);
  EXPECT_EQ(rm.PrefetchHitCount(), 1);
  EXPECT_EQ(rm.PrefetchCount(), 1);
  // The served load is not counted a second time: the count was made at prefetch.
  EXPECT_EQ(rm.SceneImageLoadCount(), 1);
  LoadImageResource(image, "p.img");  // from the set again
  EXPECT_EQ(rm.SceneImageLoadCount(), 2);
  EXPECT_EQ(rm.PrefetchHitCount(), 1);
  rm.ClearPrefetch();  // a scene change
  EXPECT_EQ(rm.PrefetchCount(), 0);
  // ClearPrefetch also resets the hit counter.
  EXPECT_EQ(rm.PrefetchHitCount(), 0);
  EXPECT_EQ(rm.PrefetchNames(), "");
  // Only the two failed prefetches were logged.
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(ResManagerTest, FilePathsOnlyForDirectoryContent) {
  UseArchives({{"a.htm", "x"}});
  EXPECT_EQ(ResManager().GetFilePath("a.htm"), "");
  // In the archive layout SceneState returns -1.
  EXPECT_EQ(SceneState("scene1"), -1);
  TKtResManager::FreeInstance();
  // The archive file is removed so that the new manager falls back to the directory layout.
  std::remove((root + "/lesson.kta").c_str());
  UseDirectories({{"Pics/Intro.jpg", pictures::MakeJpeg({8, 8})}, {"a.htm", "x"}});
  TKtResManager& rm = ResManager();
  // Backslashes, case and the .img extension are all resolved against the directory tree, and the
  // result uses the spelling on disk.
  EXPECT_EQ(rm.GetFilePath("pics\\intro.img"), root + "/lesson.kta/Pics/Intro.jpg");
  EXPECT_EQ(rm.GetFilePath("A.HTM"), root + "/lesson.kta/a.htm");
  EXPECT_EQ(rm.GetFilePath("none.htm"), "");
  EXPECT_EQ(LoadImageResource("PICS/intro.img").width(), 8);
  // GetNames lists only top-level entries, here a.htm before Pics.
  EXPECT_EQ(rm.GetNames(), (std::vector<std::string>{"a.htm", "Pics"}));
}

// Each call advances a file's mark: none (0), then YELLOW (1), then GREEN (2), then none again.
// Marks are stored as "name=MARK" lines ending in CRLF in _scestates.txt inside the content
// directory. An entry going back to none is removed from the file.
TEST_F(ResManagerTest, SceneStatesCycleAndClean) {
  UseDirectories({{"s1.txt", ""}, {"s2.txt", ""}});
  std::string marks = root + "/lesson.kta/_scestates.txt";
  EXPECT_EQ(SceneState("<CLEAN>"), 0);  // nothing to clean, no file made
  EXPECT_EQ(SceneState("s1.txt"), 1);
  EXPECT_EQ(MwReadFile(marks), "s1.txt=YELLOW\r\n");
  EXPECT_EQ(SceneState("s1.txt"), 2);
  EXPECT_EQ(SceneState("s2.txt"), 1);
  EXPECT_EQ(MwReadFile(marks), "s1.txt=GREEN\r\ns2.txt=YELLOW\r\n");
  EXPECT_EQ(SceneState("s1.txt"), 0);
  EXPECT_EQ(MwReadFile(marks), "s2.txt=YELLOW\r\n");
  MwWriteFile(marks, "zz.txt=YELLOW\r\ns2.txt=green\r\ngone=YELLOW\r\n");
  // "<CLEAN>" drops the marks for zz.txt and gone, which have no file, and keeps the lower-case
  // green entry for s2.txt. It returns 1 here and 0 when there is nothing to drop.
  EXPECT_EQ(SceneState("<CLEAN>"), 1);
  EXPECT_EQ(MwReadFile(marks), "s2.txt=green\r\n");
  EXPECT_EQ(SceneState("<CLEAN>"), 0);
  // The lower-case green counts as GREEN, so the next state is none.
  EXPECT_EQ(SceneState("s2.txt"), 0);  // green (any case) -> unmarked
}

TEST_F(ResManagerTest, StringsAndRescan) {
  // Lines split on CRLF, LF or lone CR. The blank line between two CRLFs is kept, and the final
  // "six" needs no line end.
  UseArchives({{"t.txt", "one\r\ntwo\nthree\rfour\r\n\r\nsix"}});
  std::vector<std::string> lines;
  LoadStringsResource(lines, "T.TXT");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "six"}));
  EXPECT_FALSE(ResManager().HasExtension("x01"));
  // An .x01 extension archive (of type ctXor) holding the same name replaces the .kta entry once
  // Rescan has run.
  MwWriteFile(root + "/lesson.x01", MakeArk(ctXor, {{"t.txt", "new"}}));
  ResManager().Rescan();
  EXPECT_TRUE(ResManager().HasExtension("x01"));
  LoadStringsResource(lines, "t.txt");
  EXPECT_EQ(lines, (std::vector<std::string>{"new"}));
  // A rescan that fails leaves an empty set, not a broken one.
  MwWriteFile(root + "/lesson.x02", "ARK2\x09");
  EXPECT_EQ(Error([] { ResManager().Rescan(); }), "Error #2719");
  // The failed rescan also drops entries that existed before it.
  EXPECT_FALSE(ResManager().Exists("t.txt"));
}

TEST_F(ResManagerTest, DeveloperModeAndSlowload) {
  struct Case { const char* workgroup; std::vector<std::string> args; bool developer; };
  // Each case is a KTEN_WORKGROUP value and a command line. A slash argument switches developer
  // mode on only when no workgroup is set, and the same text without the slash does not. One
  // workgroup value switches it on with no argument at all. Under the "Office" workgroup, only the
  // dash form with the workgroup name in capitals works.
  for (const Case& c : {Case{nullptr, {}, false}, Case{nullptr, {"/31872"}, true}, Case{nullptr, {"31872"}, false},
                        Case{"NorBiTex", {}, true}, Case{"Office", {"-31872OFFICE"}, true},
                        Case{"Office", {"/31872"}, false}}) {
    if (c.workgroup) setenv("KTEN_WORKGROUP", c.workgroup, 1);
    else unsetenv("KTEN_WORKGROUP");
    mw::SetCommandLine(c.args);
    // Called after changing the environment and arguments so that the mode is decided again from
    // them.
    mw::ResetDeveloperMode();
    EXPECT_EQ(mw::DeveloperMode(), c.developer) << (c.workgroup ? c.workgroup : "-") << " " << c.args.size();
  }
  unsetenv("KTEN_WORKGROUP");
  // Debug view: developer mode with Num Lock; the drawing style alternates.
  mw::SetCommandLine({"/31872", "/slowload"});
  mw::ResetDeveloperMode();
  // With Num Lock off the style is 0. Each switch back on gives the next style: 1 the first time,
  // 2 the second.
  mw::SetNumLock(true);
  EXPECT_EQ(mw::DebugDrawingStyle(), 1);
  mw::SetNumLock(false);
  EXPECT_EQ(mw::DebugDrawingStyle(), 0);
  mw::SetNumLock(true);
  EXPECT_EQ(mw::DebugDrawingStyle(), 2);
  // Slowload: decided when the manager is made, announced with a warning.
  std::vector<platform::DialogRequest> boxes;
  platform::DialogService::Instance().SetAnswerer([&](const platform::DialogRequest& r) {
    boxes.push_back(r);
    return 0;
  });
  // The manager is made only here, after /slowload is on the command line, and it shows its
  // warning box once as it is made.
  UseArchives({{"a.bmp", Bmp()}});
  EXPECT_TRUE(ResManager().SlowLoad());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Slowload is ENABLED.\r\n\r\n(This affects image loading ONLY.)");
  // With slowload on, images still load normally.
  EXPECT_EQ(LoadImageResource("a.img").width(), pictures::kWidth);
  TKtResManager::FreeInstance();
  // The option text is compared with exact case, so "/SLOWLOAD" leaves slowload off.
  mw::SetCommandLine({"/31872", "/SLOWLOAD"});  // letters compared exactly
  mw::ResetDeveloperMode();
  EXPECT_FALSE(ResManager().SlowLoad());
}
