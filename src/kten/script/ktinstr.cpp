#include "kten/script/ktinstr.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "platform/dialogs.h"

namespace ktinstr {
namespace {

constexpr std::string_view kNames[kCount] = {
#define KT_NAME(name, op, imm) #name,
    KT_INSTRUCTIONS(KT_NAME)
#undef KT_NAME
};

constexpr int kImmediates[kCount] = {
#define KT_IMM(name, op, imm) imm,
    KT_INSTRUCTIONS(KT_IMM)
#undef KT_IMM
};

// The sorted name list, built and checked once: looking up the i-th name must
// give opcode i.
const std::array<std::pair<std::string_view, uint8_t>, kCount>& SortedNames() {
  static const auto sorted = [] {
    std::array<std::pair<std::string_view, uint8_t>, kCount> list;
    for (int i = 0; i < kCount; ++i) list[i] = {kNames[i], static_cast<uint8_t>(i)};
    std::sort(list.begin(), list.end());
    return list;
  }();
  return sorted;
}

const bool kSelfChecked = [] {
  for (int i = 0; i < kCount; ++i) {
    auto found = LookupInstruction(kNames[i]);
    if (!found || *found != i) platform::InternalError("Assertion failed in unit ktinstr");
  }
  return true;
}();

}  // namespace

std::string_view Name(uint8_t opcode) { return opcode < kCount ? kNames[opcode] : std::string_view(); }

int ImmediateSize(uint8_t opcode) { return opcode < kCount ? kImmediates[opcode] : 0; }

std::optional<uint8_t> LookupInstruction(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  const auto& list = SortedNames();
  auto it = std::lower_bound(list.begin(), list.end(), std::string_view(lower),
                             [](const auto& entry, std::string_view key) { return entry.first < key; });
  if (it != list.end() && it->first == lower) return it->second;
  return std::nullopt;
}

}  // namespace ktinstr
