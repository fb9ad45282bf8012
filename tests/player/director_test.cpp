/*
 * Tests the director, view and form that run a script image. WithRunner makes class 1 create
 * TRunner, which reports into the Journal through gJournal, so tests can check what a script's
 * messages did. Images are built with ScriptImage and fed to TKtForm through SetupFor. The tests
 * cover stopping inside a handler, image headers and stack limits, posted view messages, scene 0
 * closing the form, centring and key releases.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWindow>
#include <sstream>

#include "kten/core/ktclasses.h"
#include "kten/core/ktobjs.h"
#include "kten/director/ktdirector.h"
#include "kten/director/ktform.h"
#include "kten/director/ktkeys.h"
#include "kten/director/ktview.h"
#include "kten/stage/ktsprite.h"
#include "platform/dialogs.h"
#include "player/script_image.h"

using namespace ktinstr;

// Qt's synthetic window-system key input, as its test library uses it.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);

namespace {

// Pumps events in 10 ms slices until done holds or ms milliseconds pass.
void RunUntil(const std::function<bool()>& done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// What the stand-in object saw.
struct Journal {
  int stopRoutineRuns = 0;
  bool handlerReturned = false;
  bool sawStopped = false;
  bool destroyed = false;
};
// Set by WithRunner for the length of a test and cleared afterwards.
Journal* gJournal = nullptr;

// Stands in for the system object (class 1): message 5 runs the routine whose
// offset it pops, message 9 counts. After the routine it goes on using the
// processor, as a real object does after a handler.
class TRunner : public TKtScriptObject {
protected:
  // Message 9 counts a call and message 5 pops a code offset and runs it. When runCode returns
  // false, the handler returns at once without touching the processor or the journal. Otherwise it
  // records whether the processor is stopped.
  void HandleMessage(TKtMessage& message) override {
    if (message.MsgIndex == 9) {
      ++gJournal->stopRoutineRuns;
    } else if (message.MsgIndex == 5) {
      int32_t code = popInt();
      if (!runCode(code)) return;
      gJournal->sawStopped = Processor().Stopped();
      gJournal->handlerReturned = true;
    } else {
      TKtScriptObject::HandleMessage(message);
    }
  }
  void Destroying() override { gJournal->destroyed = true; }
};

// Main routine: create the runner (class 1), keep its handle in the global at
// `global`, then `body`.
struct Course {
  ScriptImage s;
  int32_t global = 0;
};

TKtFormSetup SetupFor(const std::string& image) {
  TKtFormSetup setup;
  // Each call gives a fresh stream over the captured copy of the image, so the content can be read
  // more than once.
  setup.contentImage = [image]() { return std::make_unique<std::istringstream>(image); };
  return setup;
}

class WithRunner : public ::testing::Test {
protected:
  // Registers a factory so that objects of class 1 are created as TRunner. The destructor clears
  // gJournal before the members go away.
  WithRunner() : override_(1, [] { return std::unique_ptr<TKtObject>(std::make_unique<TRunner>()); }) {
    gJournal = &journal;
  }
  ~WithRunner() override { gJournal = nullptr; }
  Journal journal;
  TKtClassOverride override_;
};

}  // namespace

TEST_F(WithRunner, StopInsideAHandlerFreesTheDirectorOnlyAfterTheRunUnwound) {
  ScriptImage s;
  int32_t global = s.Here();
  s.Const(0);  // data cell: the runner's handle (never executed)
  int32_t handler = s.Here();
  s.Op(op_stop);
  int32_t stopEntry = s.Here();
  // The stop routine: count, then destroy the runner.
  s.Enter().Const(9).Const(global + 1).Op(op_gload).Op(op_method);
  s.Const(-1).Const(global + 1).Op(op_gload).Op(op_method).Leave();
  int32_t mainEntry = s.Here();
  s.Enter().Const(global + 1).Const(1).Op(op_createobj).Op(op_gstore);
  // Message 5 runs the handler, which executes op_stop.
  s.Const(handler).Const(5).Const(global + 1).Op(op_gload).Op(op_method);
  s.Const(9).Const(global + 1).Op(op_gload).Op(op_method);  // must not run after stop
  s.Leave();
  TKtForm form(SetupFor(s.Image(mainEntry, stopEntry)));
  // The form ran the image and the stop routine while being constructed. A count of 1 shows that
  // the main routine's second message 9 never ran.
  EXPECT_EQ(journal.stopRoutineRuns, 1);
  EXPECT_TRUE(journal.destroyed);  // by the stop routine
  EXPECT_NE(form.Director(), nullptr);  // released only when the event loop runs again
  RunUntil([&]() { return form.Director() == nullptr; });
  EXPECT_EQ(form.Director(), nullptr);
}

TEST(Director, ImageHeaderIsReadButNotChecked) {
  struct Case {
    std::string image;
    const char* error;  // empty: runs
  } cases[] = {
      {std::string("JUNK") + std::string(4, '\x05') + std::string(4, '\0') + std::string(8, '\x09') +
           std::string("\x1F\x05", 2),
       ""},
      {std::string(20, '\0'), "Error code = 12"},
      {std::string(19, '\0'), "Stream read error"},
  };
  // The first image is 22 bytes and runs with a body of 2, so the contents of the 20-byte header
  // are not checked. All zeros fails with an error code, and a header one byte short fails as a
  // read error. rfind(..., 0) checks for a prefix.
  for (const Case& c : cases) {
    TKtDirector director(nullptr);
    try {
      director.Start("", [&]() { return std::make_unique<std::istringstream>(c.image); });
      EXPECT_STREQ(c.error, "");
      EXPECT_EQ(director.Processor().BodySize(), int32_t(c.image.size()) - 20);
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
  TKtDirector director(nullptr);
  EXPECT_EQ(director.Stack().Capacity(), 32768);
  EXPECT_EQ(director.Stack().MaxSize(), 1048576);
  EXPECT_EQ(director.Stack().GrowBy(), 32768);
  // The test program has no built-in image.
  try {
    // Without a content factory, Start throws an error mentioning bytecode_bin.
    director.Start("", nullptr);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("bytecode_bin"), std::string::npos) << e.what();
  }
}

TEST(View, RegisteredMessagesArePostedAndRunInOrder) {
  // Registered message ids are the same for the same name, differ across names, and lie at or
  // above QEvent::User.
  EXPECT_EQ(RegisteredMessage(kTransitionToMessage), RegisteredMessage(kTransitionToMessage));
  EXPECT_NE(RegisteredMessage(kTransitionToMessage), RegisteredMessage(kCallNotifyHandlerMessage));
  EXPECT_GE(int(RegisteredMessage(kTransitionToMessage)), int(QEvent::User));
  TKtView view(nullptr, 640, 480);
  EXPECT_EQ(view.geometry(), QRect(0, 0, 640, 480));
  std::vector<std::string> log;
  view.OnTransition = [&](int32_t sys, int32_t scene) {
    log.push_back("switch " + std::to_string(sys) + " " + std::to_string(scene));
    if (scene == 0) throw EMwException("leave failed");
  };
  view.OnCallNotify = [&](int32_t sys, int32_t code) {
    log.push_back("notify " + std::to_string(sys) + " " + std::to_string(code));
  };
  view.OnOwnerNotify = [&]() { log.push_back("end"); };
  view.OnScriptError = [&](const std::exception& e) { log.push_back(std::string("error ") + e.what()); };
  // Posted events run only when delivered, and in posting order. An exception from OnTransition
  // goes to OnScriptError, and the scene-0 transition is then followed by OnOwnerNotify.
  view.PostTransitionTo(3, 100);
  view.PostCallNotifyHandler(3, 200);
  view.PostTransitionTo(3, 0);
  EXPECT_TRUE(log.empty());  // posted, never sent
  QApplication::sendPostedEvents(&view);
  EXPECT_EQ(log, (std::vector<std::string>{"switch 3 100", "notify 3 200", "switch 3 0", "error leave failed", "end"}));
}

TEST_F(WithRunner, SceneZeroFreesTheDirectorAndClosesTheForm) {
  ScriptImage s;
  int32_t entry = s.Here();
  // The main routine creates the runner and executes op_wipe.
  s.Enter().Const(1).Op(op_createobj).Op(op_wipe).Leave();
  TKtFormSetup setup = SetupFor(s.Image(entry, entry));
  setup.stageWidth = 320;
  setup.stageHeight = 200;
  setup.screen = QRect(0, 0, 1024, 768);
  TKtForm form(setup);
  EXPECT_EQ(TKtForm::MainForm(), &form);
  EXPECT_EQ(form.size(), QSize(320, 200));
  // The form takes the stage size and is placed by CentredPosition on the given screen.
  EXPECT_EQ(form.pos(), QPoint(352, 267));
  EXPECT_EQ(form.windowTitle(), "Vexa");
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  form.show();
  std::vector<int> scenes;
  // Even with OnTransition replaced, the scene-0 transition frees the director, destroys the
  // runner and hides the form.
  form.View()->OnTransition = [&](int32_t, int32_t scene) { scenes.push_back(scene); };
  form.View()->PostTransitionTo(1, 42);
  form.View()->PostTransitionTo(1, 0);
  RunUntil([&]() { return !form.isVisible(); });
  EXPECT_EQ(scenes, (std::vector<int>{42, 0}));
  EXPECT_EQ(form.Director(), nullptr);
  EXPECT_TRUE(journal.destroyed);
  EXPECT_FALSE(form.isVisible());
}

TEST(Form, CentringTruncatesAndClamps) {
  struct Case {
    QRect screen;
    int w, h;
    QPoint pos;
  } cases[] = {
      {{0, 0, 1024, 768}, 640, 480, {192, 127}},
      {{0, 0, 641, 515}, 640, 480, {0, 0}},   // (1) div 2 and (1) div 2 truncate to 0
      {{0, 0, 600, 400}, 640, 480, {0, 0}},   // smaller than the stage
      {{100, 50, 1024, 768}, 640, 480, {292, 177}},
  };
  // The expected points fit left + (width - w) div 2 and top + (height - h - 34) div 2, clamped at
  // 0. For example, 1024x768 with 640x480 gives 384 / 2 = 192 and 254 / 2 = 127.
  for (const Case& c : cases) EXPECT_EQ(TKtForm::CentredPosition(c.screen, c.w, c.h), c.pos);
}

TEST(Form, KeyReleasesGoToTheSystemObjectOrTheDebugView) {
  ScriptImage s;
  int32_t entry = s.Here();
  s.Enter().Leave();
  TKtForm form(SetupFor(s.Image(entry, entry)));
  std::vector<std::string> log;
  bool developer = false, debugView = false;
  form.OnKeyUp = [&](int key, int shift) { log.push_back("key " + std::to_string(key) + " " + std::to_string(shift)); };
  form.DeveloperMode = [&]() { return developer; };
  form.DebugView = [&]() { return debugView; };
  form.SetDebugView = [&](bool on) {
    debugView = on;
    log.push_back(on ? "debug on" : "debug off");
  };
  // Each key goes through Qt's window-system path as a press and then a release, and the log
  // expects one entry per key.
  auto release = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    qt_handleKeyEvent(form.windowHandle(), QEvent::KeyPress, key, mods);
    qt_handleKeyEvent(form.windowHandle(), QEvent::KeyRelease, key, mods);
  };
  release(Qt::Key_NumLock);  // outside developer mode: an ordinary key
  release(Qt::Key_F8);
  release(Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier);
  developer = true;
  release(Qt::Key_NumLock);
  release(Qt::Key_F8);
  release(Qt::Key_NumLock);
  release(Qt::Key_F8);
  // Outside developer mode, each release is reported with its key code and modifiers. In developer
  // mode NumLock toggles the debug view instead. F8 pressed while the view is on is not reported
  // but turns on the background's long messages, and F8 with the view off is reported again.
  EXPECT_EQ(log, (std::vector<std::string>{"key 144 0", "key 119 0", "key 65 5", "debug on", "debug off",
                                           "key 119 0"}));
  EXPECT_TRUE(form.View()->Background()->LongMessages());  // F8 while the debug view was on
  form.OnKeyUp = [&](int, int) { throw EMwException("key handler failed"); };
  platform::DialogRequest shown;
  platform::DialogService::Instance().SetAnswerer([&](const platform::DialogRequest& r) {
    shown = r;
    return 0;
  });
  // An exception from the key handler is shown as an error dialog with a period appended to its
  // text.
  release(Qt::Key_B);
  platform::DialogService::Instance().SetAnswerer(nullptr);
  EXPECT_EQ(shown.text, "key handler failed.");
  EXPECT_EQ(shown.icon, platform::DialogIcon::Error);
}
