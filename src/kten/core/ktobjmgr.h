#pragma once
// The object manager and the base of every object a compiled script can see.
//
// The script never holds a pointer: it holds a 32-bit handle. A handle is a
// slot of the manager's table plus the slot's generation count, so it is
// validated in constant time and a destroyed handle stays invalid even after
// its slot has been reused. Handles are positive and never 0.
//
// Re-entrance: a message handler may run script code that creates, sends to
// and destroys objects, the object running the handler included. An object
// that is destroyed while code of it is still on the call stack is taken out
// of the table at once and receives `Destroying`, but its memory is freed only
// when the last of those calls has returned (see TKtObject::TKeepAlive).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kten/core/ktset.h"

class TKtProcessor;
class TKtStack;
class TKtView;
class TKtObjectManager;

// Message indices every object understands.
inline constexpr int32_t gmi_destroy = -1;
inline constexpr int32_t gmi_created = -2;
inline constexpr int32_t gmi_destroying = -3;

struct TKtMessage {
  int32_t MsgIndex;
};

// Classes are built by their factory (see ktclasses.h) with the default
// constructor, before the manager knows them: Manager(), Handle() and the
// ClassIndex are set only from `Created` on, so a class makes whatever needs
// them in `Created` and releases it in `Destroying`.
class TKtObject {
public:
  TKtObject() = default;
  virtual ~TKtObject() = default;
  TKtObject(const TKtObject&) = delete;
  TKtObject& operator=(const TKtObject&) = delete;

  int32_t ClassIndex() const { return classIndex_; }
  // The handle the manager gave this object; it stays readable after the
  // object was destroyed but no longer names a live object then.
  int32_t Handle() const { return handle_; }
  TKtObjectManager& Manager() const { return *manager_; }

  bool SceneOwned() const { return sceneOwned_; }
  void SetSceneOwned(bool value) { sceneOwned_ = value; }

  TKtSet& Tags() { return tags_; }
  const TKtSet& Tags() const { return tags_; }
  std::string GetTags() const { return tags_.Text(); }
  void SetTags(const std::string& text) { tags_.SetText(text); }

  // True once the object has been taken out of the manager (from the moment
  // `Destroying` is called). Code that continues after running script code
  // checks this before it touches resources released in `Destroying`.
  bool Destroyed() const { return destroyed_; }

  // Keeps the object's memory alive while code of it runs. Every entry point
  // that runs script code outside a message (window timers, control events)
  // starts with one: `TKtObject::TKeepAlive keep(*this);`. When the object is
  // destroyed meanwhile, the last keeper frees it.
  class TKeepAlive {
  public:
    explicit TKeepAlive(TKtObject& object) : object_(object) { ++object_.busy_; }
    ~TKeepAlive() {
      if (--object_.busy_ == 0 && object_.destroyed_) delete &object_;
    }
    TKeepAlive(const TKeepAlive&) = delete;
    TKeepAlive& operator=(const TKeepAlive&) = delete;

  private:
    TKtObject& object_;
  };

protected:
  // Called once after the object is registered (message -2).
  virtual void Created() {}
  // The dispatcher: each class handles its own indices and passes every other
  // index to its parent class's HandleMessage. The base handles -2 and -3,
  // ignores other negative indices and stops the program with an internal
  // error for an unknown index >= 0.
  virtual void HandleMessage(TKtMessage& message);
  // Called once right before the object is freed (message -3); releases what
  // `Created` made.
  virtual void Destroying() {}

private:
  friend class TKtObjectManager;

  int32_t classIndex_ = -1;
  int32_t handle_ = 0;
  TKtSet tags_;
  TKtObjectManager* manager_ = nullptr;
  bool sceneOwned_ = false;
  bool destroyed_ = false;
  int32_t busy_ = 0;
};

// The three references the manager works with; it owns none of them.
struct TKtManagerRecord {
  TKtProcessor* processor = nullptr;
  TKtStack* stack = nullptr;
  TKtView* view = nullptr;  // the stage window; may be null where no stage exists (tools, tests)
};

class TKtObjectManager {
public:
  // Raises EMwException when the processor or the stack is missing.
  explicit TKtObjectManager(const TKtManagerRecord& record);
  // Destroys the remaining objects: all but the oldest from position 1 on,
  // then the oldest (the system object of a running script) last.
  ~TKtObjectManager();
  TKtObjectManager(const TKtObjectManager&) = delete;
  TKtObjectManager& operator=(const TKtObjectManager&) = delete;

  // Binds the processor's OnCreateObject to CreateObject and OnMethod to
  // sendmsg. OnStop is left to the owner (the director).
  void BindProcessorEvents();

  // Creates an object of a class of the class table and returns its handle.
  // An index outside the table shows "CreateObject: Invalid class
  // (ClassIndex=N)" and stops the program with the internal-error stop; a
  // class of the table that is not available raises EMwException.
  int32_t CreateObject(int32_t classIndex);

  // Delivers a message to an object; -1 destroys it (handle 0 is ignored).
  // An invalid handle shows the invalid-handle messages and the call returns
  // without doing anything else. -2 and -3 belong to the manager and are
  // ignored when sent from outside.
  void sendmsg(int32_t handle, int32_t msgIndex);
  void Destroy(int32_t handle) { sendmsg(handle, gmi_destroy); }

  // Destroys, from the newest to the oldest, every scene-owned object.
  void DestroySceneObjects();

  // Live objects in creation order.
  int32_t Count() const { return static_cast<int32_t>(live_.size()); }
  // Raises EMwException for a position outside 0..Count-1.
  TKtObject* Item(int32_t index) const;

  // The live object named by a handle, or null.
  TKtObject* Find(int32_t handle) const;
  template <class T>
  T* FindAs(int32_t handle) const {
    return dynamic_cast<T*>(Find(handle));
  }
  bool IsValid(int32_t handle) const { return Find(handle) != nullptr; }

  TKtProcessor& Processor() const { return *processor_; }
  TKtStack& Stack() const { return *stack_; }
  TKtView* View() const { return view_; }

  // "$" + 8 upper-case hexadecimal digits, as handles appear in messages.
  static std::string HandleText(int32_t handle);

private:
  struct Slot {
    TKtObject* object = nullptr;
    uint32_t generation = 0;
  };

  int32_t Allocate(TKtObject* object);
  // Takes a live object out of the table and the live list and frees its slot.
  void Unregister(TKtObject* object);
  void DestroyObject(TKtObject* object);
  static void Deliver(TKtObject& object, int32_t msgIndex);

  TKtProcessor* processor_;
  TKtStack* stack_;
  TKtView* view_;
  std::vector<TKtObject*> live_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> freeSlots_;
  // Expires with the manager: loops that run script code check it, because
  // that code may end the script and free the manager under them.
  std::shared_ptr<int> lifeToken_ = std::make_shared<int>(0);
};
