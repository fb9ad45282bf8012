/*
 * Describes the script interface: its classes, each class's numbered messages with typed
 * arguments, a result and an effect, the base messages every object answers, and the events that
 * code arguments name. Compact string rows are parsed once into Class, Message, Event and Value
 * objects, on the first call of any lookup. While building, duplicate message numbers and unknown
 * kinds or events throw std::logic_error. The lookups search by index or name, and KindName and
 * Signature turn parsed values back into text.
 */
#include "kten/iface/ktiface.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace ktiface {
namespace {

// One row per message. Arguments in push order: "kind name, kind name"; a kind
// is int, bool, colour, string, code (optionally code:event), text, any, object
// or a class's script name. The result is a kind or empty.
struct RawMessage {
  // Row number in kRawClasses, or -1 for the base rows, which are never placed into a class.
  int cls;
  // Message number within its class; Tables rejects a repeat within one class.
  int index;
  const char* name;
  // Comma-separated "kind name" pairs, parsed by ParseArgs; an empty string means no arguments.
  const char* args;
  // An empty string means the message returns nothing; Build skips parsing it.
  const char* result;
  // Rows that give no fifth field get Plain.
  Effect effect = Effect::Plain;
};

// Short names so the table rows stay one line each.
constexpr Effect P = Effect::Plain;
constexpr Effect PT = Effect::PassThrough;
constexpr Effect B = Effect::Borrows;
constexpr Effect C = Effect::Creates;
constexpr Effect D = Effect::Defers;
constexpr Effect R = Effect::RunsCode;

// halts is copied to Class::halts; in the table below it is set only for MediaPlayer.
struct RawClass {
  const char* className;
  const char* scriptName;
  bool halts;
};

// Row position is the class index: messages refer to it by cls, Tables gives classes[i] the index
// i, and script names resolve to it, so "Sprite" is 3.
const RawClass kRawClasses[kClassCount] = {
    {"TKtStringObject", "String", false},
    {"TKtSystemObject", "System", false},
    {"TKtTimerObject", "Timer", false},
    {"TKtSpriteObject", "Sprite", false},
    {"TKtMediaPlayerObject", "MediaPlayer", true},
    {"TKtStdMediaPlayerObject", "StdMediaPlayer", false},
    {"TKtMediaButtonsObject", "MediaButtons", false},
    {"TKtIEMediaPlayerObject", "IEMediaPlayer", false},
    {"TKtHtmlViewerObject", "HtmlViewer", false},
    {"TKtMemoObject", "Memo", false},
    {"TKtPersonObject", "Person", false},
    {"TKtGlossaryWindowObject", "GlossaryWindow", false},
    {"TKtCommentWindowObject", "CommentWindow", false},
    {"TKtEditObject", "Edit", false},
    {"TKtFontObject", "Font", false},
    {"TKtGapfillObject", "Gapfill", false},
    {"TKtDictorObject", "Dictor", false},
    {"TKtTextObject", "Text", false},
    {"TKtPictureObject", "Picture", false},
    {"TKtStringListObject", "StringList", false},
    {"TKtUserListComboBoxObject", "UserListComboBox", false},
    {"TKtAudioRecorderObject", "AudioRecorder", false},
    {"TKtVarsObject", "Vars", false},
    {"TKtCrosswordObject", "Crossword", false},
    {"TKtScriptProcessorObject", "ScriptProcessor", false},
    {"TKtSa1TestManagerObject", "TestManager", false},
    {"TKtMatrixObject", "Matrix", false},
};

// Base messages of every script object (class -1 here).
const RawMessage kRawBase[] = {
    {-1, 1000, "getProperty", "string name", "string"},
    {-1, 1001, "setProperty", "string name, string value", ""},
};

// A System message named passValue that takes and returns any with the PassThrough effect. Fifteen
// numbers share this name, so a lookup by name finds only the lowest, 19.
#define PASS(i) {1, i, "passValue", "any value", "any", PT}
// A System message without arguments that returns a handle of class c with the Creates effect. The
// class name is resolved while parsing, so a misspelt name throws when the tables are built.
#define NEW(i, n, c) {1, i, n, "", c, C}

// Grouped by class, but the order within a class is free because Tables sorts each class by
// number. Numbers may leave gaps, as Edit does at 7 and 8.
const RawMessage kRawMessages[] = {
    // String object
    {0, 0, "assign", "String source", "", B},
    {0, 1, "assignLiteral", "text offset", ""},
    {0, 2, "append", "String source", "", B},
    {0, 3, "compare", "String other", "int", B},

    // System object: scenes, transitions and flow
    {1, 0, "transitionTo", "code:scene scene", "", D},
    {1, 10, "getPreviousScene", "", "code"},
    {1, 77, "getCurrentScene", "", "code"},
    {1, 14, "setFadeNext", "bool fade", ""},
    {1, 34, "prepareTransition", "", ""},
    {1, 35, "runTransition", "int milliseconds", ""},
    {1, 26, "beginUpdate", "", ""},
    {1, 27, "endUpdate", "", ""},
    {1, 70, "disableInput", "", ""},
    {1, 71, "enableInput", "", ""},
    {1, 20, "processMessages", "", ""},
    {1, 69, "sleep", "int milliseconds", ""},
    {1, 80, "callRoutine", "code:value routine, int value", "", R},
    {1, 116, "postNotify", "code:notify routine, int zero", ""},
    {1, 65, "setKeyHandler", "code:key handler", ""},
    {1, 117, "setFunctionKeyHandler", "code:key handler", ""},
    {1, 106, "stopAllMedia", "", ""},
    // object creation
    NEW(5, "newTimer", "Timer"),
    NEW(6, "newSprite", "Sprite"),
    NEW(9, "newMediaPlayer", "MediaPlayer"),
    NEW(11, "newStdMediaPlayer", "StdMediaPlayer"),
    NEW(12, "newMediaButtons", "MediaButtons"),
    NEW(13, "newIEMediaPlayer", "IEMediaPlayer"),
    NEW(15, "newHtmlViewer", "HtmlViewer"),
    NEW(16, "newMemo", "Memo"),
    NEW(18, "newPerson", "Person"),
    NEW(22, "newGlossaryWindow", "GlossaryWindow"),
    NEW(23, "newCommentWindow", "CommentWindow"),
    NEW(42, "newEdit", "Edit"),
    NEW(44, "newGapfill", "Gapfill"),
    NEW(47, "newDictor", "Dictor"),
    NEW(60, "newPicture", "Picture"),
    NEW(62, "newStringList", "StringList"),
    NEW(78, "newUserListComboBox", "UserListComboBox"),
    NEW(84, "newAudioRecorder", "AudioRecorder"),
    NEW(94, "newVars", "Vars"),
    NEW(98, "newCrossword", "Crossword"),
    NEW(110, "newScriptProcessor", "ScriptProcessor"),
    NEW(121, "newTestManager", "TestManager"),
    NEW(122, "newMatrix", "Matrix"),
    // stage, sound and messages
    {1, 1, "setBackgroundColor", "colour colour", ""},
    {1, 2, "getBackgroundColor", "", "colour"},
    {1, 8, "setStageColor", "colour colour", ""},
    {1, 3, "loadBackgroundImage", "string image", ""},
    {1, 4, "playSound", "string audio", ""},
    {1, 52, "sayLetters", "string text", ""},
    {1, 32, "showNote", "string text", ""},
    {1, 127, "showStageMessage", "int kind, string text", ""},
    {1, 17, "confirm", "string question", "bool"},
    {1, 29, "inform", "string text", ""},
    {1, 75, "showPictureDialog", "string picture, string hotSpotMap", "string"},
    {1, 101, "showDialog",
     "string picture, int width, int height, colour windowColor, int offsetX, int offsetY, string text, "
     "int textLeft, int textTop, int textWidth, int textHeight, colour textBackground, string fontName, "
     "int fontSize, colour fontColor, string hotSpotMap, int timeout",
     "string"},
    {1, 55, "setTitle", "string title", ""},
    {1, 76, "getTitle", "", "string"},
    {1, 111, "isDebugView", "", "bool"},
    // strings and numbers
    {1, 7, "randomRange", "int low, int high", "int"},
    {1, 21, "pos", "string text, string needle", "int"},
    {1, 30, "intToStr", "int value", "string"},
    {1, 33, "length", "string text", "int"},
    {1, 36, "strToInt", "string text", "int"},
    {1, 37, "copy", "string text, int index, int count", "string"},
    {1, 38, "delete", "string text, int index, int count", "string"},
    {1, 45, "chr", "int code", "string"},
    {1, 48, "fieldCount", "string text, string separator", "int"},
    {1, 49, "getField", "string text, string separator, int index", "string"},
    {1, 86, "setField", "string text, string separator, int index, string value", "string"},
    {1, 59, "replaceAll", "string text, string old, string new", "string"},
    {1, 66, "trim", "string text", "string"},
    {1, 68, "normalize", "string text", "string"},
    {1, 50, "closestAnswer", "string alternatives, string answer", "string"},
    {1, 51, "answerMatches", "string alternatives, string answer", "bool"},
    {1, 97, "multiplyDecimal", "string a, string b, int decimals, string separator", "string"},
    {1, 108, "divideDecimal", "string a, string b, int decimals, string separator", "string"},
    {1, 112, "intToHex", "int value, int digits", "string"},
    {1, 118, "randomSequence", "int low, int high, int width, string separator", "string"},
    {1, 124, "checksum", "string text", "int"},
    {1, 120, "changeFileExt", "string name, string extension", "string"},
    {1, 82, "makeTempFile", "string suffix", "string"},
    {1, 87, "splitParams", "string text, StringList list", ""},
    {1, 96, "findLine", "StringList list, string key", "string"},
    PASS(19), PASS(25), PASS(43), PASS(72), PASS(88), PASS(89), PASS(90), PASS(91), PASS(92),
    PASS(93), PASS(99), PASS(100), PASS(102), PASS(103), PASS(107),
    {1, 24, "dropTwo", "any first, any second", ""},
    // user data, files, resources and programs
    {1, 56, "getUserBool", "string name, bool default", "bool"},
    {1, 57, "setUserBool", "string name, bool value", ""},
    {1, 63, "getUserString", "string name, string default", "string"},
    {1, 64, "setUserString", "string name, string value", ""},
    {1, 58, "deleteUserItems", "string prefix, string suffix", ""},
    {1, 79, "setUser", "string userName", "bool"},
    {1, 81, "userExists", "string userName", "bool"},
    {1, 114, "canCreateUserFile", "string userName", "bool"},
    {1, 83, "deleteFile", "string path", "bool"},
    {1, 136, "fileExists", "string path", "bool"},
    {1, 61, "resourceExists", "string name", "bool"},
    {1, 126, "hasContainer", "string extension", "bool"},
    {1, 119, "resourceFilePath", "string name", "string"},
    {1, 123, "prefetch", "string name", ""},
    {1, 105, "listResources", "", "StringList", C},
    {1, 104, "loadScriptText", "string resource", "StringList", C},
    {1, 135, "readRegistry", "string key, string valueName, string default", "string"},
    {1, 113, "execute", "string command", ""},
    {1, 125, "installPart", "string primary, string secondary, string manual", ""},
    {1, 137, "sceneState", "string scene", "int"},
    {1, 128, "divaceAvailable", "", "bool"},
    {1, 129, "divaceSetup", "int videoX, int videoY, int smallX, int smallY", ""},
    {1, 130, "divacePlay", "string media", ""},
    {1, 131, "divaceClose", "", ""},
    {1, 73, "sendKeys", "string keys, bool wait", ""},
    // logging, options and information
    {1, 132, "logMsg", "string event, string details", ""},
    {1, 133, "sysOption", "string name, string value", ""},
    {1, 95, "sysInfo", "int selector", "string"},
    // sprite arrangement by tags
    {1, 67, "spritesOverlap", "Sprite a, Sprite b", "bool"},
    {1, 28, "allWithinDistance", "string tagA, string tagB, int maxDistance", "bool"},
    {1, 46, "allOverlap", "string tagA, string tagB", "bool"},
    {1, 41, "findSpriteByTags", "string tags", "Sprite"},
    {1, 31, "shuffleSprites", "string tag", ""},
    {1, 39, "moveSprite", "Sprite sprite, int x, int y, int delay, int steps, code:done done", "", R},
    {1, 40, "snapToSlot",
     "Sprite sprite, string slotTag, int maxDistance, string occupiedTag, int mode, int x, int y", ""},
    {1, 53, "snapToNearest", "Sprite sprite, string tag, int maxDistance", ""},
    {1, 74, "snapToNearestWithin", "Sprite sprite, string tag, int maxDistance, int maxDx, int maxDy", ""},
    {1, 54, "slideInSlots", "Sprite sprite, string slotTag, string bubbleTag, int mode, int x, int y", ""},
    {1, 85, "allTagsRelated", "int relation, string tag1, string tag2, int limit, any ignored", "bool"},
    {1, 109, "countTagsRelated", "int relation, string pairs, int limit, any ignored", "int"},
    {1, 115, "getLastMatch", "", "Sprite"},
    {1, 134, "storeSpritePositions", "", ""},

    // Timer
    {2, 0, "setInterval", "int milliseconds", ""},
    {2, 1, "getInterval", "", "int"},
    {2, 2, "setHandler", "code:timer handler", ""},
    {2, 3, "getHandler", "", "code"},
    {2, 4, "start", "", ""},
    {2, 5, "stop", "", ""},

    // Sprite
    {3, 0, "setLeft", "int x", ""},
    {3, 1, "getLeft", "", "int"},
    {3, 2, "setTop", "int y", ""},
    {3, 3, "getTop", "", "int"},
    {3, 4, "setVisible", "bool visible", ""},
    {3, 5, "getVisible", "", "bool"},
    {3, 6, "setFrame", "int index", ""},
    {3, 7, "getFrame", "", "int"},
    {3, 8, "setFrameCount", "int count", ""},
    {3, 9, "getFrameCount", "", "int"},
    {3, 10, "loadPicture", "string name", ""},
    {3, 11, "setOnClick", "code:spriteEvent handler", ""},
    {3, 12, "getOnClick", "", "code"},
    {3, 13, "setBounds", "int left, int top, int width, int height", ""},
    {3, 14, "setClickSound", "string name", ""},
    {3, 15, "setCanMove", "bool canMove", ""},
    {3, 16, "setMoveLimits", "int left, int top, int right, int bottom", ""},
    {3, 17, "setOnEndMove", "code:spriteEvent handler", ""},
    {3, 18, "setTags", "string tags", ""},
    {3, 19, "getTags", "", "string"},
    {3, 20, "setMasked", "", ""},
    {3, 21, "setOnBeginMove", "code:spriteEvent handler", ""},
    {3, 22, "getCentreX", "", "int"},
    {3, 23, "getCentreY", "", "int"},
    {3, 24, "getMoveStartX", "", "int"},
    {3, 25, "getMoveStartY", "", "int"},
    {3, 26, "setText", "string text", ""},
    {3, 27, "setTextColor", "colour colour", ""},
    {3, 28, "getTextWidth", "", "int"},
    {3, 29, "getWidth", "", "int"},
    {3, 30, "getHeight", "", "int"},
    {3, 31, "setOnMove", "code:spriteEvent handler", ""},
    {3, 32, "setEnabled", "bool enabled", ""},
    {3, 33, "setTargetScene", "code:scene scene", ""},
    {3, 34, "getTargetScene", "", "code"},
    {3, 35, "getUserData", "", "int"},
    {3, 36, "setUserData", "int value", ""},
    {3, 37, "getTextObject", "", "Text"},
    {3, 38, "setOnMouseUp", "code:spriteMouse handler", ""},
    {3, 39, "setWidth", "int width", ""},
    {3, 40, "setHeight", "int height", ""},
    {3, 41, "setNote", "string text", ""},
    {3, 42, "getNote", "", "string"},
    {3, 43, "setOnMouseDown", "code:spriteMouse handler", ""},
    {3, 44, "getCanMove", "", "bool"},
    {3, 45, "bringToFront", "", ""},
    {3, 46, "findStackedSprite", "string tag", "Sprite"},
    {3, 47, "setFilled", "bool filled", ""},
    {3, 48, "setColor", "colour colour", ""},
    {3, 49, "setCentre", "int x, int y", ""},
    {3, 50, "getPixel", "int x, int y", "colour"},
    {3, 51, "loadMaskedPicture", "string name, string maskKind", ""},
    {3, 52, "sendToBack", "", ""},
    {3, 53, "getPictureName", "", "string"},
    {3, 54, "setMaskMouse", "bool maskMouse", ""},
    {3, 55, "fitWidthToText", "int margin", "int"},

    // Media players (standard 5 and embedded 7); 4 has no messages of its own
#define MEDIA(c, ev)                                             \
  {c, 0, "setPlayerBounds", "int left, int top, int width, int height", ""}, \
  {c, 1, "closeMedia", "", ""},                                  \
  {c, 2, "getMediaLength", "", "int"},                           \
  {c, 3, "getMediaFile", "", "string"},                          \
  {c, 4, "getPlayerHandler", "", "code"},                        \
  {c, 5, "setPlayerHandler", "code:" ev " handler", ""},         \
  {c, 6, "openMedia", "string fileName", ""},                    \
  {c, 7, "playMedia", "", ""},                                   \
  {c, 8, "getMediaPosition", "", "int"},                         \
  {c, 9, "setMediaPosition", "int milliseconds", ""},            \
  {c, 10, "getMediaMode", "", "int"},                            \
  {c, 11, "stopMedia", "", ""},                                  \
  {c, 12, "attachButtons", "MediaButtons buttons", ""},          \
  {c, 13, "setPlayerVisible", "bool visible", ""},               \
  {c, 14, "getCompanionPage", "", "string"}
    MEDIA(5, "stdMediaEvent"),
    {5, 15, "showFirstFrame", "", ""},
    MEDIA(7, "ieMediaEvent"),
#undef MEDIA

    // Media buttons
    {6, 0, "setButtonsPosition", "int left, int top", ""},
    {6, 1, "loadButtons", "string image", ""},
    {6, 2, "getButtonHandler", "", "code"},
    {6, 3, "setButtonHandler", "code:mediaButtons handler", ""},
    {6, 4, "showScriptButton", "bool show", ""},
    {6, 5, "enableScriptButton", "bool enable", ""},

    // HTML viewer
    {8, 0, "setBounds", "int left, int top, int width, int height", ""},
    {8, 1, "loadDocument", "string name", ""},
    {8, 2, "clear", "", ""},
    {8, 3, "getVisible", "", "bool"},
    {8, 4, "setVisible", "bool visible", ""},
    {8, 5, "getDocumentName", "", "string"},
    {8, 6, "getOnLinkClick", "", "code"},
    {8, 7, "setOnLinkClick", "code:htmlLink handler", ""},
    {8, 8, "setBorder", "bool border", ""},
    {8, 9, "setSelectable", "bool selectable", ""},
    {8, 10, "getSelectedText", "", "string"},
    {8, 11, "setOnMouseUp", "code:htmlMouse handler", ""},
    {8, 12, "loadFromStringList", "StringList list", ""},
    {8, 13, "setBackgroundColor", "colour colour", ""},
    {8, 14, "print", "string caption", ""},

    // Memo
    {9, 0, "setBounds", "int left, int top, int width, int height", ""},
    {9, 1, "getVisible", "", "bool"},
    {9, 2, "setVisible", "bool visible", ""},
    {9, 3, "clear", "", ""},
    {9, 4, "print", "string title", ""},
    {9, 5, "setColor", "colour colour", ""},
    {9, 6, "focus", "", ""},
    {9, 7, "loadText", "string name", ""},
    {9, 8, "setReadOnly", "bool readOnly", ""},
    {9, 9, "setEnabled", "bool enabled", ""},

    // Person
    {10, 0, "setPersonPosition", "int left, int top", ""},
    {10, 1, "loadPersonPicture", "string image", ""},
    {10, 2, "loadHitMap", "string image", ""},
    {10, 3, "getPersonText1", "", "string"},
    {10, 4, "setPersonText1", "string text", ""},
    {10, 5, "getPersonText2", "", "string"},
    {10, 6, "setPersonText2", "string text", ""},
    {10, 7, "getPersonText3", "", "string"},
    {10, 8, "setPersonText3", "string text", ""},
    {10, 9, "setRegionHandler", "code:personRegion handler", ""},

    // Glossary and comment windows
    {11, 0, "showGlossary", "string link", ""},
    {12, 0, "showComment", "string link", ""},

    // Edit (7 and 8 are not its own)
    {13, 0, "setLeft", "int x", ""},
    {13, 1, "setEnabled", "bool enabled", ""},
    {13, 2, "setVisible", "bool visible", ""},
    {13, 3, "setColor", "colour colour", ""},
    {13, 4, "setBorder", "int border", ""},
    {13, 5, "setText", "string text", ""},
    {13, 6, "getText", "", "string"},
    {13, 9, "setTop", "int y", ""},
    {13, 10, "setWidth", "int width", ""},
    {13, 11, "setHeight", "int height", ""},
    {13, 12, "getFont", "", "Font"},
    {13, 13, "focus", "", ""},
    {13, 14, "setOnEnter", "code:editEnter handler", ""},
    {13, 15, "selectAll", "", ""},

    // Font
    {14, 0, "setColor", "colour colour", ""},
    {14, 1, "getColor", "", "colour"},
    {14, 2, "setName", "string name", ""},
    {14, 3, "getName", "", "string"},
    {14, 4, "setSize", "int points", ""},
    {14, 5, "getSize", "", "int"},
    {14, 6, "setStyle", "int style", ""},
    {14, 7, "getStyle", "", "int"},

    // Gap-fill
    {15, 0, "setSpellMode", "bool spellMode", ""},
    {15, 1, "getSpellMode", "", "bool"},
    {15, 2, "checkGaps", "bool mark", "int"},
    {15, 3, "clearGaps", "", ""},
    {15, 4, "setColor", "colour colour", ""},
    {15, 5, "getColor", "", "colour"},
    {15, 6, "getTextFont", "", "Font"},
    {15, 7, "getGapFont", "", "Font"},
    {15, 8, "emptyString", "", "string"},
    {15, 9, "ignoreString", "string text", ""},
    {15, 10, "loadText", "string name", ""},
    {15, 11, "setCommentHandler", "code:gapComment handler", ""},
    {15, 12, "getCommentHandler", "", "code"},
    {15, 13, "showAnswers", "", ""},
    {15, 14, "getGapCount", "", "int"},
    {15, 15, "resetColors", "", ""},
    {15, 16, "setBounds", "int left, int top, int width, int height", ""},
    {15, 17, "setEnabled", "bool enabled", ""},
    {15, 18, "focusFirstGap", "", ""},
    {15, 19, "setWrongColors", "colour fontColor, colour backgroundColor", ""},
    {15, 20, "clearText", "", ""},
    {15, 21, "setVisible", "bool visible", ""},
    {15, 22, "getFocusedComment", "", "string"},
    {15, 23, "loadTextFromList", "StringList list", ""},
    {15, 24, "getHint", "", "string"},
    {15, 25, "setEnterHandler", "code:gapEnter handler", ""},

    // Dictation
    {16, 0, "setupDictation",
     "string headingImage, string instructionText, string initialText, string audioFile, string originalText", ""},
    {16, 1, "setClickHandler", "code:dictorClick handler", ""},
    {16, 2, "getDictationResult", "", "int"},

    // Text
    {17, 0, "getText", "", "string"},
    {17, 1, "setText", "string text", ""},
    {17, 2, "getColor", "", "colour"},
    {17, 3, "setColor", "colour colour", ""},
    {17, 4, "getOpaque", "", "bool"},
    {17, 5, "setOpaque", "bool opaque", ""},
    {17, 6, "getFont", "", "Font"},
    {17, 7, "getOffsetX", "", "int"},
    {17, 8, "setOffsetX", "int value", ""},
    {17, 9, "getAlignX", "", "int"},
    {17, 10, "setAlignX", "int code", ""},
    {17, 11, "getShadowColor", "", "colour"},
    {17, 12, "setShadowColor", "colour colour", ""},
    {17, 13, "getShadowX", "", "int"},
    {17, 14, "setShadowX", "int value", ""},
    {17, 15, "getShadowY", "", "int"},
    {17, 16, "setShadowY", "int value", ""},
    {17, 17, "getOffsetY", "", "int"},
    {17, 18, "setOffsetY", "int value", ""},
    {17, 19, "getAlignY", "", "int"},
    {17, 20, "setAlignY", "int code", ""},

    // Picture button
    {18, 0, "loadPicture", "string name", ""},
    {18, 1, "setOnMouseUp", "code:pictureMouse handler", ""},
    {18, 2, "setLeft", "int x", ""},
    {18, 3, "setTop", "int y", ""},
    {18, 4, "setBounds", "int left, int top, int width, int height", ""},

    // String list
    {19, 0, "clearList", "", ""},
    {19, 1, "getListCount", "", "int"},
    {19, 2, "addString", "string text", ""},
    {19, 3, "addList", "StringList other", ""},
    {19, 4, "deleteString", "int index", ""},
    {19, 5, "insertString", "int index, string text", ""},
    {19, 6, "indexOfString", "string text", "int"},
    {19, 7, "getString", "int index", "string"},
    {19, 8, "setString", "int index, string text", ""},
    {19, 9, "joinList", "string separator", "string"},
    {19, 10, "splitString", "string text, string separator", ""},
    {19, 11, "loadList", "string name", ""},
    {19, 12, "getStringAsInteger", "int index", "int"},
    {19, 13, "sortList", "", ""},
    {19, 14, "assignList", "StringList other", ""},
    {19, 15, "addObject", "string text, int value", ""},
    {19, 16, "insertObject", "int index, string text, int value", ""},
    {19, 17, "getObject", "int index", "int"},
    {19, 18, "getValue", "string name", "string"},
    {19, 19, "getValueAsInteger", "string name", "int"},
    {19, 20, "addObject", "string text, int value", ""},

    // User list combo box
    {20, 0, "setComboLeft", "int left", ""},
    {20, 1, "setComboTop", "int top", ""},
    {20, 2, "setComboWidth", "int width", ""},
    {20, 3, "setComboText", "string text", ""},
    {20, 4, "getUserName", "", "string"},
    {20, 5, "focusCombo", "", ""},
    {20, 6, "fillUserList", "", ""},
    {20, 7, "setComboEnterHandler", "code:comboEnter handler", ""},

    // Audio recorder
    {21, 0, "startRecording", "", ""},
    {21, 1, "stopRecording", "string fileName", ""},

    // Variable store
    {22, 0, "setSceneOwned", "bool sceneOwned", ""},
    {22, 1, "clearVars", "", ""},
    {22, 2, "setVar", "string name, string value", ""},
    {22, 3, "getVar", "string name, string default", "string"},

    // Crossword
    {23, 0, "setCrosswordPosition", "int left, int top", ""},
    {23, 1, "loadCrossword", "string name", ""},
    {23, 2, "focusCrossword", "", ""},
    {23, 3, "isCrosswordSolved", "", "bool"},
    {23, 4, "setWordHandler", "code:crosswordWord handler", ""},
    {23, 5, "setCrosswordColors", "colour blackColor, colour lineColor", ""},
    {23, 6, "getCueCount", "", "int"},

    // Scene-script processor
    {24, 0, "registerClass", "int classIndex, string name, StringList table", ""},
    {24, 1, "loadScript", "StringList lines, string fileName", ""},
    {24, 2, "isRunning", "", "bool"},
    {24, 3, "run", "", "", R},
    {24, 4, "runFrom", "string label", "", R},
    {24, 5, "addObject", "string id, int classIndex, int value", ""},
    {24, 6, "removeObject", "string id", ""},
    {24, 7, "getObjectId", "", "string"},
    {24, 8, "getParamCount", "", "int"},
    {24, 9, "getParamBool", "int index", "bool"},
    {24, 10, "getParamInt", "int index", "int"},
    {24, 11, "getParamStr", "int index", "string"},
    {24, 12, "setSceneVar", "string name, string value", ""},
    {24, 13, "getSceneVar", "string name", "string"},
    {24, 14, "setAppVar", "string name, string value", ""},
    {24, 15, "getAppVar", "string name", "string"},
    {24, 16, "setUserVar", "string name, string value", ""},
    {24, 17, "getUserVar", "string name", "string"},
    {24, 18, "scriptError", "string text", ""},
    {24, 19, "objectExists", "string id", "bool"},
    {24, 20, "beginHandler", "", ""},
    {24, 21, "endHandler", "", ""},
    {24, 22, "dumpVars", "string which", ""},
    {24, 23, "labelExists", "string label", "bool"},
    {24, 24, "getIncludeFiles", "", "string"},

    // Test manager
    {25, 0, "setupTests", "string itemResource, string schedule, string levelDefinitions", "bool"},
    {25, 1, "selectTests", "int maxCount, StringList list", "bool"},
    {25, 2, "recordAnswer", "string itemId, bool correct", "bool"},
    {25, 3, "getSchedule", "", "string"},
    {25, 4, "countAtLevel", "int level", "int"},
    {25, 5, "wasNewItem", "", "bool"},
    {25, 6, "getLastLevel", "", "int"},
    {25, 7, "getTestError", "", "string"},
    {25, 8, "makeScheduleKey", "string resourceName, string suffix", "string"},

    // Matrix
    {26, 0, "loadMatrix", "string name", ""},
    {26, 1, "getMatrixWidth", "", "int"},
    {26, 2, "getMatrixHeight", "", "int"},
    {26, 3, "getMatrixValue", "int x, int y, int default", "int"},
};
#undef PASS
#undef NEW

// name is what a "code:name" argument refers to, args are parsed like message arguments, and when
// is copied into Event as a description.
struct RawEvent {
  const char* name;
  const char* args;
  const char* when;
};

// Each event named by a code argument of a message must appear here, or building the tables
// throws. Events() keeps this order.
const RawEvent kRawEvents[] = {
    {"scene", "int event", "a scene is built (0), shown (1) or left (3)"},
    {"key", "int zero, int key, int shift", "a key is released (system key handlers)"},
    {"value", "int value", "callRoutine runs the routine with the value"},
    {"notify", "int zero", "the deferred call of postNotify"},
    {"done", "int zero", "moveSprite has finished the move"},
    {"timer", "Timer timer", "a timer tick"},
    {"spriteEvent", "Sprite sprite", "a sprite is clicked, or a drag begins, moves or ends"},
    {"spriteMouse", "Sprite sprite, int button, int shift, int x, int y", "a mouse button goes down or up on a sprite"},
    {"htmlMouse", "HtmlViewer viewer, int button, int shift, int x, int y", "a mouse button goes up on an HTML viewer"},
    {"htmlLink", "HtmlViewer viewer, string target", "a link of an HTML viewer is clicked"},
    {"pictureMouse", "Picture picture, int button, int shift, int x, int y", "a mouse button goes up on a picture"},
    {"editEnter", "Edit edit", "Enter is pressed in an edit field"},
    {"stdMediaEvent", "StdMediaPlayer player, int event", "a standard media player reports an event"},
    {"ieMediaEvent", "IEMediaPlayer player, int event", "an embedded media player reports an event"},
    {"mediaButtons", "MediaButtons buttons", "the script button of a media button strip is clicked"},
    {"personRegion", "Person person, int region", "a region of a person picture is clicked"},
    {"gapComment", "Gapfill gapfill, string comment", "a gap's comment is clicked"},
    {"gapEnter", "Gapfill gapfill", "Enter is pressed in a gap"},
    {"dictorClick", "Dictor dictor", "the heading of a dictation is clicked"},
    {"crosswordWord", "Crossword crossword, string word, string cue", "the current crossword word changes"},
    {"comboEnter", "UserListComboBox combo", "Enter is pressed in the user list"},
    {"command", "int value", "a scene-script command bound to the routine runs"},
};

// Returns -2 when no class has the name, which differs from the base rows' -1; ParseKind treats
// any negative as unknown.
int32_t ClassIndexByScriptName(std::string_view name) {
  for (int i = 0; i < kClassCount; ++i)
    if (name == kRawClasses[i].scriptName) return i;
  return -2;
}

// Strips only blanks; tabs and other whitespace stay.
std::string Trimmed(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return std::string(s.substr(a, b - a));
}

// Parses a kind word (with an optional ":event" for code) into `v`.
Value ParseKind(std::string_view word) {
  Value v;
  std::string_view kind = word;
  // Splits at the first colon: "code:scene" gives the kind "code" and the event "scene".
  if (auto colon = word.find(':'); colon != std::string_view::npos) {
    kind = word.substr(0, colon);
    v.event = std::string(word.substr(colon + 1));
  }
  // "object" becomes a Handle whose cls is left at Value's default; the class names below set cls.
  static const std::map<std::string_view, Kind> kinds = {
      {"int", Kind::Int},   {"bool", Kind::Bool}, {"colour", Kind::Colour}, {"string", Kind::String},
      {"code", Kind::Code}, {"text", Kind::Text}, {"any", Kind::Any},       {"object", Kind::Handle}};
  if (auto it = kinds.find(kind); it != kinds.end()) {
    v.kind = it->second;
  } else {
    // Any other word must be a class script name. For example, "StringList" gives a Handle with
    // cls 19, and an unknown word throws.
    int32_t cls = ClassIndexByScriptName(kind);
    if (cls < 0) throw std::logic_error("script interface: unknown kind " + std::string(word));
    v.kind = Kind::Handle;
    v.cls = cls;
  }
  // Only code may carry an event, so "int:x" throws.
  if (!v.event.empty() && v.kind != Kind::Code)
    throw std::logic_error("script interface: an event on a kind other than code: " + std::string(word));
  return v;
}

// "int low, int high" yields two Int values named low and high, and an empty text yields none. A
// trailing comma is ignored, but an empty item between commas throws.
std::vector<Value> ParseArgs(std::string_view text) {
  std::vector<Value> args;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string item = Trimmed(text.substr(0, comma));
    // With no comma left, the substr above took the rest, and the empty view ends the loop.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    size_t space = item.find(' ');
    // An item must have a kind, a blank and a name; the name is everything after the first blank.
    if (space == std::string::npos) throw std::logic_error("script interface: argument without name: " + item);
    Value v = ParseKind(std::string_view(item).substr(0, space));
    v.name = item.substr(space + 1);
    args.push_back(std::move(v));
  }
  return args;
}

// An empty result string leaves m.result as Value's default.
Message Build(const RawMessage& raw) {
  Message m;
  m.index = raw.index;
  m.name = raw.name;
  m.args = ParseArgs(raw.args);
  if (*raw.result) m.result = ParseKind(raw.result);
  m.effect = raw.effect;
  return m;
}

// Holds the parsed tables; the only instance lives in Get().
struct Tables {
  std::vector<Class> classes;
  std::vector<Message> base;
  std::vector<Event> events;

  Tables() {
    // Classes are pushed in row order, so classes[i].index equals i, which FindClass relies on.
    for (int i = 0; i < kClassCount; ++i) {
      Class c;
      c.index = i;
      c.className = kRawClasses[i].className;
      c.scriptName = kRawClasses[i].scriptName;
      c.halts = kRawClasses[i].halts;
      classes.push_back(std::move(c));
    }
    for (const RawMessage& raw : kRawMessages) {
      // at() throws std::out_of_range for a cls past the last class, rather than reading beyond
      // the vector.
      Class& c = classes.at(raw.cls);
      // The duplicate check is per class, so one number may appear in several classes, and the
      // error names only the number.
      for (const Message& m : c.messages)
        if (m.index == raw.index) throw std::logic_error("script interface: duplicate message " + std::to_string(raw.index));
      c.messages.push_back(Build(raw));
    }
    // After sorting, messages are in ascending number, so a name lookup finds the lowest number
    // first, for example StringList's addObject finds 15 before 20.
    for (Class& c : classes)
      std::stable_sort(c.messages.begin(), c.messages.end(),
                       [](const Message& a, const Message& b) { return a.index < b.index; });
    // Base rows skip the duplicate check and the event check below.
    for (const RawMessage& raw : kRawBase) base.push_back(Build(raw));
    for (const RawEvent& raw : kRawEvents) events.push_back(Event{raw.name, ParseArgs(raw.args), raw.when});
    // Every code argument names an event that exists.
    auto check = [this](const Value& v) {
      if (!v.event.empty()) {
        bool found = false;
        // Keeps scanning after a hit; the result is the same as stopping early.
        for (const Event& e : events) found = found || e.name == v.event;
        if (!found) throw std::logic_error("script interface: unknown event " + v.event);
      }
    };
    for (const Class& c : classes)
      for (const Message& m : c.messages)
        for (const Value& v : m.args) check(v);
  }
};

// The function-local static is built on the first call, and the language makes that initialisation
// run once even with several threads. A constructor that throws leaves it unbuilt, so the
// logic_error surfaces at the first lookup and the next call tries again.
const Tables& Get() {
  static const Tables tables;
  return tables;
}

}  // namespace

const std::vector<Class>& Classes() { return Get().classes; }
const std::vector<Message>& BaseMessages() { return Get().base; }
const std::vector<Event>& Events() { return Get().events; }

// The range check comes first because indexing relies on classes[i] being class i.
const Class* FindClass(int32_t index) {
  if (index < 0 || index >= kClassCount) return nullptr;
  return &Get().classes[index];
}

// Linear, case-sensitive match on the script name; nullptr when none matches.
const Class* FindClassByName(std::string_view scriptName) {
  for (const Class& c : Get().classes)
    if (c.scriptName == scriptName) return &c;
  return nullptr;
}

// The class's own messages are searched before the base ones, so a class message numbered 1000 or
// 1001 would hide the base message; the shown classes stop at 137.
const Message* FindMessage(const Class& cls, int32_t index) {
  for (const Message& m : cls.messages)
    if (m.index == index) return &m;
  for (const Message& m : Get().base)
    if (m.index == index) return &m;
  return nullptr;
}

// The first match in number order wins: "passValue" on System finds 19, and the other numbers
// sharing that name are never found by name.
const Message* FindMessage(const Class& cls, std::string_view name) {
  for (const Message& m : cls.messages)
    if (m.name == name) return &m;
  for (const Message& m : Get().base)
    if (m.name == name) return &m;
  return nullptr;
}

// Linear search by exact name; nullptr when no event has it.
const Event* FindEvent(std::string_view name) {
  for (const Event& e : Get().events)
    if (e.name == name) return &e;
  return nullptr;
}

// The reverse of ParseKind. A Handle of a class gives that class's script name, so cls 3 gives
// "Sprite", while a Handle with kAnyClass gives "object".
std::string KindName(const Value& value) {
  switch (value.kind) {
    case Kind::None: return "void";
    case Kind::Int: return "int";
    case Kind::Bool: return "bool";
    case Kind::Colour: return "colour";
    case Kind::String: return "string";
    case Kind::Code: return "code";
    case Kind::Text: return "text";
    case Kind::Any: return "any";
    case Kind::Handle:
      if (value.cls == kAnyClass) return "object";
      return kRawClasses[value.cls].scriptName;
  }
  // Reached only for a kind outside the listed enumerators.
  return "?";
}

// The event suffix of a code argument is not shown: randomRange gives "randomRange(int low, int
// high) -> int", and transitionTo gives "transitionTo(code scene)".
std::string Signature(const Message& message) {
  std::string s = message.name + "(";
  for (size_t i = 0; i < message.args.size(); ++i) {
    if (i) s += ", ";
    s += KindName(message.args[i]) + " " + message.args[i].name;
  }
  s += ")";
  // A result of kind None adds no arrow.
  if (message.result.kind != Kind::None) s += " -> " + KindName(message.result);
  return s;
}

}  // namespace ktiface
