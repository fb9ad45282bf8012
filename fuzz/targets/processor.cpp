// Random script bodies through the processor. The first byte picks the entry
// point among the first 256 offsets; the rest is the body. A stand-in object
// manager answers the events plausibly: it pops and pushes cells depending on
// the message, runs nested handler activations for some messages and the stop
// routine on `stop`. A step budget ends endless loops. Every script error is
// an exception; anything else (a sanitizer report, an internal error, a crash)
// is a finding.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "kten/script/ktprocessor.h"
#include "platform/dialogs.h"

namespace {

struct InternalErrorRaised : std::logic_error {
  using std::logic_error::logic_error;
};

const bool kHandlerSet = [] {
  platform::SetInternalErrorHandler([](const std::string& text) { throw InternalErrorRaised(text); });
  return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kHandlerSet;
  if (size < 1) return 0;
  const int32_t entry = data[0];
  // Small stacks reach the overflow paths quickly.
  TKtStack stack(64, 4096, 64);
  TKtProcessor p(stack);
  p.LoadFromBytes(std::vector<uint8_t>(data + 1, data + size));
  p.SetStepBudget(20000);
  int stops = 0;
  p.OnCreateObject = [](TKtProcessor&, int32_t classIndex, int32_t& handle) { handle = static_cast<int32_t>(static_cast<uint32_t>(classIndex) * 7u + 1u); };
  p.OnMethod = [](TKtProcessor& sender, int32_t handle, int32_t msg) {
    TKtStack& s = sender.Stack();
    switch (static_cast<uint32_t>(msg) % 6) {
      case 0: break;
      case 1: s.Pop(); break;
      case 2: s.Push(handle); break;
      case 3: s.Pop(); s.Push(msg); break;
      case 4: s.Pop(); s.Pop(); s.Push(1); break;
      case 5:
        // A handler routine run from inside the message, as a timer or a
        // click delivered during a modal dialog would.
        s.Push(handle);
        sender.Run(static_cast<int32_t>(static_cast<uint32_t>(handle) % 256));
        break;
    }
  };
  p.OnStop = [&stops](TKtProcessor& sender) {
    if (++stops > 3) return;
    sender.Run(1);
  };
  for (int run = 0; run < 2; ++run) {
    try {
      p.Run(entry);
    } catch (const EMwException&) {
      // Script errors end the run; the next Run must work from there.
    }
    p.ClearStopped();
  }
  // Whatever happened, the body stays readable within its bounds.
  if (p.BodySize() > 0) (void)p.TextAt(p.BodySize() - 1);
  return 0;
}
