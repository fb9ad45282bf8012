#pragma once
// The script object base and the three simplest script classes: strings (0),
// timers (2) and variable stores (22).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kten/core/ktobjmgr.h"

class QTimer;
class TKtReg;

// Base of every object a compiled script creates. Offers the calling
// convention as small operations: arguments are popped (the last pushed comes
// first), results pushed; string arguments are consumed, string results are
// new string objects. Adds a properties text that every object answers to.
class TKtScriptObject : public TKtObject {
public:
  // Messages of every script object.
  static constexpr int32_t kGetProperty = 1000;
  static constexpr int32_t kSetProperty = 1001;

  // The stage window the objects are shown on; null where there is none. The
  // stage's background surface is reached through it.
  TKtView* View() const { return Manager().View(); }
  TKtProcessor& Processor() const { return Manager().Processor(); }
  TKtStack& Stack() const { return Manager().Stack(); }

  // Runs the script routine at a body offset as a nested activation; the
  // routine's arguments are pushed before. Returns false when the routine
  // destroyed this object: without an enclosing TKeepAlive the object is
  // freed by then, so the caller returns at once without touching it.
  bool runCode(int32_t offset);
  // The NUL-ended text at a body offset (a string constant of the script).
  std::string codeText(int32_t offset) const;

  int32_t popInt();
  // A cell whose low byte is non-zero is true.
  bool popBool();
  // Pops the handle of a string object, returns its text and destroys it.
  // Raises EMwException when the handle names no live string object.
  std::string popString();
  // Pops the handle of a string object without consuming it.
  class TKtStringObject& popStringObject();

  void pushInt(int32_t value);
  void pushBool(bool value) { pushInt(value ? 1 : 0); }
  // Creates a string object holding the text and pushes its handle.
  void pushString(const std::string& text);

  // The properties text: "name=value" lines, each ending in CR LF.
  std::string PropertiesText() const;
  // Value of a property, matched case-insensitively; empty when absent.
  std::string GetProperty(const std::string& name) const;
  // Replaces the line of that name (matched case-insensitively) with
  // "name=value", or appends one; an empty value removes it.
  void SetProperty(const std::string& name, const std::string& value);

protected:
  void HandleMessage(TKtMessage& message) override;

private:
  std::vector<std::pair<std::string, std::string>> properties_;
};

class TKtStringObject : public TKtScriptObject {
public:
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }

  // Case-sensitive byte-wise comparison: the difference of the first unequal
  // bytes, else of the lengths.
  static int32_t CompareBytes(const std::string& a, const std::string& b);

protected:
  void HandleMessage(TKtMessage& message) override;

private:
  std::string text_;
};

class TKtTimerObject : public TKtScriptObject {
public:
  TKtTimerObject();
  ~TKtTimerObject() override;

  int32_t Interval() const { return interval_; }
  int32_t Handler() const { return handler_; }
  bool Enabled() const { return enabled_; }
  // Whether the underlying timer is counting down (enabled with an interval
  // other than 0).
  bool Active() const;
  // Milliseconds until the next tick; -1 when not counting down.
  int RemainingTime() const;

protected:
  void Created() override;
  void HandleMessage(TKtMessage& message) override;
  void Destroying() override;

private:
  void Update();
  void Tick();

  std::unique_ptr<QTimer> timer_;
  int32_t interval_ = 1000;
  int32_t handler_ = 0;
  bool enabled_ = false;
  bool reporting_ = false;
  int32_t ticking_ = 0;
};

class TKtVarsObject : public TKtScriptObject {
public:
  TKtVarsObject();
  ~TKtVarsObject() override;

  // The in-memory store; null before Created and after Destroying.
  TKtReg* Store() const { return store_.get(); }

protected:
  void Created() override;
  void HandleMessage(TKtMessage& message) override;
  void Destroying() override;

private:
  TKtReg& RequireStore();

  std::unique_ptr<TKtReg> store_;
};
