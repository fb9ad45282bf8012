/*
 * Builds the mnemonic and immediate-size tables from the instruction list in opcode order, plus a
 * sorted copy of the names for binary-search lookup. The sorted copy is built and verified once,
 * the first time LookupInstruction runs.
 */
#include "kten/script/ktinstr.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "mw/mwexcept.h"

namespace ktinstr {
namespace {

constexpr std::string_view kNames[] = {
#define KT_NAME(name, op, imm) #name,
    KT_INSTRUCTIONS(KT_NAME)
#undef KT_NAME
};

constexpr int kImmediates[] = {
#define KT_IMM(name, op, imm) imm,
    KT_INSTRUCTIONS(KT_IMM)
#undef KT_IMM
};

static_assert(std::size(kNames) == kCount, "instruction list and kCount disagree");

using SortedList = std::array<std::pair<std::string_view, uint8_t>, kCount>;

SortedList BuildSortedNames() {
  SortedList list;
  for (int i = 0; i < kCount; ++i) list[i] = {kNames[i], static_cast<uint8_t>(i)};
  std::sort(list.begin(), list.end());
  return list;
}

// Binary search for an exact, already lower-cased mnemonic; when the name at the lower bound
// differs, the result is nullopt.
std::optional<uint8_t> Find(const SortedList& list, std::string_view lower) {
  auto it = std::lower_bound(list.begin(), list.end(), lower,
                             [](const auto& entry, std::string_view key) { return entry.first < key; });
  if (it != list.end() && it->first == lower) return it->second;
  return std::nullopt;
}

// Built and checked once, on first use.
const SortedList& SortedNames() {
  static const SortedList sorted = [] {
    SortedList list = BuildSortedNames();
    for (int i = 0; i < kCount; ++i) {
      auto found = Find(list, kNames[i]);
      if (!found || *found != i)
        throw EMwException("Assertion failed in unit ktinstr: instruction \"" + std::string(kNames[i]) +
                           "\" does not look up as opcode " + std::to_string(i));
    }
    return list;
  }();
  return sorted;
}

}  // namespace

// Bytes 42 and above give an empty name and an immediate size of 0.
std::string_view Name(uint8_t opcode) { return opcode < kCount ? kNames[opcode] : std::string_view(); }

int ImmediateSize(uint8_t opcode) { return opcode < kCount ? kImmediates[opcode] : 0; }

// Only ASCII A–Z are folded; other bytes compare as they are, so "LoadCon" finds opcode 30.
std::optional<uint8_t> LookupInstruction(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return Find(SortedNames(), lower);
}

}  // namespace ktinstr
