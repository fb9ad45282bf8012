// Compiled programs on the real object manager, and the interface table
// checked against every class the runtime has built.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <set>

#include "core/core_fixture.h"
#include "kten/compiler/ktcompiler.h"
#include "kten/core/ktclasses.h"
#include "kten/core/ktobjs.h"
#include "kten/iface/ktiface.h"

namespace {

// A system object with the few messages these tests use; the real one is
// registered by the system-object unit.
class TestSystemObject : public TKtScriptObject {
public:
  static std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
  }
  static int32_t& Scene() {
    static int32_t scene = -1;
    return scene;
  }

protected:
  void HandleMessage(TKtMessage& m) override {
    switch (m.MsgIndex) {
      case 0: Scene() = popInt(); return;
      case 5: pushInt(Manager().CreateObject(kKtClassTimer)); return;
      case 30: pushString(std::to_string(popInt())); return;
      case 32: Notes().push_back(popString()); return;
      case 33: pushInt(int32_t(popString().size())); return;
      case 80: {
        int32_t value = popInt(), code = popInt();
        pushInt(value);
        runCode(code);
        return;
      }
      case 94: pushInt(Manager().CreateObject(kKtClassVars)); return;
      case 95: {
        int32_t selector = popInt();
        pushString(selector == 2 ? std::to_string(Manager().Count()) : "");
        return;
      }
      default: TKtScriptObject::HandleMessage(m);
    }
  }
};

class CompiledOnManager : public ScriptFixture {
protected:
  CompiledOnManager() : system_(kKtClassSystem, [] { return std::make_unique<TestSystemObject>(); }) {
    TestSystemObject::Notes().clear();
    TestSystemObject::Scene() = -1;
  }
  void Run(const std::string& src) {
    image = ktc::CompileSource(src, "course.kts");
    processor.LoadFromBytes(image.body);
    processor.OnStop = [this](TKtProcessor& p) { p.Run(image.stopEntry); };
    processor.Run(image.mainEntry);
  }
  int32_t GlobalNamed(const std::string& name) {
    for (const auto& e : image.map)
      if (e.kind == "global" && e.name == name) return processor.ReadGlobal(e.offset);
    ADD_FAILURE() << "no global " << name;
    return 0;
  }
  int32_t RoutineNamed(const std::string& name) {
    for (const auto& e : image.map)
      if (e.kind == "routine" && e.name == name) return e.offset;
    ADD_FAILURE() << "no routine " << name;
    return 0;
  }
  std::string TextOf(int32_t handle) {
    auto* s = manager->FindAs<TKtStringObject>(handle);
    return s ? s->Text() : "<no string>";
  }

  TKtClassOverride system_;
  ktc::CompiledImage image;
};

}  // namespace

TEST_F(CompiledOnManager, StringsOnTheRealStringObjectsLeaveNothingBehind) {
  Run(R"(
    string title = "Lesson";
    string join(string a, string b) { return a + " " + b; }
    void main() {
      string s = join(title, "one");
      s += 2;
      if (s == "Lesson one2" && s > "Lesson" && !(s < "A")) system.showNote(s);
      string t;
      for (int i = 0; i < 3; i++) t = t + system.intToStr(i) + ",";
      system.showNote(t);
      title = t;
      system.showNote(system.sysInfo(2));
    }
  )");
  EXPECT_EQ(TestSystemObject::Notes(), (std::vector<std::string>{"Lesson one2", "0,1,2,", "4"}));
  EXPECT_EQ(TextOf(GlobalNamed("title")), "0,1,2,");
  // The system object, the global string and the two locals were alive at the note; now the
  // system object and the global string are left.
  EXPECT_EQ(manager->Count(), 2);
  processor.Run(image.stopEntry);
  EXPECT_EQ(manager->Count(), 0);
  EXPECT_EQ(stack.Size(), 0);
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(CompiledOnManager, ObjectsHandlersAndProperties) {
  Run(R"(
    Timer clock; Vars store; int depth; int deepest; string saved;
    void tick(Timer t) {}
    void nest(int v) { depth++; if (depth > deepest) deepest = depth; if (v > 0) system.callRoutine(nest, v - 1); depth--; }
    void first(int event) {}
    void main() {
      clock = system.newTimer();
      clock.setInterval(250);
      clock.setHandler(tick);
      clock.setProperty("Name", "clock");
      store = system.newVars();
      store.setVar("score", "10");
      saved = store.getVar("score", "0") + "/" + store.getVar("missing", "none") + "/" + clock.getProperty("name");
      system.callRoutine(nest, 10);
      system.transitionTo(first);
    }
  )");
  int32_t clock = GlobalNamed("clock");
  auto* timer = manager->FindAs<TKtTimerObject>(clock);
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->Interval(), 250);
  EXPECT_EQ(timer->Handler(), RoutineNamed("tick"));
  EXPECT_EQ(TextOf(GlobalNamed("saved")), "10/none/clock");
  EXPECT_EQ(GlobalNamed("deepest"), 11);
  EXPECT_EQ(TestSystemObject::Scene(), RoutineNamed("first"));
  EXPECT_EQ(manager->Count(), 4);  // system, saved, timer, vars
  processor.Run(image.stopEntry);
  EXPECT_EQ(manager->Count(), 2);  // the timer and the store are scene objects, left to the scene change
}

// Every class whose factory exists answers every message of its row in the
// interface table: none reaches the base's unknown-message stop. Classes added
// later are picked up by their factories.
TEST(InterfaceCoverage, BuiltClassesAnswerEveryMessageOfTheirRow) {
  QTemporaryDir home;
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
  DialogRecorder dialogs;
  // Messages that act outside this process (start programs, synthesise keys,
  // download) are not sent here.
  const std::set<std::pair<int, int>> outside = {{1, 113}, {1, 125}, {1, 73}, {1, 130}, {1, 129}};
  int checkedClasses = 0;
  for (const ktiface::Class& cls : ktiface::Classes()) {
    if (cls.halts || !KtClassFactory(cls.index)) continue;
    ++checkedClasses;
    std::vector<const ktiface::Message*> messages;
    for (const auto& m : cls.messages) messages.push_back(&m);
    for (const auto& m : ktiface::BaseMessages()) messages.push_back(&m);
    for (const ktiface::Message* m : messages) {
      if (outside.count({cls.index, m->index})) continue;
      TKtStack stack;
      TKtProcessor processor(stack);
      processor.LoadFromBytes({ktinstr::op_one, ktinstr::op_return});  // a routine taking one argument
      processor.OnStop = [](TKtProcessor&) {};
      auto manager = std::make_unique<TKtObjectManager>(TKtManagerRecord{&processor, &stack, nullptr});
      manager->BindProcessorEvents();
      std::string where = cls.scriptName + "." + m->name + " (" + std::to_string(m->index) + ")";
      try {
        int32_t target = manager->CreateObject(cls.index);
        for (const ktiface::Value& arg : m->args) {
          int32_t cell = 0;
          if (arg.kind == ktiface::Kind::String) cell = manager->CreateObject(kKtClassString);
          else if (arg.kind == ktiface::Kind::Handle && arg.cls >= 0 && KtClassFactory(arg.cls))
            cell = manager->CreateObject(arg.cls);
          stack.Push(cell);
        }
        manager->sendmsg(target, m->index);
      } catch (const InternalStop& e) {
        ADD_FAILURE() << where << ": " << e.what();
      } catch (const std::exception&) {
        // The class took the message and failed on the placeholder arguments.
      }
      manager.reset();
    }
  }
  // At least the string, timer and vars classes exist.
  EXPECT_GE(checkedClasses, 3);
}
