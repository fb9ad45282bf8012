// Feeds arbitrary bytes to the learner data file reader. Any input either
// reads or raises EMwException; what reads must write back to bytes that
// read to the same items, sorted and unique.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kten/users/ktreg.h"
#include "mw/mwexcept.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  TKtRegItems items;
  try {
    items = TKtReg::Parse(bytes);
  } catch (const EMwException&) {
    return 0;
  }
  for (size_t i = 1; i < items.Count(); ++i)
    if (items[i - 1].name.compare(items[i].name) >= 0) std::abort();
  std::string again = TKtReg::Serialize(items);
  TKtRegItems reread = TKtReg::Parse(again);
  if (reread.Count() != items.Count()) std::abort();
  for (size_t i = 0; i < items.Count(); ++i)
    if (reread[i].name != items[i].name || reread[i].type != items[i].type || reread[i].value != items[i].value)
      std::abort();
  if (TKtReg::Serialize(reread) != again) std::abort();
  return 0;
}
