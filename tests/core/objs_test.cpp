/*
 * Tests the script-visible objects through messages sent by the object manager. The objects are
 * timers with a case-insensitive property bag, strings (assign, literal load, append, compare),
 * vars stores and the default script error box. ScriptObjects pushes arguments in order and then
 * calls sendmsg; results are read by popping the shared stack. PopStr destroys each string result
 * so that object counts stay exact. The Timers tests run the Qt event loop with WaitFor and
 * RunEventsFor, and use a hand-assembled tick handler that counts its calls in a global cell of
 * the loaded body.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

#include "core_fixture.h"
#include "kten/core/ktclasses.h"
#include "kten/core/kterror.h"
#include "kten/core/ktobjs.h"
#include "kten/users/ktreg.h"

using namespace ktinstr;

namespace {

class ScriptObjects : public ScriptFixture {
protected:
  int32_t Str(const std::string& text) {
    int32_t h = manager->CreateObject(kKtClassString);
    manager->FindAs<TKtStringObject>(h)->SetText(text);
    return h;
  }
  // Pops a string result, reads it and destroys it.
  std::string PopStr() {
    // Destroys the result after reading it, so later Count() checks see only the objects the test
    // made.
    int32_t h = stack.Pop();
    TKtStringObject* s = manager->FindAs<TKtStringObject>(h);
    if (!s) {
      ADD_FAILURE() << "no string result";
      return {};
    }
    std::string text = s->Text();
    manager->Destroy(h);
    return text;
  }
  std::string TextOf(int32_t handle) { return manager->FindAs<TKtStringObject>(handle)->Text(); }
  // Sends a message with arguments pushed in the given order.
  void Send(int32_t handle, int32_t msg, std::initializer_list<int32_t> args = {}) {
    // Arguments are pushed in list order, so the last one ends up on top of the stack.
    for (int32_t a : args) stack.Push(a);
    manager->sendmsg(handle, msg);
  }
};

// Property names match without regard to case, and a later set also replaces the stored spelling
// ("COLOR=blue" takes Color's first place). An empty value removes the property. Getting a missing
// one gives "".
TEST_F(ScriptObjects, PropertiesMatchNamesCaseInsensitively) {
  int32_t t = manager->CreateObject(kKtClassTimer);
  auto* obj = manager->FindAs<TKtScriptObject>(t);
  Send(t, TKtScriptObject::kGetProperty, {Str("color")});
  EXPECT_EQ(PopStr(), "");
  Send(t, TKtScriptObject::kSetProperty, {Str("Color"), Str("red")});
  Send(t, TKtScriptObject::kSetProperty, {Str("Size"), Str("3")});
  Send(t, TKtScriptObject::kSetProperty, {Str("COLOR"), Str("blue")});
  EXPECT_EQ(obj->PropertiesText(), "COLOR=blue\r\nSize=3\r\n");
  Send(t, TKtScriptObject::kGetProperty, {Str("color")});
  EXPECT_EQ(PopStr(), "blue");
  Send(t, TKtScriptObject::kSetProperty, {Str("color"), Str("")});
  EXPECT_EQ(obj->PropertiesText(), "Size=3\r\n");
  Send(t, TKtScriptObject::kGetProperty, {Str("Color")});
  EXPECT_EQ(PopStr(), "");
  Send(t, TKtScriptObject::kSetProperty, {Str("gone"), Str("")});  // removing an absent name
  EXPECT_EQ(obj->PropertiesText(), "Size=3\r\n");
  // Every string argument was consumed; only the timer is left.
  EXPECT_EQ(manager->Count(), 1);
  EXPECT_EQ(stack.Size(), 0);
}

// String arguments to property messages are consumed (destroyed). Using one again, or passing a
// non-string, throws with a text that says which case it was.
TEST_F(ScriptObjects, StringArgumentIsConsumedAndCannotBeUsedTwice) {
  int32_t t = manager->CreateObject(kKtClassTimer);
  int32_t name = Str("x");
  Send(t, TKtScriptObject::kGetProperty, {name});
  PopStr();
  EXPECT_FALSE(manager->IsValid(name));
  try {
    Send(t, TKtScriptObject::kGetProperty, {name});
    ADD_FAILURE() << "consumed string accepted";
  } catch (const EMwException& e) {
    EXPECT_EQ(std::string(e.what()),
              "String argument expected: handle " + TKtObjectManager::HandleText(name) + " names no live object");
  }
  try {
    Send(t, TKtScriptObject::kGetProperty, {t});
    ADD_FAILURE() << "timer accepted as string";
  } catch (const EMwException& e) {
    EXPECT_EQ(std::string(e.what()),
              "String argument expected: handle " + TKtObjectManager::HandleText(t) + " names a TKtTimerObject");
  }
  EXPECT_TRUE(manager->IsValid(t));
}

TEST_F(ScriptObjects, PopBoolTestsTheLowByte) {
  auto* obj = manager->FindAs<TKtScriptObject>(manager->CreateObject(kKtClassTimer));
  for (auto [cell, value] : std::vector<std::pair<int32_t, bool>>{
           {0, false}, {1, true}, {2, true}, {0x100, false}, {0x1FF, true}, {-1, true}, {-256, false}}) {
    stack.Push(cell);
    EXPECT_EQ(obj->popBool(), value) << cell;
  }
}

TEST_F(ScriptObjects, StringMessagesReadWithoutConsuming) {
  int32_t a = Str("abc");
  int32_t b = Str("def");
  // String message 2 appends and message 0 assigns. Neither consumes its argument, so b stays
  // valid.
  Send(a, 2, {b});  // append
  EXPECT_EQ(TextOf(a), "abcdef");
  // Appending a string to itself doubles it: "abcdef" becomes "abcdefabcdef".
  Send(a, 2, {a});  // append to itself
  EXPECT_EQ(TextOf(a), "abcdefabcdef");
  Send(a, 0, {b});  // assign
  EXPECT_EQ(TextOf(a), "def");
  EXPECT_TRUE(manager->IsValid(b));
  EXPECT_EQ(manager->Count(), 2);
  try {
    Send(a, 0, {12345});
    ADD_FAILURE() << "bad handle accepted";
  } catch (const EMwException&) {
  }
  // A failed assign leaves the old text in place.
  EXPECT_EQ(TextOf(a), "def");
}

TEST_F(ScriptObjects, CompareIsCaseSensitiveBytewise) {
  struct Case {
    std::string a, b;
    int sign;
  };
  // Message 3 pushes a number whose sign orders the two strings. Bytes compare unsigned and with
  // case: "a" (0x61) is above "A" (0x41), and 0xE9 sorts after "z".
  for (const Case& c : std::vector<Case>{{"abc", "abd", -1},
                                         {"abc", "abc", 0},
                                         {"abd", "abc", 1},
                                         {"ab", "abc", -1},
                                         {"abc", "ab", 1},
                                         {"", "", 0},
                                         {"a", "A", 1},
                                         {"\xE9", "z", 1}}) {
    int32_t a = Str(c.a), b = Str(c.b);
    Send(a, 3, {b});
    int32_t r = stack.Pop();
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_TRUE(manager->IsValid(b));
  }
}

TEST_F(ScriptObjects, LiteralsFromTheBody) {
  Code c;
  int32_t hello = c.Text("Hello");
  // Message 1 copies a NUL-terminated text from the loaded body at the given offset. At the very
  // end of the body the text may lack its NUL and is read up to the end.
  int32_t tail = c.Data("end");  // the last text of the body, without its NUL
  Load(c);
  int32_t s = Str("");
  Send(s, 1, {hello});
  EXPECT_EQ(TextOf(s), "Hello");
  Send(s, 1, {tail});
  EXPECT_EQ(TextOf(s), "end");
  try {
    // An offset past the end of the body raises EKtProcessor code 14.
    Send(s, 1, {c.Here() + 1});
    ADD_FAILURE() << "offset outside the body accepted";
  } catch (const EKtProcessor& e) {
    EXPECT_EQ(e.Code(), 14);
  }
}

TEST_F(ScriptObjects, VarsStoreThroughAScript) {
  // vars := new vars; vars.setVar("name", "Ann"); r1 := vars.getVar("name", "none");
  // r2 := vars.getVar("other", "none")
  Code c;
  // The script stores "Ann" under "name" and then reads "name" and "other" with "none" as the
  // default.
  int32_t vars = c.Global(), r1 = c.Global(), r2 = c.Global();
  int32_t name = c.Text("name"), ann = c.Text("Ann"), none = c.Text("none"), other = c.Text("other");
  int32_t entry = c.Here();
  c.Enter(0).Con(kKtClassVars).Op(op_createobj).Store(vars);
  c.Literal(name).Literal(ann).Send(vars, 2);
  c.Literal(name).Literal(none).Send(vars, 3).Store(r1);
  c.Literal(other).Literal(none).Send(vars, 3).Store(r2);
  c.Return();
  Load(c);
  processor.Run(entry);
  EXPECT_EQ(stack.Size(), 0);
  EXPECT_EQ(TextOf(Global(r1)), "Ann");
  EXPECT_EQ(TextOf(Global(r2)), "none");
  // The literals passed to vars messages are consumed, so only the store and the two results
  // remain.
  EXPECT_EQ(manager->Count(), 3);  // the store and the two results
  auto* v = manager->FindAs<TKtVarsObject>(Global(vars));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Store()->Get("name", "S", "?"), "Ann");
  // A script-created store has no file path behind it.
  EXPECT_TRUE(v->Store()->Path().empty());
}

TEST_F(ScriptObjects, VarsTypesClearAndSceneOwnership) {
  int32_t kept = manager->CreateObject(kKtClassVars);
  int32_t dropped = manager->CreateObject(kKtClassVars);
  auto* v = manager->FindAs<TKtVarsObject>(kept);
  Send(kept, 2, {Str("a"), Str("1")});
  v->Store()->PutBool("flag", true);
  // Message 3 reads only entries of type "S". For "flag", stored as a bool, it returns the
  // default.
  Send(kept, 3, {Str("flag"), Str("dflt")});  // not of type "S"
  EXPECT_EQ(PopStr(), "dflt");
  // Message 0 sets scene ownership from a popped bool; 0x100 has low byte 0 and gives false.
  Send(kept, 0, {0x100});  // low byte 0: false
  EXPECT_FALSE(v->SceneOwned());
  manager->DestroySceneObjects();
  EXPECT_TRUE(manager->IsValid(kept));
  EXPECT_FALSE(manager->IsValid(dropped));
  Send(kept, 3, {Str("a"), Str("")});
  EXPECT_EQ(PopStr(), "1");
  // Message 1 empties the store.
  Send(kept, 1);
  EXPECT_EQ(v->Store()->Items().Count(), 0u);
  // Ownership is set back to true, so the next scene change destroys this store as well.
  Send(kept, 0, {1});
  manager->DestroySceneObjects();
  EXPECT_EQ(manager->Count(), 0);
}

TEST(ScriptErrorReport, DefaultErrorBox) {
  DialogRecorder dialogs;
  // A period is added unless the message already ends with one. An empty message stays empty.
  for (auto [message, shown] : std::vector<std::pair<std::string, std::string>>{
           {"Boom", "Boom."}, {"Done.", "Done."}, {"Error code = 11", "Error code = 11."}, {"", ""}}) {
    dialogs.requests.clear();
    ReportScriptError(EMwException(message));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].text, shown);
    EXPECT_EQ(dialogs.requests[0].icon, platform::DialogIcon::Error);
  }
}

// ---------------------------------------------------------------------------
// Timers

// Runs the event loop until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  // Runs the event loop in 5 ms slices so that timer events are delivered between checks. Returns
  // false once timeoutMs has passed.
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void RunEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

class Timers : public ScriptObjects {
protected:
  // Tick handler: count := count + 1; last := argument; optionally destroys
  // its timer or divides by zero after counting.
  enum class Then { Nothing, DestroyTimer, Fail };
  // Lays out two global cells and then the one-argument handler, and loads the body. Ticks() reads
  // the count cell.
  void Build(Then then) {
    count = code.Global();
    last = code.Global();
    handler = code.Here();
    code.Enter(1);
    code.Load(count).Op(op_one).Op(op_add).Store(count);
    // Frame slot -12 holds the handler's single argument, which is the timer's handle.
    code.Con(-12).Op(op_load).Store(last);
    if (then == Then::DestroyTimer) code.Con(gmi_destroy).Con(-12).Op(op_load).Op(op_method);
    // Divides one by zero, which the error test expects to be reported as "Error code = 11.".
    if (then == Then::Fail) code.Op(op_one).Op(op_zero).Op(op_div);
    code.Return();
    Load(code);
  }
  int32_t Ticks() const { return Global(count); }
  TKtTimerObject* Timer(int32_t h) { return manager->FindAs<TKtTimerObject>(h); }

  Code code;
  int32_t count = 0, last = 0, handler = 0;
};

// Timer messages used here: 0 sets the interval, 1 gets it, 2 sets the handler offset, 3 gets it,
// 4 starts and 5 stops. A new timer has a 1000 ms interval and is disabled.
TEST_F(Timers, TicksPassTheTimersHandleUntilStopped) {
  Build(Then::Nothing);
  int32_t t = manager->CreateObject(kKtClassTimer);
  Send(t, 1);
  EXPECT_EQ(stack.Pop(), 1000);  // created with 1000 ms, disabled
  EXPECT_FALSE(Timer(t)->Active());
  Send(t, 0, {15});
  Send(t, 2, {handler});
  Send(t, 3);
  EXPECT_EQ(stack.Pop(), handler);
  Send(t, 4);
  ASSERT_TRUE(WaitFor([&] { return Ticks() >= 3; }));
  // Each tick passes the timer's own handle as the argument, and the handler leaves the stack
  // empty.
  EXPECT_EQ(Global(last), t);
  EXPECT_EQ(stack.Size(), 0);
  Send(t, 5);
  EXPECT_FALSE(Timer(t)->Active());
  int32_t after = Ticks();
  RunEventsFor(100);
  EXPECT_EQ(Ticks(), after);
}

TEST_F(Timers, IntervalChangesAndRestarts) {
  Build(Then::Nothing);
  int32_t t = manager->CreateObject(kKtClassTimer);
  Send(t, 2, {handler});
  // With interval 0 the timer counts as enabled but is not active, so it never fires.
  Send(t, 0, {0});  // an interval of 0 never fires
  Send(t, 4);
  EXPECT_TRUE(Timer(t)->Enabled());
  EXPECT_FALSE(Timer(t)->Active());
  RunEventsFor(50);
  EXPECT_EQ(Ticks(), 0);
  // Setting an interval on an enabled timer starts it with that interval.
  Send(t, 0, {60000});  // the running timer takes the new interval
  EXPECT_TRUE(Timer(t)->Active());
  EXPECT_EQ(Timer(t)->Interval(), 60000);
  RunEventsFor(300);
  int remaining = Timer(t)->RemainingTime();
  EXPECT_LT(remaining, 59800);
  // Starting a timer that is already running restarts its countdown, so the remaining time goes
  // back up.
  Send(t, 4);  // start on a running timer restarts the countdown
  EXPECT_GT(Timer(t)->RemainingTime(), remaining + 200);
  Send(t, 0, {15});
  ASSERT_TRUE(WaitFor([&] { return Ticks() >= 2; }));
  // The interval is treated as an unsigned count, so -1 means a very long wait and the timer keeps
  // running. Reading it back still gives -1.
  Send(t, 0, {-1});  // an unsigned count of milliseconds: far away, but running
  EXPECT_TRUE(Timer(t)->Active());
  Send(t, 1);
  EXPECT_EQ(stack.Pop(), -1);
}

TEST_F(Timers, TimerDestroyedByItsOwnTick) {
  Build(Then::DestroyTimer);
  int32_t t = manager->CreateObject(kKtClassTimer);
  Send(t, 0, {10});
  Send(t, 2, {handler});
  Send(t, 4);
  // The handler destroys the timer on its first tick; after that it gets no further ticks and no
  // error box appears.
  ASSERT_TRUE(WaitFor([&] { return Ticks() >= 1; }));
  EXPECT_FALSE(manager->IsValid(t));
  RunEventsFor(60);
  EXPECT_EQ(Ticks(), 1);
  EXPECT_EQ(manager->Count(), 0);
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(Timers, ErrorInTickIsReportedNotThrown) {
  Build(Then::Fail);
  int32_t t = manager->CreateObject(kKtClassTimer);
  Send(t, 0, {10});
  Send(t, 2, {handler});
  Send(t, 4);
  // The error goes to an error box and the timer keeps firing, so a second tick arrives.
  ASSERT_TRUE(WaitFor([&] { return Ticks() >= 2; }));
  Send(t, 5);
  ASSERT_GE(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].text, "Error code = 11.");
  EXPECT_EQ(dialogs.requests[0].icon, platform::DialogIcon::Error);
  EXPECT_TRUE(manager->IsValid(t));
}

TEST_F(Timers, NoNestedErrorBoxesFromAFailingTimer) {
  Build(Then::Fail);
  int32_t t = manager->CreateObject(kKtClassTimer);
  Send(t, 0, {5});
  Send(t, 2, {handler});
  int shown = 0, open = 0, deepest = 0;
  // The error box runs a modal loop for a while, as a real one would.
  platform::DialogService::Instance().SetAnswerer([&](const platform::DialogRequest&) {
    ++shown;
    deepest = std::max(deepest, ++open);
    RunEventsFor(80);
    --open;
    return 0;
  });
  Send(t, 4);
  ASSERT_TRUE(WaitFor([&] { return shown >= 2; }));
  Send(t, 5);
  // No second box opened while one was showing, and the timer still exists.
  EXPECT_EQ(deepest, 1);
  EXPECT_TRUE(manager->IsValid(t));
}

TEST_F(Timers, SceneChangeStopsTimers) {
  Build(Then::Nothing);
  int32_t t = manager->CreateObject(kKtClassTimer);
  Send(t, 0, {10});
  Send(t, 2, {handler});
  Send(t, 4);
  // A scene change destroys the timer, and no tick arrives afterwards.
  manager->DestroySceneObjects();
  EXPECT_FALSE(manager->IsValid(t));
  RunEventsFor(60);
  EXPECT_EQ(Ticks(), 0);
}

}  // namespace
