// The course configuration "kten.cfg".
#include <gtest/gtest.h>

#include "kten/content/ktresmgr.h"
#include "mw/mwarktool.h"
#include "scratch.h"

namespace {

// Tests that parse text load into config_, a member, while tests of the shared configuration go
// through Config().
class KtenCfg : public ScratchTest {
protected:
  // Loads the text; answers the exception's message, or empty.
  std::string Load(const std::string& text) {
    try {
      config_.LoadFromText(text);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  TKtConfig config_;
};

TEST_F(KtenCfg, DefaultsWithoutFile) {
  // Without a kten.cfg, Config() answers the built-in defaults and raises no dialog.
  const TKtConfig& c = Config();
  EXPECT_FALSE(c.Logging());
  EXPECT_EQ(c.ProductName(), "");
  EXPECT_TRUE(c.RequireMediaDir());
  EXPECT_EQ(c.SceneHeight(), 480);
  EXPECT_EQ(c.SceneWidth(), 640);
  // Installer texts keep backslash escapes as literal characters: the defaults hold a backslash
  // and n, not a line break.
  EXPECT_EQ(c.InstallerText(1), "No install location(s) specified in ini-file; cannot install.");
  EXPECT_EQ(c.InstallerText(17),
            "Download from %s location \"%s\" failed.\\n\\nStatus Code = %d\\nReason = %s");
  EXPECT_EQ(c.InstallerText(25), "Installation failed.");
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(KtenCfg, ReadsEveryKeyFromTheLastLineThatHasIt) {
  // Each key takes its value from the last line naming it exactly at the line's start followed by
  // a space, so width ends at 1024 and height at the "$258" line, hexadecimal for 600; a bare CR
  // also ends a line.
  EXPECT_EQ(Load("setLogging true\r\n"
                 "setSceneWidth 800\r\n"
                 "setProductName \"Spanish for Beginners\"\r\n"
                 "setRequireMediaDir false\n"
                 "setSceneHeight $258\r"
                 "setSceneWidth 1024\n"
                 "setText01_05 `Auto|By hand|Stop`\n"
                 "setText01_25 Failed.\n"
                 "setText01_25 Broken.\n"
                 " setSceneHeight 100\n"          // leading blank: not the key
                 "setSceneHeight\t200\n"          // tab: not the key
                 "setsceneheight 300\n"           // keys are case-sensitive
                 "setSceneHeightX 400\n"),
            "");
  EXPECT_TRUE(config_.Logging());
  EXPECT_EQ(config_.ProductName(), "Spanish for Beginners");
  EXPECT_FALSE(config_.RequireMediaDir());
  EXPECT_EQ(config_.SceneHeight(), 600);
  EXPECT_EQ(config_.SceneWidth(), 1024);
  // setText01_NN fills InstallerText(NN), and a value in backquotes loses them while the spaces
  // and bars inside are kept.
  EXPECT_EQ(config_.InstallerText(5), "Auto|By hand|Stop");
  EXPECT_EQ(config_.InstallerText(25), "Broken.");
  EXPECT_EQ(config_.InstallerText(24), "Installation cancelled.");
  // Every other installer text keeps its default, so a setText line changes only its own number.
  for (int i = 1; i <= TKtConfig::kInstallerTextCount; ++i) {
    if (i == 5 || i == 25) continue;
    EXPECT_EQ(config_.InstallerText(i), TKtConfig::DefaultInstallerText(i)) << i;
  }
}

TEST_F(KtenCfg, LineErrorsNameTheLineAndStopTheBuild) {
  struct Case {
    std::string text;
    std::string dialog;
  } cases[] = {
      {"setLogging false\nsetProductName Spanish for Beginners\n",
       "Error in kten.cfg line #2: Only one parameter allowed."},
      {"\n\n\nsetLogging \n", "Error in kten.cfg line #4: Only one parameter allowed."},
      {"setText01_03 \"a\" \"b\"\n", "Error in kten.cfg line #1: Only one parameter allowed."},
      // Only the last line of a key is looked at, so an earlier bad one is harmless...
      {"setSceneWidth 1 2\nsetSceneWidth 3 4\n", "Error in kten.cfg line #2: Only one parameter allowed."},
  };
  // Each case starts from a default-built config so nothing carries over from the one before.
  for (const auto& c : cases) {
    dialogs_.clear();
    TKtConfig fresh;
    config_ = fresh;
    std::string error = Load(c.text);
    // A line error shows one dialog naming the 1-based line, blank lines counted, and the
    // exception text then names an assertion and ktconfig.
    EXPECT_NE(error.find("Assertion"), std::string::npos) << error;
    EXPECT_NE(error.find("ktconfig"), std::string::npos) << error;
    EXPECT_EQ(dialogs_, std::vector<std::string>{c.dialog}) << c.text;
    EXPECT_FALSE(config_.Logging());  // nothing taken over from a failed build
  }
  // ...and an earlier bad line of another key is not reached before it.
  dialogs_.clear();
  EXPECT_EQ(Load("setSceneWidth 1 2\nsetSceneWidth 700\n"), "");
  EXPECT_EQ(config_.SceneWidth(), 700);
}

TEST_F(KtenCfg, ConversionErrors) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"setLogging True\n", "Invalid Boolean value \"True\" (must be \"true\" or \"false\")"},
      {"setRequireMediaDir 1\n", "Invalid Boolean value \"1\" (must be \"true\" or \"false\")"},
      {"setSceneWidth wide\n", "'wide' is not a valid integer value"},
      {"setSceneHeight 12px\n", "'12px' is not a valid integer value"},
      {"setSceneHeight 99999999999\n", "'99999999999' is not a valid integer value"},
      {"setSceneWidth 0\n", "Error in kten.cfg line #1: setSceneWidth must be between 1 and 8192."},
      {"setSceneHeight -480\n", "Error in kten.cfg line #1: setSceneHeight must be between 1 and 8192."},
      {"setProductName \"Spanish\n", "Quotation mismatch: \"Spanish"},
  };
  // Conversion and range errors come back as the exception text with no dialog; range errors carry
  // the line prefix themselves, conversion errors do not.
  for (const auto& c : cases) {
    EXPECT_EQ(Load(c.text), c.error) << c.text;
    EXPECT_TRUE(dialogs_.empty());
  }
}

TEST(KtenCfgRules, IntegersAndBooleans) {
  // A $ or 0x prefix reads hexadecimal; hex takes up to 32 bits and wraps, so $FFFFFFFF is -1,
  // while decimal must fit a signed 32-bit value.
  EXPECT_EQ(KtStrToInt("640"), 640);
  EXPECT_EQ(KtStrToInt("-17"), -17);
  EXPECT_EQ(KtStrToInt("$1F"), 31);
  EXPECT_EQ(KtStrToInt("0x1f"), 31);
  EXPECT_EQ(KtStrToInt("$FFFFFFFF"), -1);
  EXPECT_EQ(KtStrToInt("-2147483648"), INT32_MIN);
  // Empty input, a bare sign or prefix, more than 32 bits, inner blanks and exponents all throw
  // EKtConvertError.
  for (const char* bad : {"", "-", "$", "2147483648", "$100000000", "1 2", "0x", "1e3"})
    EXPECT_THROW(KtStrToInt(bad), EKtConvertError) << bad;
  // Only the exact lowercase words are booleans; a change of case or a leading blank throws.
  EXPECT_TRUE(KtStrToBool("true"));
  EXPECT_FALSE(KtStrToBool("false"));
  for (const char* bad : {"TRUE", "False", " true", "", "yes"}) EXPECT_THROW(KtStrToBool(bad), EKtConvertError) << bad;
}

TEST(KtenCfgRules, LinesSplitAsAStringListReadsThem) {
  // CRLF, LF and bare CR each end a line; a final terminator adds no empty line, an inner blank
  // line is kept, a leading UTF-8 byte order mark is dropped and empty text gives no lines.
  EXPECT_EQ(KtSplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(KtSplitLines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(KtSplitLines("\xEF\xBB\xBFsetLogging true"), std::vector<std::string>{"setLogging true"});
  EXPECT_TRUE(KtSplitLines("").empty());
}

TEST_F(KtenCfg, ConfigIsBuiltOnceFromItsSource) {
  // The counter shows the source is read only on the first Config() call and the built result is
  // kept.
  int calls = 0;
  SetConfigSource([&calls]() -> std::optional<std::string> {
    ++calls;
    return std::string("setSceneWidth 800\nsetProductName Demo\n");
  });
  EXPECT_EQ(Config().SceneWidth(), 800);
  EXPECT_EQ(Config().ProductName(), "Demo");
  EXPECT_EQ(calls, 1);
  // A failed build is not kept: the error reaches the caller each time.
  ResetConfigForTests();
  // After the reset the new source is read; "yes" is no boolean, so every call fails conversion.
  SetConfigSource([]() -> std::optional<std::string> { return std::string("setLogging yes\n"); });
  EXPECT_THROW(Config(), EKtConvertError);
  EXPECT_THROW(Config(), EKtConvertError);
  // A source with no text gives the defaults.
  SetConfigSource([]() -> std::optional<std::string> { return std::nullopt; });
  EXPECT_EQ(Config().SceneWidth(), 640);
}

}  // namespace

namespace {

TEST_F(KtenCfg, ComesFromTheCourseContent) {
  // The file is packed into an archive in the course directory; the resource manager, reset and
  // pointed at a base path there, is where Config() finds it.
  WriteFile(root_ + "/pack/kten.cfg", "setSceneWidth 800\r\nsetProductName \"Demo Course\"\r\n");
  ktark::Pack(root_ + "/course/demo.kta", {root_ + "/pack/kten.cfg"}, 0);
  // FreeInstance drops the resource manager so the new base path takes effect.
  TKtResManager::FreeInstance();
  TKtResManager::SetBasePath(root_ + "/course/demo.exe");
  EXPECT_EQ(Config().SceneWidth(), 800);
  EXPECT_EQ(Config().ProductName(), "Demo Course");
  // Content without "kten.cfg" gives the defaults.
  ResetConfigForTests();
  TKtResManager::FreeInstance();
  // A base path with no course archive beside it.
  TKtResManager::SetBasePath(root_ + "/elsewhere/none.exe");
  EXPECT_EQ(Config().SceneWidth(), 640);
  // Freed again so later tests start without this base path.
  TKtResManager::FreeInstance();
}

}  // namespace
