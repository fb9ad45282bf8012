// Scene switching, deferred calls and key handling of the system object.
#include <QApplication>

#include "sysobj_fixture.h"

using namespace systest;
using namespace ktinstr;

namespace {

// A routine of one argument that logs it as message `msg` of the recorder
// and, when the argument equals `failOn`, sends the recorder its failing
// message.
int32_t FailingScene(TAsm& a, int32_t recorder, int32_t msg, int32_t failOn) {
  int32_t entry = a.Here();
  a.Op(op_one);
  // Frame offset -12 reads the routine's single argument.
  a.Con(-12).Op(op_load).Con(msg).Con(recorder).Op(op_method);
  a.Con(-12).Op(op_load).Con(failOn).Op(op_eq);
  // `patch` points past the opcode byte of the following Con, at its 4-byte operand; the loop
  // below writes `skip` there in little-endian order, so the branch jumps past the failing send
  // whenever the argument differs from failOn.
  size_t patch = a.code.size() + 1;
  a.Con(0).Op(op_brfalse);
  a.Con(0).Con(9).Con(recorder).Op(op_method);
  int32_t skip = a.Here();
  for (int i = 0; i < 4; ++i) a.code[patch + i] = static_cast<uint8_t>(static_cast<uint32_t>(skip) >> (8 * i));
  a.Op(op_return);
  return entry;
}

}  // namespace

class SceneTest : public SystemObjectTest {
protected:
  void SetUp() override {
    SystemObjectTest::SetUp();
    // Naming the recorder "log" makes each of its entries start with "log".
    manager->FindAs<TRecorder>(recorder)->name = "log";
  }
  // The switch is only posted, so it happens inside RunEvents.
  void SwitchTo(int32_t scene) {
    Send(0, {scene});
    RunEvents();
  }
  // After any switch, including a failed one, input must be on, the update nesting back at zero
  // and no override cursor left.
  void ExpectRestored() {
    EXPECT_TRUE(host->inputEnabled);
    EXPECT_EQ(host->updates, 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
};

TEST_F(SceneTest, SwitchRunsLeaveDestroyBuildShownInOrder) {
  // ForwardArgument routines log "log <msg> <arg>"; scene events arrive as 0 for build, 1 for
  // shown and 3 for leave.
  int32_t a = assembler.ForwardArgument(recorder, 1);
  int32_t b = assembler.ForwardArgument(recorder, 2);
  Load();
  Send(0, {a});
  EXPECT_EQ(system->CurrentScene(), 0) << "the switch must wait for the event loop";
  RunEvents();
  EXPECT_EQ(Filtered({"log"}), (std::vector<std::string>{"log 1 0", "log 1 1"}));
  EXPECT_EQ(system->CurrentScene(), a);

  // `victim` is created while scene a is current and must die at the switch, while the fixture's
  // recorder survives it.
  int32_t victim = manager->CreateObject(kRecorderClass);
  Send(65, {a});   // key handler
  Send(117, {a});  // function-key handler
  log->clear();
  SwitchTo(b);
  // The order traced here: post, input off, leave event 3 of a, scene objects destroyed, stage
  // reset, build event 0 of b inside the update pair, transition, input on, and the shown event 1
  // last.
  EXPECT_EQ(*log, (std::vector<std::string>{"post transition " + std::to_string(b), "disable input", "clear mouse",
                                            "prepare transition", "begin update", "log 1 3", "recorder destroyed",
                                            "background 0", "clear image", "log 2 0", "end update", "transition 0",
                                            "enable input", "log 2 1"}));
  EXPECT_EQ(manager->Find(victim), nullptr);
  EXPECT_NE(manager->Find(recorder), nullptr);
  EXPECT_EQ(system->CurrentScene(), b);
  EXPECT_EQ(system->PreviousScene(), a);
  // Both key handlers are cleared by the switch; message 10 then gives the previous scene and 77
  // the current one.
  EXPECT_EQ(system->KeyHandler(), 0);
  EXPECT_EQ(system->FunctionKeyHandler(), 0);
  Send(10);
  EXPECT_EQ(stack.Pop(), a);
  Send(77);
  EXPECT_EQ(stack.Pop(), b);
  EXPECT_EQ(stack.Size(), 0);
  ExpectRestored();
}

TEST_F(SceneTest, FadeIsUsedOnceAndTheErrorSoundComesBack) {
  int32_t a = assembler.ForwardArgument(recorder, 1);
  Load();
  // Message 14 with 1 asks for a fade on the next switch only: that switch logs "transition 500"
  // and the one after it "transition 0".
  Send(14, {1});
  EXPECT_TRUE(system->FadeNext());
  KtSetErrorSoundEnabled(false);
  SwitchTo(a);
  EXPECT_TRUE(KtErrorSoundEnabled());
  EXPECT_TRUE(KtSceneMessagesAllowed());
  SwitchTo(a);
  EXPECT_EQ(Filtered({"transition "}), (std::vector<std::string>{"transition 500", "transition 0"}));
  EXPECT_FALSE(system->FadeNext());
}

TEST_F(SceneTest, TransitionRunsAfterTheCurrentRunReturns) {
  int32_t b = assembler.ForwardArgument(recorder, 2);
  int32_t r = assembler.Here();
  // The routine sends the switch and then logs 77; only the post happens during the run, and the
  // scene's events follow once the events are processed.
  assembler.Op(op_zero).Con(b).Send(sys, 0).Con(77).Send(recorder, 5).Op(op_return);
  Load();
  processor.Run(r);
  EXPECT_EQ(Filtered({"log", "post"}), (std::vector<std::string>{"post transition " + std::to_string(b), "log 5 77"}));
  RunEvents();
  EXPECT_EQ(Filtered({"log"}), (std::vector<std::string>{"log 5 77", "log 2 0", "log 2 1"}));
}

TEST_F(SceneTest, SceneZeroLeavesDestroysAndEnds) {
  int32_t a = assembler.ForwardArgument(recorder, 1);
  Load();
  SwitchTo(a);
  manager->CreateObject(kRecorderClass);
  log->clear();
  // Switching to 0 runs the leave event, destroys the scene's objects, notifies the owner and
  // leaves no current scene.
  SwitchTo(0);
  EXPECT_EQ(Filtered({"log", "recorder", "owner"}),
            (std::vector<std::string>{"log 1 3", "recorder destroyed", "owner notified"}));
  EXPECT_EQ(system->CurrentScene(), 0);
  ExpectRestored();
}

TEST_F(SceneTest, FailingSceneEventsAreReportedAndInputComesBack) {
  struct Case {
    int32_t failOn;
    std::vector<std::string> events;  // the events the failing scene logs
  };
  const Case cases[] = {
      {0, {"log 3 0"}},                      // build fails: no shown event
      {1, {"log 3 0", "log 3 1"}},           // shown fails
      {3, {"log 3 0", "log 3 1", "log 3 3"}},  // leave fails: the switch goes on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failOn);
    TAsm a;
    int32_t b = a.ForwardArgument(recorder, 2);
    int32_t f = FailingScene(a, recorder, 3, c.failOn);
    processor.LoadFromBytes(a.code);
    log->clear();
    dialogs.clear();
    SwitchTo(f);
    // The leave event fails only when switching away, hence the extra switch to b in that case.
    if (c.failOn == 3) SwitchTo(b);
    EXPECT_EQ(Filtered({"log 3"}), c.events);
    // Any failing event shows exactly one dialog, and the switch still completes.
    EXPECT_EQ(dialogs, (std::vector<std::string>{"Recorded failure."}));
    ExpectRestored();
    EXPECT_EQ(stack.Size(), 0);
    // The program goes on: the next switch works.
    log->clear();
    SwitchTo(b);
    EXPECT_EQ(Filtered({"log 2 0", "log 2 1"}), (std::vector<std::string>{"log 2 0", "log 2 1"}));
    EXPECT_EQ(system->CurrentScene(), b);
    ExpectRestored();
    SwitchTo(0);
  }
}

TEST_F(SceneTest, PostNotifyRunsAfterTheCurrentRun) {
  int32_t n = assembler.ForwardArgument(recorder, 7);
  int32_t r = assembler.Here();
  // Message 116 posts a notify that runs routine n with argument 0 after the current run returns.
  assembler.Op(op_zero).Con(n).Con(0).Send(sys, 116).Con(1).Send(recorder, 6).Op(op_return);
  Load();
  processor.Run(r);
  EXPECT_EQ(Filtered({"log", "post"}), (std::vector<std::string>{"post notify", "log 6 1"}));
  RunEvents();
  EXPECT_EQ(Filtered({"log"}), (std::vector<std::string>{"log 6 1", "log 7 0"}));

  // With argument 1 the message throws, and the stack is still left empty.
  EXPECT_THROW(Send(116, {n, 1}), EMwException);
  EXPECT_EQ(stack.Size(), 0);
}

TEST_F(SceneTest, CallRoutineRunsAtOnce) {
  int32_t r = assembler.ForwardArgument(recorder, 4);
  Load();
  Send(80, {r, 55});
  EXPECT_EQ(Filtered({"log"}), (std::vector<std::string>{"log 4 55"}));
}

TEST_F(SceneTest, KeysReachTheKeyOrFunctionKeyHandler) {
  // Key handlers take three arguments: 0, the key code, the shift state.
  auto handler = [&](int32_t msg) {
    int32_t entry = assembler.Here();
    // The handler logs its three arguments at frame offsets -20, -16 and -12.
    assembler.Con(3);
    for (int32_t offset : {-20, -16, -12}) assembler.Con(offset).Op(op_load).Con(msg).Con(recorder).Op(op_method);
    assembler.Op(op_return);
    return entry;
  };
  int32_t k = handler(1);
  int32_t f = handler(2);
  Load();
  ASSERT_TRUE(host->keys);
  // No handler is set yet, so this key is dropped. Once one is set, the shift state 0x1FF reaches
  // it as 127.
  host->keys(65, 0x1FF);
  EXPECT_TRUE(Filtered({"log"}).empty()) << "no handler set";
  Send(65, {k});
  Send(117, {f});
  host->keys(65, 0x1FF);
  // Outside the debug view F1 goes to the key handler; inside it, to the function-key handler. 124
  // goes to the key handler even in the debug view.
  host->keys(112, 1);  // F1 outside the debug view: key handler
  host->debugView = true;
  host->keys(112, 4);  // F1 in the debug view: function-key handler
  host->keys(124, 0);  // F13 is no function key of the handler
  EXPECT_EQ(Filtered({"log"}),
            (std::vector<std::string>{"log 1 0", "log 1 65", "log 1 127", "log 1 0", "log 1 112", "log 1 1",
                                      "log 2 0", "log 2 112", "log 2 4", "log 1 0", "log 1 124", "log 1 0"}));
  EXPECT_EQ(stack.Size(), 0);

  // The binding ends with the object.
  manager->Destroy(sys);
  EXPECT_FALSE(host->keys);
}
