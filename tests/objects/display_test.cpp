// The display objects of scripts on a real stage: sprites with their text and
// font objects, pictures and masks, sprite events run as script handlers,
// edit fields and picture buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "kten/content/ktresmgr.h"
#include "kten/director/ktview.h"
#include "kten/objects/ktbutton.h"
#include "kten/objects/ktedit.h"
#include "kten/objects/ktfontobj.h"
#include "kten/objects/ktpicture.h"
#include "kten/objects/ktspriteobj.h"
#include "kten/objects/kttextobj.h"
#include "kten/stage/ktsprite.h"
#include "mw/mwexcept.h"
#include "mw/mwfonts.h"
#include "objects_fixture.h"

namespace {

using ktinstr::op_add;
using ktinstr::op_load;
using ktinstr::op_method;
using ktinstr::op_one;

// Sprite messages used below.
enum : int32_t {
  // Sprite message indexes. The interface table's class 3 uses the same numbers, for example
  // setBounds 13, setMoveLimits 16, setCentre 49 and loadMaskedPicture 51.
  kSetLeft = 0, kGetLeft = 1, kGetTop = 3, kSetVisible = 4, kGetVisible = 5, kSetFrame = 6, kGetFrame = 7,
  kSetFrameCount = 8, kLoadPicture = 10, kSetOnClick = 11, kGetOnClick = 12, kSetBounds = 13, kSetClickSound = 14,
  kSetCanMove = 15, kSetMoveLimits = 16, kSetOnEndMove = 17, kSetTags = 18, kGetTags = 19,
  kSetOnBeginMove = 21, kGetCentreX = 22, kGetCentreY = 23, kGetMoveStartX = 24, kGetMoveStartY = 25,
  kSetText = 26, kSetTextColor = 27, kGetTextWidth = 28, kGetWidth = 29, kGetHeight = 30, kSetOnMove = 31,
  kSetTargetScene = 33, kGetTargetScene = 34, kGetUserData = 35, kSetUserData = 36, kGetTextObject = 37,
  kSetOnMouseUp = 38, kSetNote = 41, kGetNote = 42, kSetOnMouseDown = 43, kGetCanMove = 44, kBringToFront = 45,
  kFindStacked = 46, kSetFilled = 47, kSetCentre = 49, kGetPixel = 50, kLoadMasked = 51, kSendToBack = 52,
  kGetPictureName = 53, kSetMaskMouse = 54, kFitWidth = 55,
};

// A stand-in system object that records the scene changes it is asked for.
class SceneRecorder : public TKtScriptObject {
public:
  // The list is a function-level static shared by every instance and every test, so a test clears
  // it before creating the recorder.
  static std::vector<int32_t>& Scenes() {
    static std::vector<int32_t> scenes;
    return scenes;
  }

protected:
  // Message 0 pops the scene number a sprite asks for and records it; every other message goes to
  // the base class unchanged.
  void HandleMessage(TKtMessage& m) override {
    if (m.MsgIndex == 0) {
      Scenes().push_back(popInt());
      return;
    }
    TKtScriptObject::HandleMessage(m);
  }
};

// A script routine that counts its runs and keeps the arguments of the last.
struct Recorder {
  int32_t code = 0;
  int32_t runs = 0;               // global cell
  std::vector<int32_t> args;      // global cells, in push order
};

// Builds a real 640 x 480 view and an object manager bound to the fixture's processor, stack and
// that view, then points the resource manager at a fresh temporary folder. The destructor undoes
// every global change the constructor makes.
class DisplayObjects : public ObjectsFixture {
protected:
  DisplayObjects() {
    view = std::make_unique<TKtView>(nullptr, 640, 480);
    manager = std::make_unique<TKtObjectManager>(TKtManagerRecord{&processor, &stack, view.get()});
    manager->BindProcessorEvents();
    // The base path is global state, kept here so the destructor can put it back for later tests.
    previousBase = TKtResManager::BasePath();
    root = content.path().toStdString();
    // Pictures are saved into lesson.kta as BMP while scripts name them with .img; strip.bmp below
    // is loaded as "strip.img".
    QDir().mkpath(QString::fromStdString(root + "/lesson.kta"));
    QDir().mkpath(QString::fromStdString(root + "/lesson.img"));
    // Any resource manager left over from an earlier test is dropped before the new base path is
    // set.
    TKtResManager::FreeInstance();
    TKtResManager::SetBasePath(root + "/lesson.img/lesson");
    // An empty hook keeps the errors these tests cause on purpose, such as missing pictures, out
    // of the log.
    KtSetLogErrorHook([](const std::string&) {});
  }
  // Teardown order matters: the manager's objects hold sprites and widgets on the view, so they go
  // first. After that the shared resource manager, base path, error hook and click sound player
  // are restored.
  ~DisplayObjects() override {
    manager.reset();  // the objects go before their stage
    view.reset();
    TKtResManager::FreeInstance();
    TKtResManager::SetBasePath(previousBase);
    KtSetLogErrorHook(nullptr);
    KtSetClickSoundPlayer(nullptr);
  }

  mw::TBackground& Stage() { return *view->Background(); }

  void AddPicture(const std::string& name, const QImage& picture) {
    ASSERT_TRUE(picture.save(QString::fromStdString(root + "/lesson.kta/" + name), "BMP"));
  }

  // Emits a routine that adds one to its runs cell and copies each argument into its own cell.
  // Argument k is read at frame offset -12 - 4 * (args - 1 - k). With 5 arguments, k = 0 reads -28
  // and k = 4 reads -12, so the last pushed value sits nearest the frame and the cells end up in
  // push order.
  Recorder AddRecorder(Code& code, int args) {
    Recorder r;
    r.runs = code.Global();
    for (int i = 0; i < args; ++i) r.args.push_back(code.Global());
    r.code = code.Here();
    code.Enter(args).Load(r.runs).Op(op_one).Op(op_add).Store(r.runs);
    for (int k = 0; k < args; ++k) code.Con(-12 - 4 * (args - 1 - k)).Op(op_load).Store(r.args[k]);
    code.Return();
    return r;
  }
  int32_t Runs(const Recorder& r) const { return Global(r.runs); }
  std::vector<int32_t> Args(const Recorder& r) const {
    std::vector<int32_t> values;
    for (int32_t g : r.args) values.push_back(Global(g));
    return values;
  }
  // A routine of one argument (the object's handle) that sends it a message with one argument.
  static int32_t AddSender(Code& code, int32_t msg, int32_t value) {
    int32_t at = code.Here();
    // The handle, the routine's only argument, is loaded from -12 after the value and message
    // index are pushed; op_method then sends that message to the handle.
    code.Enter(1).Con(value).Con(msg).Con(-12).Op(op_load).Op(op_method).Return();
    return at;
  }
  // A routine that destroys the object whose handle is its first argument.
  static int32_t AddDestroyer(Code& code, int args = 1) {
    int32_t at = code.Here();
    // The first pushed argument sits at -12 - 4 * (args - 1), for example -28 with 5 arguments,
    // which is where mouse handlers receive the sprite's handle.
    code.Enter(args).Con(gmi_destroy).Con(-12 - 4 * (args - 1)).Op(op_load).Op(op_method).Return();
    return at;
  }

  template <class T>
  T& Object(int32_t handle) {
    // A missing handle or an object of another class throws, failing the test at that point
    // instead of dereferencing null.
    T* object = manager->FindAs<T>(handle);
    if (!object) throw std::runtime_error("no object of the expected class");
    return *object;
  }

  std::unique_ptr<TKtView> view;
  QTemporaryDir content;
  std::string root, previousBase;
};

TEST_F(DisplayObjects, SpriteJoinsTheStageAndAnswersItsMessages) {
  const int32_t before = manager->Count();
  int32_t a = manager->CreateObject(kKtClassSprite);
  int32_t b = manager->CreateObject(kKtClassSprite);
  auto& sa = *Object<TKtSpriteObject>(a).Sprite();
  auto& sb = *Object<TKtSpriteObject>(b).Sprite();
  ASSERT_EQ(Stage().SpriteCount(), 2);
  EXPECT_EQ(Stage().Sprites(1), &sb);  // a new sprite joins on top

  // setBounds pushes left, top, width, height.
  Send(a, kSetBounds, {10, 20, 30, 40});
  EXPECT_EQ(sa.BoundsRect(), QRect(10, 20, 30, 40));
  EXPECT_EQ(SendInt(a, kGetWidth), 30);
  EXPECT_EQ(SendInt(a, kGetHeight), 40);
  // The centre is left plus half the width and top plus half the height: 10 + 15 = 25 and 20 + 20
  // = 40.
  EXPECT_EQ(SendInt(a, kGetCentreX), 25);
  EXPECT_EQ(SendInt(a, kGetCentreY), 40);
  // setCentre moves the 30 x 40 box so it centres on (100, 200): left 100 - 15 = 85, top 200 - 20
  // = 180.
  Send(a, kSetCentre, {100, 200});
  EXPECT_EQ(SendInt(a, kGetLeft), 85);
  EXPECT_EQ(SendInt(a, kGetTop), 180);
  // setMoveLimits takes right and bottom, which the sprite stores as a rectangle of 101 - 1 = 100
  // by 52 - 2 = 50.
  Send(a, kSetMoveLimits, {1, 2, 101, 52});
  EXPECT_EQ(sa.MoveLimits(), QRect(1, 2, 100, 50));

  struct Pair {
    int32_t set, get, value;
  };
  for (const Pair& p : {Pair{kSetVisible, kGetVisible, 0}, Pair{kSetVisible, kGetVisible, 1},
                        Pair{kSetCanMove, kGetCanMove, 1}, Pair{kSetTargetScene, kGetTargetScene, 77},
                        Pair{kSetUserData, kGetUserData, -5}, Pair{kSetOnClick, kGetOnClick, 1234}}) {
    Send(a, p.set, {p.value});
    EXPECT_EQ(SendInt(a, p.get), p.value) << p.set;
  }
  Send(a, kSetVisible, {0x100});  // only the low byte counts
  EXPECT_EQ(SendInt(a, kGetVisible), 0);
  Send(a, kSetNote, {Str("free text")});
  EXPECT_EQ(SendStr(a, kGetNote), "free text");
  Send(a, kSetTags, {Str("red|big")});
  EXPECT_EQ(SendStr(a, kGetTags), "red|big");

  // Frames without a picture, and the frame errors of the sprite.
  Send(a, kSetFrameCount, {3});
  Send(a, kSetFrame, {2});
  EXPECT_EQ(SendInt(a, kGetFrame), 2);
  // This text is the one a failing handler later shows in its dialog, there with a full stop
  // added.
  try {
    Send(a, kSetFrame, {3});
    ADD_FAILURE() << "no range error";
  } catch (const EMwException& e) {
    EXPECT_STREQ(e.what(), "TCustomFrameSprite: Frame out of range");
  }
  EXPECT_THROW(Send(a, kSetFrameCount, {0}), EMwException);

  Send(a, kBringToFront);
  EXPECT_EQ(Stage().Sprites(1), &sa);
  Send(a, kSendToBack);
  EXPECT_EQ(Stage().Sprites(0), &sa);
  // The stack is empty again, so each message popped exactly the arguments that Send pushed.
  EXPECT_EQ(stack.Size(), 0);

  // Destroying frees the sprite, its text object and that one's font object.
  manager->Destroy(a);
  manager->Destroy(b);
  EXPECT_EQ(Stage().SpriteCount(), 0);
  // The count returns to its start only if each sprite's text object, and that object's font
  // object, went with it.
  EXPECT_EQ(manager->Count(), before);
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(DisplayObjects, SpriteTextIsReachedThroughItsTextAndFontObjects) {
  int32_t h = manager->CreateObject(kKtClassSprite);
  TKtFrameSprite& sprite = *Object<TKtSpriteObject>(h).Sprite();
  // The text object is created together with the sprite; the sprite counts as scene-owned while
  // its text and font objects do not.
  int32_t text = SendInt(h, kGetTextObject);
  ASSERT_NE(manager->FindAs<TKtTextObject>(text), nullptr);
  EXPECT_TRUE(Object<TKtSpriteObject>(h).SceneOwned());
  EXPECT_FALSE(manager->Find(text)->SceneOwned());
  // Message 6 of a text object answers the handle of its font object.
  int32_t font = SendInt(text, 6);
  ASSERT_NE(manager->FindAs<TKtFontObject>(font), nullptr);
  EXPECT_FALSE(manager->Find(font)->SceneOwned());

  Send(h, kSetText, {Str("One<BR>Two")});
  EXPECT_EQ(SendStr(text, 0), "One<BR>Two");
  EXPECT_EQ(sprite.Text().Lines().size(), 2u);
  EXPECT_EQ(SendInt(text, 19), 1);  // the sprite's text is centred vertically
  Send(text, 1, {Str("Wide words")});
  EXPECT_EQ(sprite.Text().Text(), "Wide words");
  // fitWidth pads the text width by its argument on both sides, giving text width + 2 * 5, and the
  // sprite takes that width.
  EXPECT_EQ(SendInt(h, kGetTextWidth), sprite.Text().MeasureText("Wide words"));
  EXPECT_EQ(SendInt(h, kFitWidth, {5}), sprite.Text().TextWidth() + 10);
  EXPECT_EQ(sprite.Width(), sprite.Text().TextWidth() + 10);

  // Alignment codes: scripts say 0 left, 1 centre, 2 right; the block's own
  // order is left, right, centre; other codes mean 0.
  struct Align {
    int32_t code;
    int block;
    int32_t answer;
  };
  // 7 and -1 lie outside 0 to 2, so both set left alignment and read back as 0.
  for (const Align& c : {Align{0, mw::taLeft, 0}, Align{1, mw::taCentre, 1}, Align{2, mw::taRight, 2},
                         Align{7, mw::taLeft, 0}, Align{-1, mw::taLeft, 0}}) {
    Send(text, 10, {c.code});
    EXPECT_EQ(sprite.Text().AlignX(), c.block) << c.code;
    EXPECT_EQ(SendInt(text, 9), c.answer) << c.code;
    Send(text, 20, {c.code});
    EXPECT_EQ(sprite.Text().AlignY(), c.block) << c.code;
    EXPECT_EQ(SendInt(text, 19), c.answer) << c.code;
  }
  // Plain values of the text block: setter, getter, value.
  for (auto [set, get, value] : {std::tuple{3, 2, 0x123456}, std::tuple{5, 4, 1}, std::tuple{8, 7, -4},
                                 std::tuple{12, 11, 0x00FF00}, std::tuple{14, 13, 2}, std::tuple{16, 15, 3},
                                 std::tuple{18, 17, 9}}) {
    Send(text, set, {value});
    EXPECT_EQ(SendInt(text, get), value) << set;
  }
  // The loop left these values in the block: message 5 set opaque to 1, and message 16 set 3, read
  // back here as the shadow's y offset.
  EXPECT_TRUE(sprite.Text().Opaque());
  EXPECT_EQ(sprite.Text().ShadowY(), 3);

  // The font object works on the sprite text's font.
  Send(h, kSetTextColor, {0x0000FF});
  EXPECT_EQ(SendInt(font, 1), 0x0000FF);
  // Style 3 turns on bold and italic together, and the Qt font built from it follows.
  Send(font, 6, {3});
  EXPECT_EQ(SendInt(font, 7), 3);
  EXPECT_EQ(sprite.Text().Font().Style(), uint32_t(mw::fsBold | mw::fsItalic));
  EXPECT_TRUE(sprite.Text().Font().ToQFont().bold());
  EXPECT_TRUE(sprite.Text().Font().ToQFont().italic());
  Send(font, 6, {0x1F4});  // higher bits are dropped
  EXPECT_EQ(SendInt(font, 7), 4);
  Send(font, 2, {Str("Times New Roman")});
  EXPECT_EQ(SendStr(font, 3), "Times New Roman");
  Send(font, 4, {14});
  EXPECT_EQ(sprite.Text().Font().Size(), 14);
  EXPECT_EQ(SendInt(font, 5), 14);

  // A script that destroyed the text object itself: destroying the sprite
  // later shows no invalid-handle box.
  manager->Destroy(text);
  EXPECT_EQ(manager->Find(font), nullptr);
  // The sprite has lost its text object, yet destroying it still requests no dialog and leaves the
  // stack empty.
  manager->Destroy(h);
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_EQ(stack.Size(), 0);
}

TEST_F(DisplayObjects, TextAndFontObjectsOfTheirOwnKeepTheirValues) {
  const int32_t before = manager->Count();
  // A text object made on its own creates its own font object, which message 6 hands out; font
  // changes made there reach the text block.
  int32_t text = manager->CreateObject(kKtClassText);
  int32_t font = SendInt(text, 6);
  Send(text, 1, {Str("alone")});
  EXPECT_EQ(SendStr(text, 0), "alone");
  Send(font, 4, {20});
  EXPECT_EQ(Object<TKtTextObject>(text).Text().Font().Size(), 20);
  int32_t lone = manager->CreateObject(kKtClassFont);
  Send(lone, 0, {0x00ABCDEF});
  EXPECT_EQ(SendInt(lone, 1), 0x00ABCDEF);
  // A new font object starts with Arial.
  EXPECT_EQ(SendStr(lone, 3), "Arial");
  manager->Destroy(lone);
  manager->Destroy(text);
  EXPECT_EQ(manager->Count(), before);
}

TEST_F(DisplayObjects, PicturesFramesAndMasks) {
  // A strip of three 30 x 20 frames: red, green, blue.
  QImage strip(90, 20, QImage::Format_RGB32);
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) strip.setPixel(i * 30 + x, y, i == 0 ? qRgb(255, 0, 0) : i == 1 ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
  AddPicture("strip.bmp", strip);
  // 40 x 30 with a magenta key colour (the bottom-left pixel) on its left half.
  QImage keyed(40, 30, QImage::Format_RGB32);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) keyed.setPixel(x, y, x < 20 ? qRgb(255, 0, 255) : qRgb(10, 20, 30));
  AddPicture("keyed.bmp", keyed);

  int32_t h = manager->CreateObject(kKtClassSprite);
  TKtFrameSprite& sprite = *Object<TKtSpriteObject>(h).Sprite();
  Send(h, kLoadPicture, {Str("strip.img")});
  EXPECT_EQ(SendStr(h, kGetPictureName), "strip.img");
  // Without a frame count, the whole 90-pixel strip is one frame.
  EXPECT_EQ(SendInt(h, kGetWidth), 90);
  Send(h, kSetFrameCount, {3});
  Send(h, kSetFrame, {2});
  EXPECT_EQ(SendInt(h, kGetWidth), 30);
  EXPECT_EQ(SendInt(h, kGetHeight), 20);
  // getPixel reads the whole strip, not the current frame. x = 65 falls in the third 30-pixel
  // band, which is blue, answered as 0xBBGGRR; x = 90 lies past the strip and answers -1.
  EXPECT_EQ(SendInt(h, kGetPixel, {65, 5}), 0xFF0000);  // blue as a Windows colour
  EXPECT_EQ(SendInt(h, kGetPixel, {90, 5}), -1);
  // The stage shows the current frame where the sprite is.
  Send(h, kSetLeft, {100});
  // At left 100 the blue frame covers stage x 100 to 129, so (110, 10) is blue.
  EXPECT_EQ(Stage().Buffer().pixel(110, 10), qRgb(0, 0, 255));

  // A picture that is missing raises and leaves the sprite as it was.
  EXPECT_THROW(Send(h, kLoadPicture, {Str("gone.img")}), EMwException);
  EXPECT_EQ(SendStr(h, kGetPictureName), "strip.img");
  EXPECT_EQ(stack.Size(), 0);

  // mtColor: a 40 x 60 strip whose key pixels are black above and white below.
  Send(h, kSetFrameCount, {1});
  Send(h, kSetLeft, {0});
  // With mtColor the picture gains a mask below it, so the bitmap is twice the 30-pixel height
  // while the sprite still reports 30.
  Send(h, kLoadMasked, {Str("keyed.img"), Str("mtColor")});
  EXPECT_TRUE(sprite.Masked());
  EXPECT_EQ(sprite.Bitmap().size(), QSize(40, 60));
  EXPECT_EQ(SendInt(h, kGetWidth), 40);
  EXPECT_EQ(SendInt(h, kGetHeight), 30);
  // Key-coloured pixels read black in the picture half and white in the mask half. The other
  // colour, (10, 20, 30), reads 0x1E140A above and black in the mask.
  EXPECT_EQ(SendInt(h, kGetPixel, {5, 5}), 0);
  EXPECT_EQ(SendInt(h, kGetPixel, {5, 35}), 0xFFFFFF);
  EXPECT_EQ(SendInt(h, kGetPixel, {25, 5}), 0x1E140A);
  EXPECT_EQ(SendInt(h, kGetPixel, {25, 35}), 0);
  EXPECT_EQ(SendStr(h, kGetPictureName), "keyed.img");
  // Key-coloured pixels are not hit by the mouse, unless the mask is ignored.
  EXPECT_EQ(Stage().SpriteAt(5, 5), nullptr);
  EXPECT_EQ(Stage().SpriteAt(25, 5), &sprite);
  Send(h, kSetMaskMouse, {0});
  EXPECT_EQ(Stage().SpriteAt(5, 5), &sprite);

  // mtBitmap takes the lower half as the mask; another kind only loads.
  int32_t m = manager->CreateObject(kKtClassSprite);
  TKtFrameSprite& other = *Object<TKtSpriteObject>(m).Sprite();
  Send(m, kLoadMasked, {Str("keyed.img"), Str("mtBitmap")});
  EXPECT_TRUE(other.Masked());
  // mtBitmap takes the loaded picture's lower half as the mask, so the 30-pixel picture shows 15
  // pixels tall; an unknown kind only loads the picture.
  EXPECT_EQ(SendInt(m, kGetHeight), 15);
  int32_t n = manager->CreateObject(kKtClassSprite);
  Send(n, kLoadMasked, {Str("keyed.img"), Str("somethingElse")});
  EXPECT_FALSE(Object<TKtSpriteObject>(n).Sprite()->Masked());
  EXPECT_EQ(SendInt(n, kGetHeight), 30);
  EXPECT_EQ(stack.Size(), 0);

  EXPECT_TRUE(TKtSpriteObject::ColorMaskedStrip(QImage()).isNull());
}

TEST_F(DisplayObjects, FindStackedSpriteMatchesWholeTagsOnTheSameCentre) {
  int32_t me = manager->CreateObject(kKtClassSprite);
  int32_t off = manager->CreateObject(kKtClassSprite);
  int32_t on = manager->CreateObject(kKtClassSprite);
  Send(me, kSetBounds, {0, 0, 20, 20});
  Send(off, kSetBounds, {5, 0, 20, 20});
  // me and on both centre on (10, 10), while off centres on (15, 10), so off never counts even
  // with its whole tag "piece".
  Send(on, kSetBounds, {5, 5, 10, 10});  // same centre, other size
  Send(off, kSetTags, {Str("piece")});
  Send(on, kSetTags, {Str("red|pieces")});
  EXPECT_EQ(SendInt(me, kFindStacked, {Str("piece")}), 0);  // "pieces" is not "piece"
  EXPECT_EQ(SendInt(me, kFindStacked, {Str("pieces")}), on);
  // An empty tag matches any sprite on the centre, and "Red" misses "red", so the tag comparison
  // is case-sensitive.
  EXPECT_EQ(SendInt(me, kFindStacked, {Str("")}), on);
  EXPECT_EQ(SendInt(me, kFindStacked, {Str("Red")}), 0);
  EXPECT_EQ(stack.Size(), 0);
}

TEST_F(DisplayObjects, SpriteMouseEventsRunTheirHandlers) {
  // The override makes the manager build a SceneRecorder for the system class, so scene requests
  // land in its list.
  TKtClassOverride system(kKtClassSystem, [] { return std::make_unique<SceneRecorder>(); });
  SceneRecorder::Scenes().clear();
  int32_t sys = manager->CreateObject(kKtClassSystem);
  Code code;
  Recorder down = AddRecorder(code, 5), up = AddRecorder(code, 5), click = AddRecorder(code, 1);
  Load(code);

  int32_t h = manager->CreateObject(kKtClassSprite);
  Send(h, kSetBounds, {10, 10, 50, 50});
  std::vector<std::string> sounds;
  int32_t downRunsAtSound = -1;
  // The player notes how many times the down handler had run when the sound started, which proves
  // that the sound comes first.
  KtSetClickSoundPlayer([&](const std::string& name) {
    sounds.push_back(name);
    downRunsAtSound = Runs(down);
  });
  Send(h, kSetClickSound, {Str("click.aud")});
  Send(h, kSetOnMouseDown, {down.code});
  Send(h, kSetOnClick, {click.code});

  // Press and release inside: mouse down (sound first), then the click.
  Stage().StageMouseDown(mw::mbLeft, mw::ssLeft | mw::ssShift, 20, 30);
  EXPECT_EQ(sounds, std::vector<std::string>{"click.aud"});
  EXPECT_EQ(downRunsAtSound, 0);
  // The handler gets the handle, then 0, then a value carrying the shift state passed in, then the
  // point inside the sprite: (20 - 10, 30 - 10) = (10, 20).
  EXPECT_EQ(Args(down), (std::vector<int32_t>{h, 0, 9, 10, 20}));
  Stage().StageMouseUp(mw::mbLeft, mw::ssShift, 20, 30);
  EXPECT_EQ(Runs(click), 1);
  EXPECT_EQ(Args(click), std::vector<int32_t>{h});
  // Released outside: no click.
  Stage().StageMouseDown(mw::mbLeft, 0, 20, 30);
  Stage().StageMouseUp(mw::mbLeft, 0, 200, 30);
  EXPECT_EQ(Runs(click), 1);
  // A mouse-up handler takes the place of the click.
  Send(h, kSetOnMouseUp, {up.code});
  Stage().StageMouseDown(mw::mbLeft, 0, 20, 30);
  Stage().StageMouseUp(mw::mbLeft, 0, 25, 35);
  EXPECT_EQ(Runs(click), 1);
  // The mouse-up handler ran instead of the click and got the release point inside the sprite, (25
  // - 10, 35 - 10), with the shift state 0.
  EXPECT_EQ(Args(up), (std::vector<int32_t>{h, 0, 0, 15, 25}));

  // Without mouse-up and click handlers, a target scene is asked of the system object.
  int32_t door = manager->CreateObject(kKtClassSprite);
  Send(door, kSetBounds, {100, 100, 20, 20});
  Stage().StageMouseDown(mw::mbLeft, 0, 105, 105);
  Stage().StageMouseUp(mw::mbLeft, 0, 105, 105);
  EXPECT_TRUE(SceneRecorder::Scenes().empty());  // no target scene yet
  Send(door, kSetTargetScene, {4242});
  Stage().StageMouseDown(mw::mbLeft, 0, 105, 105);
  // x = 140 is past the door's right edge at 119, so no scene is asked for.
  Stage().StageMouseUp(mw::mbLeft, 0, 140, 105);  // released outside
  EXPECT_TRUE(SceneRecorder::Scenes().empty());
  Stage().StageMouseDown(mw::mbLeft, 0, 105, 105);
  Stage().StageMouseUp(mw::mbLeft, 0, 110, 110);
  // A release inside sends the system object message 0 with the scene number, which the recorder
  // keeps.
  EXPECT_EQ(SceneRecorder::Scenes(), std::vector<int32_t>{4242});
  EXPECT_EQ(stack.Size(), 0);
  EXPECT_TRUE(dialogs.requests.empty());
  manager->Destroy(sys);
}

TEST_F(DisplayObjects, DraggingRunsTheMoveHandlersWithinTheLimits) {
  Code code;
  Recorder begin = AddRecorder(code, 1), move = AddRecorder(code, 1), end = AddRecorder(code, 1),
           click = AddRecorder(code, 1);
  Load(code);
  int32_t h = manager->CreateObject(kKtClassSprite);
  Send(h, kSetBounds, {10, 10, 20, 20});
  Send(h, kSetCanMove, {1});
  Send(h, kSetMoveLimits, {0, 0, 200, 100});
  Send(h, kSetOnBeginMove, {begin.code});
  Send(h, kSetOnMove, {move.code});
  Send(h, kSetOnEndMove, {end.code});
  Send(h, kSetOnClick, {click.code});

  // The press at (15, 15) grabs the sprite 5 pixels from its top-left corner and runs the begin
  // handler once.
  Stage().StageMouseDown(mw::mbLeft, mw::ssLeft, 15, 15);
  EXPECT_EQ(Runs(begin), 1);
  Stage().StageMouseMove(mw::ssLeft, 65, 45);
  EXPECT_EQ(SendInt(h, kGetLeft), 60);
  EXPECT_EQ(SendInt(h, kGetTop), 40);
  Stage().StageMouseMove(mw::ssLeft, 500, 500);  // held inside the limits
  // The limits 0, 0, 200, 100 keep a 20-pixel sprite at left 180 or less and top 80 or less.
  EXPECT_EQ(SendInt(h, kGetLeft), 180);
  EXPECT_EQ(SendInt(h, kGetTop), 80);
  EXPECT_EQ(Runs(move), 2);
  Stage().StageMouseUp(mw::mbLeft, 0, 500, 500);
  EXPECT_EQ(Runs(end), 1);
  EXPECT_EQ(Runs(click), 0);  // a drag is no click
  // The move start is the sprite's centre where the drag began: 10 + 10 = 20 on each axis.
  EXPECT_EQ(SendInt(h, kGetMoveStartX), 20);
  EXPECT_EQ(SendInt(h, kGetMoveStartY), 20);
  EXPECT_EQ(Args(end), std::vector<int32_t>{h});
  EXPECT_EQ(stack.Size(), 0);
}

TEST_F(DisplayObjects, FailingAndDestroyingHandlersLeaveAConsistentStage) {
  Code code;
  code.Global();  // a routine never starts at 0, the offset that means none
  // The failing routine sends setFrame 99 to its handle argument, which the sprite refuses as out
  // of range.
  int32_t failing = AddSender(code, kSetFrame, 99);
  int32_t destroying = AddDestroyer(code, 5);
  Load(code);
  const int32_t before = manager->Count();
  int32_t h = manager->CreateObject(kKtClassSprite);
  Send(h, kSetBounds, {0, 0, 40, 40});
  Send(h, kSetOnClick, {failing});
  Stage().StageMouseDown(mw::mbLeft, 0, 5, 5);
  Stage().StageMouseUp(mw::mbLeft, 0, 5, 5);
  // The error in the click handler becomes one dialog request carrying the sprite's message, and
  // the stack is left empty.
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].text, "TCustomFrameSprite: Frame out of range.");
  EXPECT_EQ(stack.Size(), 0);

  // The mouse-up handler destroys the sprite during its own release. Afterwards the object, its
  // stage entry and the stage's mouse capture must all be gone.
  Send(h, kSetOnMouseUp, {destroying});
  Stage().StageMouseDown(mw::mbLeft, 0, 5, 5);
  Stage().StageMouseUp(mw::mbLeft, 0, 5, 5);
  EXPECT_EQ(manager->Find(h), nullptr);
  EXPECT_EQ(Stage().SpriteCount(), 0);
  EXPECT_EQ(manager->Count(), before);
  EXPECT_EQ(Stage().CapturedSprite(), nullptr);
  // The same spot now hits nothing, so the failing click handler does not run again and no dialog
  // is added.
  Stage().StageMouseDown(mw::mbLeft, 0, 5, 5);  // nothing there any more
  Stage().StageMouseUp(mw::mbLeft, 0, 5, 5);
  EXPECT_EQ(dialogs.requests.size(), 1u);
}

TEST_F(DisplayObjects, EditFieldSwallowsEnterForItsHandler) {
  Code code;
  Recorder enter = AddRecorder(code, 1);
  int32_t destroying = AddDestroyer(code);
  Load(code);
  const int32_t before = manager->Count();
  int32_t h = manager->CreateObject(kKtClassEdit);
  QPointer<TKtLineEdit> edit = Object<TKtEditObject>(h).Edit();
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->parentWidget(), view->Background());
  EXPECT_EQ(edit->pos(), QPoint(0, 0));

  // Messages 0, 9, 10 and 11 set left, top, width and height, as the geometry check shows.
  Send(h, 0, {15});
  Send(h, 9, {25});
  Send(h, 10, {200});
  Send(h, 11, {30});
  EXPECT_EQ(edit->geometry(), QRect(15, 25, 200, 30));
  Send(h, 5, {Str("Gr\xF6\xDF" "e")});  // Windows-1252 in and out
  EXPECT_EQ(edit->text(), QString::fromUtf8("Größe"));
  EXPECT_EQ(SendStr(h, 6), "Gr\xF6\xDF" "e");
  // Only 1 gives the field a frame; 0 and 2 both take it away.
  for (auto [value, frame] : {std::pair{1, true}, std::pair{0, false}, std::pair{2, false}}) {
    Send(h, 4, {value});
    EXPECT_EQ(edit->hasFrame(), frame) << value;
  }
  Send(h, 1, {0});
  EXPECT_FALSE(edit->isEnabled());
  Send(h, 1, {1});
  // Colours arrive as 0xBBGGRR, so 0x0000FF is red in Qt.
  Send(h, 3, {0x0000FF});
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 0, 0));
  int32_t font = SendInt(h, 12);
  Send(font, 4, {14});
  Send(font, 0, {0x00FF00});
  // Message 12 answers the field's font object; its size is given in points and reaches the widget
  // converted to pixels.
  EXPECT_EQ(edit->font().pixelSize(), mw::PointsToPixels(14));
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 255, 0));
  Send(h, 15);
  EXPECT_EQ(edit->selectedText(), edit->text());
  // Messages 7 and 8 are not the edit's: they reach the base's unknown-message stop.
  EXPECT_THROW(Send(h, 7), InternalStop);
  // The requests are cleared so that the final check counts only what the Enter presses cause.
  dialogs.requests.clear();

  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QApplication::sendEvent(edit, &press);  // no handler: swallowed
  EXPECT_EQ(Runs(enter), 0);
  // Message 14 sets the Enter handler, which then runs with the field's handle and leaves the text
  // as it was.
  Send(h, 14, {enter.code});
  QApplication::sendEvent(edit, &press);
  EXPECT_EQ(Runs(enter), 1);
  EXPECT_EQ(Args(enter), std::vector<int32_t>{h});
  EXPECT_EQ(edit->text(), QString::fromUtf8("Größe"));

  // A handler that destroys the field: the widget goes once its event is over.
  Send(h, 14, {destroying});
  // The object leaves the manager at once, but the widget is deleted later; only after the
  // deferred deletions are processed does the guarded pointer turn null.
  QApplication::sendEvent(edit, &press);
  EXPECT_EQ(manager->Find(h), nullptr);
  EXPECT_EQ(manager->Count(), before);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(edit);
  EXPECT_EQ(stack.Size(), 0);
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(DisplayObjects, PictureButtonShowsItsFrameAndReportsReleases) {
  QImage strip(60, 20, QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) strip.setPixel(x, y, x < 30 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  AddPicture("buttons.bmp", strip);
  Code code;
  Recorder up = AddRecorder(code, 5);
  Load(code);
  const int32_t before = manager->Count();
  int32_t h = manager->CreateObject(kKtClassPicture);
  QPointer<TKtButton> button = Object<TKtPictureObject>(h).Button();
  ASSERT_TRUE(button);
  EXPECT_EQ(button->parentWidget(), view->Background());
  EXPECT_EQ(button->size(), QSize(32, 32));
  Send(h, 0, {Str("buttons.img")});
  // Loading sizes the button to the picture, and a frame count of 2 halves the width to 30.
  EXPECT_EQ(button->size(), QSize(60, 20));
  button->SetFrameCount(2);
  EXPECT_EQ(button->size(), QSize(30, 20));
  button->SetFrame(1);
  // Frame 1 is the right, blue half of the strip; with two frames, 2 is out of range.
  EXPECT_EQ(button->grab().toImage().pixel(5, 5), qRgb(0, 0, 255));
  EXPECT_THROW(button->SetFrame(2), EMwException);
  // An opaque button paints its frame's colours; a transparent one lets what
  // lies under it show through the frame's transparent pixels.
  {
    // The picture is blue with alpha 0: an opaque button paints the blue anyway, while a
    // transparent one leaves the white beneath it.
    TKtButton alone;
    QImage clear(4, 4, QImage::Format_ARGB32);
    clear.fill(qRgba(0, 0, 255, 0));
    alone.SetPicture(clear);
    EXPECT_EQ(alone.size(), QSize(4, 4));
    for (bool transparent : {false, true}) {
      alone.SetTransparent(transparent);
      QImage under(4, 4, QImage::Format_RGB32);
      under.fill(qRgb(255, 255, 255));
      alone.render(&under, QPoint(), QRegion(), QWidget::DrawChildren);
      EXPECT_EQ(under.pixel(1, 1), transparent ? qRgb(255, 255, 255) : qRgb(0, 0, 255)) << transparent;
    }
  }
  // Messages 2 and 3 set left and top, and message 4 sets the whole geometry from four pushed
  // values.
  Send(h, 2, {7});
  Send(h, 3, {8});
  EXPECT_EQ(button->pos(), QPoint(7, 8));
  Send(h, 4, {1, 2, 3, 4});
  EXPECT_EQ(button->geometry(), QRect(1, 2, 3, 4));
  EXPECT_THROW(Send(h, 0, {Str("gone.img")}), EMwException);

  Send(h, 1, {up.code});
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 3), QPointF(2, 3), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 3), QPointF(2, 3), Qt::LeftButton, Qt::NoButton,
                      Qt::ControlModifier);
  QApplication::sendEvent(button, &press);
  QApplication::sendEvent(button, &release);
  // Message 1 set the release handler; it got the handle, 0, the Control state as 4 and the
  // release point (2, 3) inside the button.
  EXPECT_EQ(Args(up), (std::vector<int32_t>{h, 0, 4, 2, 3}));
  manager->Destroy(h);
  // Unlike the edit field, the button widget is gone as soon as the object is destroyed, with no
  // posted events to process.
  EXPECT_FALSE(button);
  EXPECT_EQ(manager->Count(), before);
  EXPECT_EQ(stack.Size(), 0);
}

}  // namespace
