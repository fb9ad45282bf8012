/*
 * Implements the script-object base and the three classes registered here in the class table.
 * TKtScriptObject turns the manager's processor and stack into small pop and push helpers that
 * each class's HandleMessage uses: a class decodes its own message indices and passes the rest up
 * through TKtScriptObject (properties, 1000 and 1001) to TKtObject. Strings travel as handles of
 * string objects: pushString creates one, and popString reads it and then destroys it. Timers run
 * a script handler from a QTimer tick, guarded by a keeper and counters so that the handler may
 * destroy its own timer. Variable stores hold a TKtReg from Created to Destroying.
 */
#include "kten/core/ktobjs.h"

#include <QTimer>
#include <algorithm>
#include <climits>

#include "kten/core/ktclasses.h"
#include "kten/core/kterror.h"
#include "kten/script/ktprocessor.h"
#include "kten/script/ktstack.h"
#include "kten/users/ktreg.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"

// Binds these class indices to their default-constructed classes so that CreateObject's factory
// lookup can build them; pushString relies on kKtClassString making a TKtStringObject.
KT_REGISTER_CLASS(kKtClassString, TKtStringObject)
KT_REGISTER_CLASS(kKtClassTimer, TKtTimerObject)
KT_REGISTER_CLASS(kKtClassVars, TKtVarsObject)

// ---------------------------------------------------------------------------
// TKtScriptObject

bool TKtScriptObject::runCode(int32_t offset) {
  // The keeper holds the memory past Run so that Destroyed() is still readable when the routine
  // destroyed this object; the keeper's destructor then frees it, unless an outer keeper still
  // holds it.
  TKeepAlive keep(*this);
  Processor().Run(offset);
  return !Destroyed();
}

std::string TKtScriptObject::codeText(int32_t offset) const { return Processor().TextAt(offset); }

int32_t TKtScriptObject::popInt() { return Stack().Pop(); }

// Only the low byte counts: a cell of 0x100 pops as false, while 0x01 or 0xFF01 pop as true.
bool TKtScriptObject::popBool() { return (Stack().Pop() & 0xFF) != 0; }

void TKtScriptObject::pushInt(int32_t value) { Stack().Push(value); }

TKtStringObject& TKtScriptObject::popStringObject() {
  // The object is only looked up here, not destroyed, so the returned reference stays usable; a
  // stale handle or one of another class raises instead.
  int32_t handle = popInt();
  TKtObject* object = Manager().Find(handle);
  TKtStringObject* string = dynamic_cast<TKtStringObject*>(object);
  if (!string) {
    std::string what = object ? "a " + std::string(KtClassName(object->ClassIndex())) : "no live object";
    throw EMwException("String argument expected: handle " + TKtObjectManager::HandleText(handle) + " names " +
                       what);
  }
  return *string;
}

std::string TKtScriptObject::popString() {
  TKtStringObject& string = popStringObject();
  std::string text = string.Text();
  // The text was copied above, before the destroy, because the string object may be freed by it.
  Manager().Destroy(string.Handle());
  return text;
}

void TKtScriptObject::pushString(const std::string& text) {
  TKtObjectManager& manager = Manager();
  int32_t handle = manager.CreateObject(kKtClassString);
  TKtStringObject* string = manager.FindAs<TKtStringObject>(handle);
  if (!string) throw EMwException("pushString: class 0 did not make a string object");
  string->SetText(text);
  // If the push fails, nothing would ever consume the new string, so it is destroyed before the
  // error goes on.
  try {
    pushInt(handle);
  } catch (...) {
    manager.Destroy(handle);
    throw;
  }
}

std::string TKtScriptObject::PropertiesText() const {
  std::string text;
  for (const auto& [name, value] : properties_) text += name + "=" + value + "\r\n";
  return text;
}

std::string TKtScriptObject::GetProperty(const std::string& name) const {
  // The first line whose name matches wins; an absent name and an empty value look the same,
  // because SetProperty never stores an empty value.
  for (const auto& [n, value] : properties_)
    if (mw::SameText(n, name)) return value;
  return {};
}

void TKtScriptObject::SetProperty(const std::string& name, const std::string& value) {
  auto it = std::find_if(properties_.begin(), properties_.end(),
                         [&name](const auto& p) { return mw::SameText(p.first, name); });
  if (value.empty()) {
    if (it != properties_.end()) properties_.erase(it);
  } else if (it != properties_.end()) {
    *it = {name, value};  // the line is rewritten with the name as given now
  } else {
    properties_.emplace_back(name, value);
  }
}

void TKtScriptObject::HandleMessage(TKtMessage& message) {
  switch (message.MsgIndex) {
    case kGetProperty: {
      // The name string is consumed, and the result is a new string object that the caller must
      // consume in turn.
      std::string name = popString();
      pushString(GetProperty(name));
      return;
    }
    case kSetProperty: {
      // The script pushes the name, then the value, so the value comes off first.
      std::string value = popString();
      std::string name = popString();
      SetProperty(name, value);
      return;
    }
    default: TKtObject::HandleMessage(message);
  }
}

// ---------------------------------------------------------------------------
// TKtStringObject

int32_t TKtStringObject::CompareBytes(const std::string& a, const std::string& b) {
  // Example: "abc" against "abd" gives 'c' - 'd' = -1; "ab" against "abc" gives -1 from the
  // lengths; bytes compare unsigned, so 0xE9 against 'a' gives +136.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (d != 0) return d;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void TKtStringObject::HandleMessage(TKtMessage& message) {
  switch (message.MsgIndex) {
    case 0:  // assign
      // Unlike popString, the argument string is left alive; the script still owns it.
      text_ = popStringObject().Text();
      return;
    case 1:  // assignLiteral
      // The popped cell is the body offset of a string constant.
      text_ = codeText(popInt());
      return;
    case 2:  // append
      text_ += popStringObject().Text();
      return;
    case 3: {  // compare
      const TKtStringObject& other = popStringObject();
      // The result is pushed as a plain cell: negative, 0 or positive.
      pushInt(CompareBytes(text_, other.Text()));
      return;
    }
    default: TKtScriptObject::HandleMessage(message);
  }
}

// ---------------------------------------------------------------------------
// TKtTimerObject

TKtTimerObject::TKtTimerObject() = default;
TKtTimerObject::~TKtTimerObject() = default;

void TKtTimerObject::Created() {
  timer_ = std::make_unique<QTimer>();
  // Script animations count on ticks close to the interval, as window timers
  // give them; a coarse timer may drift by 5%.
  timer_->setTimerType(Qt::PreciseTimer);
  // The timer itself is the context object, and Destroying disconnects it, so no tick calls into a
  // destroyed object.
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { Tick(); });
  // Applies the defaults: an interval of 1000 but not enabled, so the timer stays stopped until
  // start.
  Update();
}

void TKtTimerObject::Destroying() {
  // The timer is null only when Created did not get as far as making it.
  if (!timer_) return;
  timer_->stop();
  timer_->disconnect();
  // Inside a tick the timer is still emitting its signal: it goes when the
  // event loop next runs.
  if (ticking_ > 0)
    timer_.release()->deleteLater();
  else
    timer_.reset();
}

bool TKtTimerObject::Active() const { return timer_ && timer_->isActive(); }

int TKtTimerObject::RemainingTime() const { return Active() ? timer_->remainingTime() : -1; }

void TKtTimerObject::Update() {
  if (!timer_) return;
  if (enabled_ && interval_ != 0) {
    // The interval is an unsigned count of milliseconds; an interval of 0
    // keeps the timer from firing.
    uint32_t ms = static_cast<uint32_t>(interval_);
    // Example: setInterval -1 is 4294967295 ms as unsigned, clamped to INT_MAX; start on a running
    // QTimer also restarts its countdown.
    timer_->start(static_cast<int>(std::min<uint32_t>(ms, INT_MAX)));
  } else {
    timer_->stop();
  }
}

void TKtTimerObject::Tick() {
  TKeepAlive keep(*this);
  // The toolkit does not deliver a timer's tick while its previous tick is
  // still being handled; the flag keeps it so whatever the event dispatcher,
  // because a failing handler run again from inside the modal loop of its
  // error box would stack box upon box until the program's stack runs out.
  if (handler_ == 0 || reporting_ || Processor().Stopped()) return;
  // The counter tells Destroying whether the timer is inside its own signal at that moment.
  ++ticking_;
  try {
    // The handler receives the timer's own handle as its argument.
    pushInt(Handle());
    // The result of runCode is not needed: the keeper above holds the memory, so ticking_ can be
    // decremented even when the handler destroyed this timer.
    runCode(handler_);
  } catch (const std::exception& e) {
    // While the error box runs its modal loop, ticks that arrive return at once through the check
    // above.
    reporting_ = true;
    ReportScriptError(e);
    reporting_ = false;
  }
  --ticking_;
}

void TKtTimerObject::HandleMessage(TKtMessage& message) {
  switch (message.MsgIndex) {
    case 0:  // setInterval
      // Takes effect at once, restarting the countdown when the timer is enabled.
      interval_ = popInt();
      Update();
      return;
    case 1:  // getInterval
      pushInt(interval_);
      return;
    case 2:  // setHandler
      // The handler is a body offset; 0 means no handler, and Tick then does nothing.
      handler_ = popInt();
      return;
    case 3:  // getHandler
      pushInt(handler_);
      return;
    case 4:  // start: the countdown restarts from the full interval
      enabled_ = true;
      Update();
      return;
    case 5:  // stop
      enabled_ = false;
      Update();
      return;
    default: TKtScriptObject::HandleMessage(message);
  }
}

// ---------------------------------------------------------------------------
// TKtVarsObject

TKtVarsObject::TKtVarsObject() = default;
TKtVarsObject::~TKtVarsObject() = default;

// Each vars object gets its own in-memory store; messages sent after Destroying fail through
// RequireStore.
void TKtVarsObject::Created() { store_ = std::make_unique<TKtReg>(""); }

void TKtVarsObject::Destroying() { store_.reset(); }

TKtReg& TKtVarsObject::RequireStore() {
  if (!store_) throw EMwException("TKtVarsObject: store not available");
  return *store_;
}

void TKtVarsObject::HandleMessage(TKtMessage& message) {
  switch (message.MsgIndex) {
    case 0:  // setSceneOwned
      // This lets a store opt in to or out of DestroySceneObjects.
      SetSceneOwned(popBool());
      return;
    case 1:  // clearVars
      RequireStore().Clear();
      return;
    case 2: {  // setVar
      std::string value = popString();
      std::string name = popString();
      RequireStore().PutString(name, value);
      return;
    }
    case 3: {  // getVar
      // The default is the last argument, so it comes off first; both strings are consumed before
      // the lookup.
      std::string def = popString();
      std::string name = popString();
      pushString(RequireStore().GetString(name, def));
      return;
    }
    default: TKtScriptObject::HandleMessage(message);
  }
}
