/*
 * Tests the script object manager: handle validity and reuse, invalid-handle and invalid-class
 * reports, the class table, and the order of destruction. The destruction tests cover scene
 * changes, manager shutdown and handlers that destroy objects or free the manager while they are
 * still running. Probe replaces the sprite and system classes through TKtClassOverride members of
 * the fixture and writes its life events to g_log. Error dialogs are recorded by the
 * ScriptFixture's DialogRecorder, and internal errors throw InternalStop.
 */
#include <gtest/gtest.h>

#include <set>

#include "core_fixture.h"
#include "kten/core/ktclasses.h"
#include "kten/core/ktobjs.h"

using namespace ktinstr;

namespace {

// A global, because Probe objects are built by a factory that cannot reach the fixture. The
// fixture constructor clears it.
std::vector<std::string> g_log;

// A stand-in script class that records its life and can destroy objects from
// inside its own handlers.
class Probe : public TKtScriptObject {
public:
  std::string name;
  // A handle that this probe destroys from its Destroying handler; 0 means none.
  int32_t destroyOnDestroying = 0;
  // The body offset of a routine that Destroying runs; 0 means none.
  int32_t runOnDestroying = 0;
  // The handlers write this vector after their object may already be destroyed. The tests expect
  // that write to succeed, so the object's memory must still be usable until the handler returns;
  // memory checkers would report it otherwise.
  std::vector<int> payload = std::vector<int>(16, 7);

protected:
  // The sprite class index is 3, which gives the "created 3" lines in the expectations.
  void Created() override { g_log.push_back("created " + std::to_string(ClassIndex())); }
  void Destroying() override {
    g_log.push_back("destroying " + name);
    if (destroyOnDestroying) Manager().Destroy(destroyOnDestroying);
    if (runOnDestroying) runCode(runOnDestroying);
  }
  void HandleMessage(TKtMessage& message) override {
    switch (message.MsgIndex) {
      case 0:  // destroys itself, then keeps using its members
        Manager().Destroy(Handle());
        payload.assign(64, 1);
        g_log.push_back(name + " destroyed=" + std::to_string(Destroyed()));
        return;
      case 1:  // destroys the object whose handle it pops
        Manager().Destroy(popInt());
        payload.assign(64, 2);
        return;
      case 2: {  // runs a script routine given by its offset
        // runCode reports whether this object still exists after the routine; the result is logged
        // as alive=0 or alive=1.
        bool alive = runCode(popInt());
        payload.assign(64, 3);
        g_log.push_back(name + " alive=" + std::to_string(alive));
        return;
      }
      default: TKtScriptObject::HandleMessage(message);
    }
  }
};

TKtClassFactory ProbeFactory() {
  return [] { return std::unique_ptr<TKtObject>(std::make_unique<Probe>()); };
}

class ObjectManager : public ScriptFixture {
protected:
  ObjectManager() { g_log.clear(); }
  // FindAs returns null when the handle's object is not a Probe. Such a failure is reported here
  // before the name is set.
  Probe& Make(const std::string& name, int32_t classIndex = kKtClassSprite) {
    Probe* p = manager->FindAs<Probe>(manager->CreateObject(classIndex));
    EXPECT_NE(p, nullptr);
    p->name = name;
    return *p;
  }
  TKtClassOverride system{kKtClassSystem, ProbeFactory()};
  TKtClassOverride sprite{kKtClassSprite, ProbeFactory()};
};

// The script creates a string, destroys it twice and then sends it message 3. The second destroy
// gets a box naming gmi_destroy. The plain send gets its own box plus a hint box. Afterwards no
// objects remain and the stack is empty.
TEST_F(ObjectManager, DestroyThenSendShowsBothInvalidHandleMessages) {
  Code c;
  int32_t g = c.Global();
  int32_t entry = c.Here();
  c.Enter(0).Con(kKtClassString).Op(op_createobj).Store(g);
  c.Con(gmi_destroy).Load(g).Op(op_method);
  c.Con(gmi_destroy).Load(g).Op(op_method);
  c.Con(3).Load(g).Op(op_method);
  c.Return();
  Load(c);
  processor.Run(entry);
  // The handle text has the form "$" followed by eight hex digits.
  std::string h = TKtObjectManager::HandleText(Global(g));
  EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{"sendmsg/gmi_destroy: invalid handle: " + h,
                                                        "sendmsg: invalid handle: " + h,
                                                        "Check that object was created before use."}));
  EXPECT_EQ(dialogs.requests[0].icon, platform::DialogIcon::None);
  EXPECT_EQ(manager->Count(), 0);
  EXPECT_EQ(stack.Size(), 0);
}

TEST_F(ObjectManager, HandleZeroAndForeignValues) {
  // Destroying handle 0 shows no box, but sending to handle 0 does.
  manager->Destroy(0);
  EXPECT_TRUE(dialogs.requests.empty());
  manager->sendmsg(0, 5);
  manager->sendmsg(-1, 5);
  manager->sendmsg(0x7FFFFFFF, 5);
  // A negative handle is shown as its 32-bit two's-complement value, so -1 appears as $FFFFFFFF.
  EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{
                                 "sendmsg: invalid handle: $00000000", "Check that object was created before use.",
                                 "sendmsg: invalid handle: $FFFFFFFF", "Check that object was created before use.",
                                 "sendmsg: invalid handle: $7FFFFFFF", "Check that object was created before use."}));
}

TEST_F(ObjectManager, StaleHandlesStayInvalidAcrossSlotReuse) {
  int32_t keep = manager->CreateObject(kKtClassString);
  std::set<int32_t> seen{keep};
  std::vector<int32_t> old;
  // Far more cycles than one slot has generations: slots are retired, never
  // handed out with a handle seen before.
  for (int i = 0; i < 5000; ++i) {
    int32_t h = manager->CreateObject(kKtClassString);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(seen.insert(h).second) << "handle reused: " << TKtObjectManager::HandleText(h);
    ASSERT_TRUE(manager->IsValid(h));
    manager->Destroy(h);
    old.push_back(h);
  }
  for (int32_t h : old) ASSERT_FALSE(manager->IsValid(h));
  EXPECT_TRUE(manager->IsValid(keep));
  EXPECT_EQ(manager->Count(), 1);
  // A stale handle gets the same two boxes as any other invalid handle.
  manager->sendmsg(old.front(), 0);
  EXPECT_EQ(dialogs.requests.size(), 2u);
}

TEST_F(ObjectManager, InvalidClassIndexShowsErrorThenStops) {
  // Valid class indexes run from 0 to 26 (see ClassTable below). Each bad index must show an error
  // box and then hit the internal-error stop, which throws here.
  for (int32_t index : {-1, 27, 1000}) {
    dialogs.requests.clear();
    try {
      manager->CreateObject(index);
      ADD_FAILURE() << "no internal-error stop for " << index;
    } catch (const InternalStop& stop) {
      EXPECT_STREQ(stop.what(), "INTERNAL ERROR");
    }
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].text, "CreateObject: Invalid class (ClassIndex=" + std::to_string(index) + ")");
    EXPECT_EQ(dialogs.requests[0].icon, platform::DialogIcon::Error);
  }
  EXPECT_EQ(manager->Count(), 0);
}

TEST_F(ObjectManager, UnavailableClassRaisesClearError) {
  // A null factory makes the class unavailable for this scope. Creation then throws an
  // EMwException naming the class, with no box shown and nothing left behind.
  TKtClassOverride none(kKtClassPerson, nullptr);
  try {
    manager->CreateObject(kKtClassPerson);
    ADD_FAILURE() << "no exception";
  } catch (const EMwException& e) {
    EXPECT_STREQ(e.what(), "Class TKtPersonObject (ClassIndex=10) is not available");
  }
  EXPECT_EQ(manager->Count(), 0);
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(ObjectManager, UnknownMessageStopsNegativeIgnored) {
  int32_t h = manager->CreateObject(kKtClassVars);
  // Negative message indexes are ignored silently, while an unknown positive index (99) stops with
  // the vars class index 22 in the text.
  manager->sendmsg(h, -7);
  try {
    manager->sendmsg(h, 99);
    ADD_FAILURE() << "no internal-error stop";
  } catch (const InternalStop& stop) {
    EXPECT_STREQ(stop.what(), "INTERNAL ERROR (TKtObject: Unknown msg (ClassIndex=22 MsgIndex=99))");
  }
}

TEST_F(ObjectManager, CreationDestructionNoticesComeFromTheManagerOnly) {
  Probe& p = Make("p");
  int32_t h = p.Handle();
  // A script that sends gmi_created or gmi_destroying does not reach Created or Destroying; only
  // the manager itself calls them.
  manager->sendmsg(h, gmi_created);
  manager->sendmsg(h, gmi_destroying);
  EXPECT_EQ(g_log, (std::vector<std::string>{"created 3"}));
  manager->Destroy(h);
  EXPECT_EQ(g_log, (std::vector<std::string>{"created 3", "destroying p"}));
}

TEST_F(ObjectManager, LiveListCountAndItems) {
  int32_t a = manager->CreateObject(kKtClassString);
  int32_t b = manager->CreateObject(kKtClassTimer);
  int32_t c = manager->CreateObject(kKtClassVars);
  manager->Destroy(b);
  ASSERT_EQ(manager->Count(), 2);
  // Items keep creation order, with no gap where b was.
  EXPECT_EQ(manager->Item(0)->Handle(), a);
  EXPECT_EQ(manager->Item(1)->Handle(), c);
  EXPECT_THROW(manager->Item(2), EMwException);
  EXPECT_THROW(manager->Item(-1), EMwException);
  EXPECT_FALSE(manager->Item(0)->SceneOwned());
  // A string is not owned by the scene, while a vars object is.
  EXPECT_TRUE(manager->Item(1)->SceneOwned());
}

TEST_F(ObjectManager, SceneChangeKeepsStringsSystemAndReleasedVars) {
  int32_t system = Make("system", kKtClassSystem).Handle();
  int32_t str = manager->CreateObject(kKtClassString);
  int32_t timer = manager->CreateObject(kKtClassTimer);
  int32_t kept = manager->CreateObject(kKtClassVars);
  int32_t dropped = manager->CreateObject(kKtClassVars);
  Make("s1");
  Make("s2");
  manager->FindAs<TKtVarsObject>(kept)->SetSceneOwned(false);
  g_log.clear();
  manager->DestroySceneObjects();
  // The scene change destroys the two probes newest first. Only probes write to the log.
  EXPECT_EQ(g_log, (std::vector<std::string>{"destroying s2", "destroying s1"}));
  std::vector<int32_t> left;
  for (int32_t i = 0; i < manager->Count(); ++i) left.push_back(manager->Item(i)->Handle());
  // The system object, the string and the vars object released from the scene survive in creation
  // order, while the timer and the scene-owned vars object are destroyed.
  EXPECT_EQ(left, (std::vector<int32_t>{system, str, kept}));
  EXPECT_FALSE(manager->IsValid(timer));
  EXPECT_FALSE(manager->IsValid(dropped));
}

TEST_F(ObjectManager, DestructionDestroysOldestLast) {
  Make("A");
  Make("B");
  Make("C");
  manager.reset();
  // With three sprites, freeing the manager destroys B and C in creation order and the oldest
  // object, A, last.
  EXPECT_EQ(g_log, (std::vector<std::string>{"created 3", "created 3", "created 3", "destroying B", "destroying C",
                                             "destroying A"}));
}

TEST_F(ObjectManager, HandlerDestroysItselfAndOthers) {
  Probe& a = Make("A");
  Probe& b = Make("B");
  Probe& c = Make("C");
  int32_t ha = a.Handle(), hb = b.Handle(), hc = c.Handle();
  // In its handler A destroys itself and still sees Destroyed() return 1 while it writes its
  // members.
  manager->sendmsg(ha, 0);  // A destroys itself, then writes its members
  EXPECT_FALSE(manager->IsValid(ha));
  // Message 1 pops this handle as the object to destroy.
  stack.Push(hc);
  manager->sendmsg(hb, 1);  // B destroys C
  EXPECT_FALSE(manager->IsValid(hc));
  EXPECT_EQ(g_log, (std::vector<std::string>{"created 3", "created 3", "created 3", "destroying A", "A destroyed=1",
                                             "destroying C"}));
  EXPECT_EQ(manager->Count(), 1);
}

// During a scene change D goes first. Its Destroying takes C, and C's Destroying takes A. C was
// already listed to go, yet it is destroyed only once; B follows. At shutdown F goes first and
// takes E with it, then G follows.
TEST_F(ObjectManager, DestroyingChainsDuringSceneChangeAndShutdown) {
  Probe& a = Make("A");
  Make("B");
  Probe& c = Make("C");
  Probe& d = Make("D");
  c.destroyOnDestroying = a.Handle();  // C takes A with it
  d.destroyOnDestroying = c.Handle();  // D takes C, already on the list to go
  g_log.clear();
  manager->DestroySceneObjects();
  EXPECT_EQ(g_log, (std::vector<std::string>{"destroying D", "destroying C", "destroying A", "destroying B"}));
  EXPECT_EQ(manager->Count(), 0);

  Probe& e = Make("E");
  Probe& f = Make("F");
  Make("G");
  f.destroyOnDestroying = e.Handle();
  g_log.clear();
  manager.reset();
  EXPECT_EQ(g_log, (std::vector<std::string>{"destroying F", "destroying E", "destroying G"}));
}

TEST_F(ObjectManager, ScriptDestroysTheObjectWhoseHandlerRunsIt) {
  // Routine(handle): destroys the object given as its argument.
  Code c;
  int32_t routine = c.Here();
  // The routine takes one argument, reads it from frame slot -12 and sends gmi_destroy to it.
  c.Enter(1).Con(gmi_destroy).Con(-12).Op(op_load).Op(op_method).Return();
  Load(c);
  Probe& p = Make("P");
  int32_t h = p.Handle();
  stack.Push(h);        // the routine's argument
  stack.Push(routine);  // popped by message 2
  manager->sendmsg(h, 2);
  EXPECT_FALSE(manager->IsValid(h));
  // P is destroyed by the routine its own handler runs. runCode then reports alive=0 and the
  // handler still finishes.
  EXPECT_EQ(g_log, (std::vector<std::string>{"created 3", "destroying P", "P alive=0"}));
  EXPECT_EQ(stack.Size(), 0);
}

// The script's stop routine makes the owner free the manager while a handler
// or a scene change is still running; neither touches freed memory after.
TEST_F(ObjectManager, ManagerFreedByStopInsideAHandler) {
  Code c;
  int32_t routine = c.Here();
  c.Enter(0).Op(op_stop);
  Load(c);
  // The stop hook frees the manager while sendmsg is still running inside P's handler.
  processor.OnStop = [this](TKtProcessor&) { manager.reset(); };
  Make("A");
  Probe& p = Make("P");
  Make("B");
  stack.Push(routine);
  manager->sendmsg(p.Handle(), 2);
  EXPECT_EQ(manager, nullptr);
  // Freeing the manager destroys all three probes, P first here, and P's handler still completes
  // its log line afterwards.
  EXPECT_EQ(g_log, (std::vector<std::string>{"created 3", "created 3", "created 3", "destroying P", "destroying B",
                                             "destroying A", "P alive=0"}));
}

TEST_F(ObjectManager, ManagerFreedByStopDuringSceneChange) {
  Code c;
  // Offset 0 means "no routine", so one global cell is placed first to push the routine's offset
  // above 0.
  c.Global();  // routines start after offset 0, which means "no routine"
  int32_t routine = c.Here();
  c.Enter(0).Op(op_stop);
  Load(c);
  processor.OnStop = [this](TKtProcessor&) { manager.reset(); };
  Make("A");
  // B runs the stop routine from its Destroying handler, which frees the manager in the middle of
  // the scene change. A is then destroyed by the manager's shutdown.
  Make("B").runOnDestroying = routine;
  Make("C");
  g_log.clear();
  manager->DestroySceneObjects();
  EXPECT_EQ(manager, nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"destroying C", "destroying B", "destroying A"}));
}

TEST_F(ObjectManager, FailingCreatedLeavesNothingBehind) {
  struct Failing : TKtScriptObject {
    // An exception from Created must remove the new object, so the count stays 0.
    void Created() override { throw EMwException("cannot start"); }
  };
  TKtClassOverride failing(kKtClassMemo, [] { return std::unique_ptr<TKtObject>(std::make_unique<Failing>()); });
  EXPECT_THROW(manager->CreateObject(kKtClassMemo), EMwException);
  EXPECT_EQ(manager->Count(), 0);
}

TEST(ClassTable, NamesAndRegistration) {
  EXPECT_EQ(KtClassName(0), "TKtStringObject");
  EXPECT_EQ(KtClassName(3), "TKtSpriteObject");
  EXPECT_EQ(KtClassName(26), "TKtMatrixObject");
  // The table has 27 entries, 0 to 26. Names outside that range are empty, and registering one
  // throws.
  EXPECT_EQ(KtClassName(27), "");
  EXPECT_EQ(KtClassName(-1), "");
  EXPECT_THROW(KtRegisterClass(27, nullptr), EMwException);
  // The classes of this library are registered; a stand-in replaces and restores.
  for (int32_t i : {kKtClassString, kKtClassTimer, kKtClassVars}) EXPECT_TRUE(KtClassFactory(i)) << i;
  {
    // The override restores the registered factory when it goes out of scope, as the check after
    // the block shows.
    TKtClassOverride none(kKtClassString, nullptr);
    EXPECT_FALSE(KtClassFactory(kKtClassString));
  }
  EXPECT_TRUE(KtClassFactory(kKtClassString));
}

}  // namespace
