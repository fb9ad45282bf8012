// Drives the object manager with a byte-coded sequence of operations: create
// strings, timers and variable stores, push cells and handles (live, stale or
// made up), send any message, destroy, change scene. Every failure must be an
// exception or a dialog, never a crash, leak or stale access.
#include <QCoreApplication>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kten/core/ktclasses.h"
#include "kten/core/ktobjmgr.h"
#include "kten/core/ktobjs.h"
#include "kten/script/ktprocessor.h"
#include "kten/script/ktstack.h"
#include "platform/dialogs.h"

namespace {

// Thrown by the internal error handler so that an internal error unwinds only to the catch around
// the current step, and the sequence goes on.
struct Stop {};

// Past the end, Byte yields 0, so an operation never reads outside the input. Cell is
// little-endian: bytes 01 02 00 00 give 513.
class Reader {
public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return pos_ < size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int32_t Cell() {
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<int32_t>(Byte()) << (8 * i);
    return v;
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

// One application for the whole process; every dialog is answered with 0 at once, so none waits
// for a user.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  platform::DialogService::Instance().SetAnswerer([](const platform::DialogRequest&) { return 0; });
  platform::SetInternalErrorHandler([](const std::string&) { throw Stop(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TKtStack stack(64, 4096, 64);
  TKtProcessor processor(stack);
  // The input bytes also serve as the processor's loaded image, so literal texts come from the
  // fuzz data.
  processor.LoadFromBytes(std::vector<uint8_t>(data, data + size));  // literal texts
  processor.OnStop = [](TKtProcessor&) {};
  auto manager = std::make_unique<TKtObjectManager>(TKtManagerRecord{&processor, &stack, nullptr});
  manager->BindProcessorEvents();
  std::vector<int32_t> handles;
  static const int32_t kClasses[] = {kKtClassString, kKtClassTimer, kKtClassVars};
  static const int32_t kMessages[] = {0, 1, 2, 3, 4, 5, 1000, 1001, -1, -2, -3, 6};
  Reader in(data, size);
  int steps = 0;
  // The 2000-step cap bounds the work done for each input.
  while (in.More() && ++steps < 2000) {
    try {
      uint8_t op = in.Byte();
      // Byte 255, or no handles yet, gives a made-up handle from the next four bytes; otherwise it
      // gives a recorded handle, which may already be destroyed.
      auto pick = [&]() -> int32_t {
        uint8_t b = in.Byte();
        return handles.empty() || b == 255 ? in.Cell() : handles[b % handles.size()];
      };
      switch (op % 8) {
        case 0: handles.push_back(manager->CreateObject(kClasses[in.Byte() % 3])); break;
        case 1: stack.Push(in.Cell()); break;
        case 2: stack.Push(pick()); break;
        case 3: {
          int32_t h = pick();
          uint8_t m = in.Byte();
          // m below 240 picks one of the 12 listed messages by m % 12; 240 to 255 give -10 to 5.
          manager->sendmsg(h, m < 12 * 20 ? kMessages[m % 12] : static_cast<int32_t>(m) - 250);
          break;
        }
        case 4: manager->DestroySceneObjects(); break;
        case 5:
          // Pops only while at least four cells are held, so this operation never takes the stack
          // below three cells.
          if (stack.Size() >= 4) stack.Pop();
          break;
        case 6: {
          int32_t h = manager->CreateObject(kKtClassString);
          handles.push_back(h);
          manager->FindAs<TKtStringObject>(h)->SetText(std::string(in.Byte() % 16, static_cast<char>(in.Byte())));
          break;
        }
        case 7: manager->Destroy(pick()); break;
      }
      // Clearing the scene objects keeps the number of live objects near 200.
      if (manager->Count() > 200) manager->DestroySceneObjects();
    } catch (const Stop&) {
    } catch (const std::exception&) {
    }
  }
  // The manager and the objects it still holds are torn down while the processor and stack it
  // points at are still alive.
  manager.reset();
  return 0;
}
