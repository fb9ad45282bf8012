#pragma once
// The class table of the script interface: ClassIndex -> class name and
// factory. The indices are part of the compiled-script interface and never
// change. Each class registers its factory from its own source file with
// KT_REGISTER_CLASS; the object manager only asks this table.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TKtObject;

enum TKtClassIndex : int32_t {
  kKtClassString = 0,
  kKtClassSystem = 1,
  kKtClassTimer = 2,
  kKtClassSprite = 3,
  kKtClassMediaPlayer = 4,
  kKtClassStdMediaPlayer = 5,
  kKtClassMediaButtons = 6,
  kKtClassIEMediaPlayer = 7,
  kKtClassHtmlViewer = 8,
  kKtClassMemo = 9,
  kKtClassPerson = 10,
  kKtClassGlossaryWindow = 11,
  kKtClassCommentWindow = 12,
  kKtClassEdit = 13,
  kKtClassFont = 14,
  kKtClassGapfill = 15,
  kKtClassDictor = 16,
  kKtClassText = 17,
  kKtClassPicture = 18,
  kKtClassStringList = 19,
  kKtClassUserListComboBox = 20,
  kKtClassAudioRecorder = 21,
  kKtClassVars = 22,
  kKtClassCrossword = 23,
  kKtClassScriptProcessor = 24,
  kKtClassSa1TestManager = 25,
  kKtClassMatrix = 26,
};

inline constexpr int32_t kKtClassCount = 27;

inline constexpr std::array<std::string_view, kKtClassCount> kKtClassNames = {
    "TKtStringObject",          "TKtSystemObject",           "TKtTimerObject",
    "TKtSpriteObject",          "TKtMediaPlayerObject",      "TKtStdMediaPlayerObject",
    "TKtMediaButtonsObject",    "TKtIEMediaPlayerObject",    "TKtHtmlViewerObject",
    "TKtMemoObject",            "TKtPersonObject",           "TKtGlossaryWindowObject",
    "TKtCommentWindowObject",   "TKtEditObject",             "TKtFontObject",
    "TKtGapfillObject",         "TKtDictorObject",           "TKtTextObject",
    "TKtPictureObject",         "TKtStringListObject",       "TKtUserListComboBoxObject",
    "TKtAudioRecorderObject",   "TKtVarsObject",             "TKtCrosswordObject",
    "TKtScriptProcessorObject", "TKtSa1TestManagerObject",   "TKtMatrixObject",
};

// Builds a new, not yet registered object of one class.
using TKtClassFactory = std::function<std::unique_ptr<TKtObject>()>;

inline constexpr bool KtValidClassIndex(int32_t classIndex) {
  return classIndex >= 0 && classIndex < kKtClassCount;
}

// The class name of an index; empty outside 0..26.
std::string_view KtClassName(int32_t classIndex);

// Installs the factory of a class and returns the one it replaces (empty when
// there was none). An empty factory makes the class unavailable again.
// Raises EMwException for an index outside 0..26.
TKtClassFactory KtRegisterClass(int32_t classIndex, TKtClassFactory factory);

// The factory of a class; empty when the class is not available.
TKtClassFactory KtClassFactory(int32_t classIndex);

// The registration KT_REGISTER_CLASS makes at start-up. A second class for
// the same index is a build error: it is reported on stderr and the program
// aborts before main, so that the first test run shows it.
bool KtInstallClass(int32_t classIndex, TKtClassFactory factory);

// Puts a stand-in factory in place for its lifetime and restores the previous
// one afterwards (tests use it, e.g. a minimal system object for index 1).
class TKtClassOverride {
public:
  TKtClassOverride(int32_t classIndex, TKtClassFactory factory)
      : classIndex_(classIndex), previous_(KtRegisterClass(classIndex, std::move(factory))) {}
  ~TKtClassOverride() { KtRegisterClass(classIndex_, std::move(previous_)); }
  TKtClassOverride(const TKtClassOverride&) = delete;
  TKtClassOverride& operator=(const TKtClassOverride&) = delete;

private:
  int32_t classIndex_;
  TKtClassFactory previous_;
};

// Registers class `cls` (default-constructible, derived from TKtObject) under
// `index` when the program starts. Use once, at namespace scope of the class's
// own .cpp file; the index must match the class name in the table.
#define KT_REGISTER_CLASS(index, cls)                                                            \
  static_assert(kKtClassNames[(index)] == #cls, "KT_REGISTER_CLASS: " #cls " does not belong "   \
                                                "to that class index");                          \
  namespace {                                                                                    \
  [[maybe_unused]] const bool ktClassRegistered_##cls =                                          \
      KtInstallClass((index), [] { return std::unique_ptr<TKtObject>(std::make_unique<cls>()); });  \
  }
