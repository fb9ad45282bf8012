// Reads an archive's header and table from arbitrary bytes, then every item
// in pieces and some look-ups: errors must be the reader's exceptions, reads
// past the data must be short, nothing may crash or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mw/mwark.h"
#include "mw/mwexcept.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMwMemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
  try {
    TMwArkReader reader(stream);
    int64_t total = 0;
    for (int i = 0; i < reader.Count() && i < 256; ++i) {
      auto item = reader.Open(reader.Names(i));
      char buffer[4096];
      int64_t n;
      while ((n = item->Read(buffer, sizeof buffer)) > 0) {
        total += n;
        if (n > static_cast<int64_t>(sizeof buffer) || total > static_cast<int64_t>(size) * 256) __builtin_trap();
      }
      item->Seek(-1, TMwStream::soEnd);
      item->Read(buffer, 8);
    }
    reader.IndexOf("intro.jpg");
    reader.IndexOf("");
    try {
      reader.Open("no such item");
    } catch (const EMwException&) {
    }
  } catch (const EMwException&) {
  }
  return 0;
}
