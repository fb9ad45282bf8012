#pragma once
// A system object on a manager with a recording stage: script routines are
// assembled by hand, the stage records what the system object asks of it, and
// posted messages run when the test lets the event loop run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kten/config/ktconfig.h"
#include "kten/config/ktsettings.h"
#include "kten/core/ktclasses.h"
#include "kten/core/ktobjmgr.h"
#include "kten/core/ktobjs.h"
#include "kten/core/ktsyshost.h"
#include "kten/core/ktsysobj.h"
#include "kten/script/ktinstr.h"
#include "kten/script/ktprocessor.h"
#include "kten/script/ktstack.h"
#include "mw/mwexcept.h"
#include "platform/coursefiles.h"
#include "platform/dialogs.h"

namespace systest {

using Log = std::vector<std::string>;

// Records every request; posted messages go through the event loop.
class TTestHost : public TIKtSystemHost {
public:
  explicit TTestHost(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  void PostTransition(int32_t systemObject, int32_t scene) override {
    log_->push_back("post transition " + std::to_string(scene));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [log = log_, systemObject, scene] {
          TKtSystemObject* s = TKtSystemObject::Active();
          if (!s || s->Handle() != systemObject) return;
          s->SwitchScene(scene);
          if (scene == 0) log->push_back("owner notified");
        },
        Qt::QueuedConnection);
  }
  void PostNotify(int32_t systemObject, int32_t code) override {
    log_->push_back("post notify");
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [systemObject, code] {
          TKtSystemObject* s = TKtSystemObject::Active();
          if (s && s->Handle() == systemObject) s->RunNotify(code);
        },
        Qt::QueuedConnection);
  }
  void SetInputEnabled(bool enabled) override {
    inputEnabled = enabled;
    log_->push_back(enabled ? "enable input" : "disable input");
  }
  void SetCaption(const std::string& caption) override { log_->push_back("caption " + caption); }
  bool DebugView() const override { return debugView; }
  void BindKeys(std::function<void(int, int)> handler) override { keys = std::move(handler); }
  void BeginUpdate() override {
    ++updates;
    log_->push_back("begin update");
  }
  void EndUpdate() override {
    if (updates <= 0) throw EMwException("TBackground: Too many calls to EndUpdate");
    --updates;
    log_->push_back("end update");
  }
  uint32_t BackgroundColor() const override { return color; }
  void SetBackgroundColor(uint32_t value) override {
    color = value;
    log_->push_back("background " + std::to_string(value));
  }
  void ClearBackgroundImage() override { log_->push_back("clear image"); }
  void LoadBackgroundImage(const std::string& name) override { log_->push_back("image " + name); }
  void ClearMouseState() override { log_->push_back("clear mouse"); }
  void AddMessage(int kind, const std::string& text) override {
    log_->push_back("message " + std::to_string(kind) + " " + text);
  }
  void PrepareTransition() override { log_->push_back("prepare transition"); }
  void RunTransition(int32_t milliseconds) override { log_->push_back("transition " + std::to_string(milliseconds)); }
  void SetStageColor(uint32_t value) override { log_->push_back("stage " + std::to_string(value)); }
  int StageWidth() const override { return 800; }
  int StageHeight() const override { return 600; }

  bool inputEnabled = true;
  bool debugView = false;
  int updates = 0;
  uint32_t color = 0;
  std::function<void(int, int)> keys;

private:
  std::shared_ptr<Log> log_;
};

// A script-visible recorder: message m writes "<name> m <value>" with the
// popped value into the log; message 9 raises an error. Its Destroying is
// logged too. It stands in the class table at an index no other part of the
// tests uses.
inline constexpr int32_t kRecorderClass = kKtClassMatrix;

class TRecorder : public TKtScriptObject {
public:
  static std::shared_ptr<Log>& SharedLog() {
    static std::shared_ptr<Log> log;
    return log;
  }
  std::string name = "recorder";

protected:
  void HandleMessage(TKtMessage& message) override {
    if (message.MsgIndex == 9) {
      popInt();
      throw EMwException("Recorded failure");
    }
    if (message.MsgIndex >= 0 && message.MsgIndex < 9) {
      int32_t value = popInt();
      SharedLog()->push_back(name + " " + std::to_string(message.MsgIndex) + " " + std::to_string(value));
      return;
    }
    TKtScriptObject::HandleMessage(message);
  }
  void Destroying() override { SharedLog()->push_back(name + " destroyed"); }
};

// Builds routine bodies. Offset 0 means "no routine", so the body starts
// with a byte no routine uses.
class TAsm {
public:
  TAsm() { code.push_back(ktinstr::op_return); }
  int32_t Here() const { return static_cast<int32_t>(code.size()); }
  TAsm& Op(uint8_t op) {
    code.push_back(op);
    return *this;
  }
  TAsm& Con(int32_t value) {
    code.push_back(ktinstr::op_loadcon);
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    return *this;
  }
  // A routine of one argument that sends it as message `msg` to `object`,
  // then `extra` (more code), then returns.
  int32_t ForwardArgument(int32_t object, int32_t msg, const std::function<void(TAsm&)>& extra = {}) {
    int32_t entry = Here();
    Op(ktinstr::op_one);        // argument count
    Con(-12).Op(ktinstr::op_load);  // the argument
    Con(msg).Con(object).Op(ktinstr::op_method);
    if (extra) extra(*this);
    Op(ktinstr::op_return);
    return entry;
  }
  // Sends message msg with no arguments (other than `value`, pushed first
  // when given) to object.
  TAsm& Send(int32_t object, int32_t msg) {
    Con(msg).Con(object).Op(ktinstr::op_method);
    return *this;
  }
  std::vector<uint8_t> code;
};

using Value = std::variant<int32_t, std::string>;

class SystemObjectTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Every test runs in a course folder of its own: per-user folders, the
    // users directory and the configuration never touch the machine's.
    ASSERT_TRUE(env.isValid());
    for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
      qputenv(var, (env.path() + "/" + var).toUtf8());
    platform::SetCoursePath((env.path() + "/course").toStdString());
    ResetSettingsCacheForTests();
    ASSERT_TRUE(QDir(env.path()).mkpath("users"));
    SetConfigSource([this]() -> std::optional<std::string> { return configText; });
    ResetConfigForTests();

    log = std::make_shared<Log>();
    TRecorder::SharedLog() = log;
    host = std::make_shared<TTestHost>(log);
    KtSetSystemHostFactory([h = host](TKtObjectManager&) { return h; });
    recorderClass = std::make_unique<TKtClassOverride>(
        kRecorderClass, [] { return std::unique_ptr<TKtObject>(std::make_unique<TRecorder>()); });
    platform::DialogService::Instance().SetAnswerer([this](const platform::DialogRequest& r) {
      dialogs.push_back(r.text);
      return answer;
    });
    processor.OnStop = [](TKtProcessor&) {};
    manager = std::make_unique<TKtObjectManager>(TKtManagerRecord{&processor, &stack, nullptr});
    manager->BindProcessorEvents();
    sys = manager->CreateObject(kKtClassSystem);
    system = manager->FindAs<TKtSystemObject>(sys);
    ASSERT_NE(system, nullptr);
    // The recorder that scenes write to survives scene changes.
    recorder = manager->CreateObject(kRecorderClass);
    manager->Find(recorder)->SetSceneOwned(false);
  }
  void TearDown() override {
    manager.reset();
    recorderClass.reset();
    KtSetSystemHostFactory({});
    platform::DialogService::Instance().SetAnswerer({});
    TRecorder::SharedLog().reset();
  }

  // Loads the assembled routines (the body must be complete before a run).
  void Load() { processor.LoadFromBytes(assembler.code); }

  int32_t Str(const std::string& text) {
    int32_t h = manager->CreateObject(kKtClassString);
    manager->FindAs<TKtStringObject>(h)->SetText(text);
    return h;
  }
  // Pushes the arguments in the order the script pushes them (the reverse of
  // the pop order) and sends the message.
  void Send(int32_t msg, const std::vector<Value>& pushes = {}) {
    for (const Value& v : pushes) {
      if (std::holds_alternative<int32_t>(v))
        stack.Push(std::get<int32_t>(v));
      else
        stack.Push(Str(std::get<std::string>(v)));
    }
    manager->sendmsg(sys, msg);
  }
  std::string PopString() {
    int32_t h = stack.Pop();
    TKtStringObject* s = manager->FindAs<TKtStringObject>(h);
    if (!s) throw EMwException("no string result");
    std::string text = s->Text();
    manager->Destroy(h);
    return text;
  }
  void RunEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // The entries of the log that start with one of the prefixes, in order.
  std::vector<std::string> Filtered(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const std::string& line : *log)
      for (const std::string& p : prefixes)
        if (line.rfind(p, 0) == 0) {
          out.push_back(line);
          break;
        }
    return out;
  }

  QString UsersDir() const { return env.path() + "/users"; }

  QTemporaryDir env;
  std::optional<std::string> configText;
  std::shared_ptr<Log> log;
  std::shared_ptr<TTestHost> host;
  std::unique_ptr<TKtClassOverride> recorderClass;
  TKtStack stack;
  TKtProcessor processor{stack};
  std::unique_ptr<TKtObjectManager> manager;
  TAsm assembler;
  int32_t sys = 0;
  TKtSystemObject* system = nullptr;
  int32_t recorder = 0;
  std::vector<std::string> dialogs;
  int answer = 0;
};

}  // namespace systest
