#include "kten/core/ktobjmgr.h"

#include <algorithm>
#include <cstdio>

#include "kten/core/ktclasses.h"
#include "kten/core/kterror.h"
#include "kten/script/ktprocessor.h"
#include "mw/mwexcept.h"
#include "platform/dialogs.h"

namespace {

// Handle layout: bits 0..19 the slot, bits 20..30 the slot's generation
// (1..2047); bit 31 stays clear, so handles are positive and never 0. A slot
// whose generation is used up is retired instead of being reused, so a
// handle is never given out twice.
constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kMaxSlots = 1u << kSlotBits;
constexpr uint32_t kMaxGeneration = (1u << (31 - kSlotBits)) - 1;

}  // namespace

// ---------------------------------------------------------------------------
// TKtObject

void TKtObject::HandleMessage(TKtMessage& message) {
  switch (message.MsgIndex) {
    case gmi_destroying: Destroying(); return;
    case gmi_created: Created(); return;
    default:
      if (message.MsgIndex < 0) return;
      platform::InternalError("TKtObject: Unknown msg (ClassIndex=" + std::to_string(classIndex_) +
                              " MsgIndex=" + std::to_string(message.MsgIndex) + ")");
  }
}

// ---------------------------------------------------------------------------
// TKtObjectManager

TKtObjectManager::TKtObjectManager(const TKtManagerRecord& record)
    : processor_(record.processor), stack_(record.stack), view_(record.view) {
  if (!processor_ || !stack_) throw EMwException("TKtObjectManager: processor and stack are required");
}

TKtObjectManager::~TKtObjectManager() {
  // All but the oldest object from position 1 on, then the oldest: the system
  // object, created first by the main routine, goes last. Objects that the
  // Destroying handlers create meanwhile are destroyed as well.
  while (!live_.empty()) {
    TKtObject* object = live_[live_.size() > 1 ? 1 : 0];
    try {
      DestroyObject(object);
    } catch (const std::exception& e) {
      ReportScriptError(e);
    } catch (...) {
    }
  }
}

void TKtObjectManager::BindProcessorEvents() {
  processor_->OnCreateObject = [this](TKtProcessor&, int32_t classIndex, int32_t& handle) {
    handle = CreateObject(classIndex);
  };
  processor_->OnMethod = [this](TKtProcessor&, int32_t handle, int32_t msgIndex) { sendmsg(handle, msgIndex); };
}

std::string TKtObjectManager::HandleText(int32_t handle) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "$%08X", static_cast<uint32_t>(handle));
  return buffer;
}

TKtObject* TKtObjectManager::Find(int32_t handle) const {
  if (handle <= 0) return nullptr;
  uint32_t h = static_cast<uint32_t>(handle);
  uint32_t slot = h & kSlotMask;
  if (slot >= slots_.size()) return nullptr;
  const Slot& s = slots_[slot];
  return s.generation == (h >> kSlotBits) ? s.object : nullptr;
}

TKtObject* TKtObjectManager::Item(int32_t index) const {
  if (index < 0 || index >= Count())
    throw EMwException("Object index out of range (" + std::to_string(index) + ")");
  return live_[static_cast<size_t>(index)];
}

int32_t TKtObjectManager::Allocate(TKtObject* object) {
  uint32_t slot;
  if (!freeSlots_.empty()) {
    slot = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    if (slots_.size() >= kMaxSlots) throw EMwException("Too many script objects");
    slot = static_cast<uint32_t>(slots_.size());
    slots_.push_back({});
  }
  Slot& s = slots_[slot];
  ++s.generation;
  s.object = object;
  return static_cast<int32_t>((s.generation << kSlotBits) | slot);
}

void TKtObjectManager::Unregister(TKtObject* object) {
  // Objects are mostly destroyed soon after their creation (string
  // arguments), so the search starts at the newest end.
  auto it = std::find(live_.rbegin(), live_.rend(), object);
  if (it != live_.rend()) live_.erase(std::next(it).base());
  uint32_t slot = static_cast<uint32_t>(object->handle_) & kSlotMask;
  if (slot < slots_.size() && slots_[slot].object == object) {
    slots_[slot].object = nullptr;
    if (slots_[slot].generation < kMaxGeneration) freeSlots_.push_back(slot);
  }
}

void TKtObjectManager::Deliver(TKtObject& object, int32_t msgIndex) {
  TKtMessage message{msgIndex};
  object.HandleMessage(message);
}

void TKtObjectManager::DestroyObject(TKtObject* object) {
  Unregister(object);
  object->destroyed_ = true;
  // Frees the object when Destroying returns, or later when the last running
  // handler of the object returns.
  TKtObject::TKeepAlive keep(*object);
  Deliver(*object, gmi_destroying);
}

int32_t TKtObjectManager::CreateObject(int32_t classIndex) {
  if (!KtValidClassIndex(classIndex)) {
    platform::ShowError("CreateObject: Invalid class (ClassIndex=" + std::to_string(classIndex) + ")");
    platform::InternalError();
  }
  TKtClassFactory factory = KtClassFactory(classIndex);
  std::unique_ptr<TKtObject> made = factory ? factory() : nullptr;
  if (!made)
    throw EMwException("Class " + std::string(KtClassName(classIndex)) + " (ClassIndex=" +
                       std::to_string(classIndex) + ") is not available");

  // Room first, so that registering cannot fail halfway.
  if (live_.size() == live_.capacity()) live_.reserve(std::max<size_t>(64, live_.capacity() * 2));
  TKtObject* object = made.get();
  int32_t handle = Allocate(object);
  live_.push_back(made.release());
  object->sceneOwned_ = classIndex != kKtClassString && classIndex != kKtClassSystem;
  object->classIndex_ = classIndex;
  object->manager_ = this;
  object->handle_ = handle;

  std::weak_ptr<int> alive = lifeToken_;
  TKtObject::TKeepAlive keep(*object);
  try {
    Deliver(*object, gmi_created);
  } catch (...) {
    // A class that cannot start is not left half-made in the table; its
    // members release what Created had made.
    if (!object->destroyed_ && !alive.expired()) Unregister(object);
    object->destroyed_ = true;
    throw;
  }
  return handle;
}

void TKtObjectManager::sendmsg(int32_t handle, int32_t msgIndex) {
  if (msgIndex == gmi_destroy) {
    if (handle == 0) return;
    TKtObject* object = Find(handle);
    if (!object) {
      platform::MessageBox("sendmsg/gmi_destroy: invalid handle: " + HandleText(handle));
      return;
    }
    DestroyObject(object);
    return;
  }
  TKtObject* object = Find(handle);
  if (!object) {
    platform::MessageBox("sendmsg: invalid handle: " + HandleText(handle));
    platform::MessageBox("Check that object was created before use.");
    return;
  }
  // Creation and destruction notices come from the manager alone; repeated
  // from a script they would release an object's resources while it lives on.
  if (msgIndex == gmi_created || msgIndex == gmi_destroying) return;
  TKtObject::TKeepAlive keep(*object);
  Deliver(*object, msgIndex);
}

void TKtObjectManager::DestroySceneObjects() {
  // Handles, not pointers: a Destroying handler may destroy other objects of
  // the list, and their handles then simply no longer resolve.
  std::vector<int32_t> handles;
  for (auto it = live_.rbegin(); it != live_.rend(); ++it)
    if ((*it)->sceneOwned_) handles.push_back((*it)->handle_);
  std::weak_ptr<int> alive = lifeToken_;
  for (int32_t handle : handles) {
    TKtObject* object = Find(handle);
    if (object && object->sceneOwned_) DestroyObject(object);
    if (alive.expired()) return;
  }
}
