// The assembler and the disassembler on arbitrary input. As assembly source,
// any bytes must assemble or end in an EKtAsm error. As an image (header and
// body), the disassembler's listing must assemble back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kten/script/ktasm.h"
#include "kten/script/ktdis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    ktasm::Output out = ktasm::Assemble(text, "fuzz.kasm");
    // Whatever assembled lists and reassembles to itself.
    std::string listing = ktdis::ListImage(out.image);
    if (ktasm::Assemble(listing, "listing.kasm").image.Bytes() != out.image.Bytes()) __builtin_trap();
  } catch (const EKtAsm&) {
  }
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() < ktimage::kHeaderSize) return 0;
  ktimage::Image image = ktimage::ParseImage(bytes, "fuzz.bin");
  std::string listing = ktdis::ListImage(image);
  ktasm::Output back = ktasm::Assemble(listing, "listing.kasm");
  if (back.image.Bytes() != bytes) __builtin_trap();
  return 0;
}
