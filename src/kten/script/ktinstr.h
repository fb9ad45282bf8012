#pragma once
// The instruction set, listed once. X(mnemonic, opcode, immediate bytes)
// expands wherever opcodes are needed: the processor's dispatch table, the
// name table, the assembler and the disassembler.
#include <cstdint>
#include <optional>
#include <string_view>

#define KT_INSTRUCTIONS(X) \
  X(stop, 0, 0)            \
  X(jump, 1, 0)            \
  X(brfalse, 2, 0)         \
  X(brtrue, 3, 0)          \
  X(call, 4, 0)            \
  X(return, 5, 0)          \
  X(returnval, 6, 0)       \
  X(zerofill, 7, 0)        \
  X(dupe, 8, 0)            \
  X(swap, 9, 0)            \
  X(dswap, 10, 0)          \
  X(wipe, 11, 0)           \
  X(add, 12, 0)            \
  X(sub, 13, 0)            \
  X(mul, 14, 0)            \
  X(div, 15, 0)            \
  X(shl, 16, 0)            \
  X(shr, 17, 0)            \
  X(mod, 18, 0)            \
  X(negate, 19, 0)         \
  X(and, 20, 0)            \
  X(or, 21, 0)             \
  X(not, 22, 0)            \
  X(xor, 23, 0)            \
  X(lt, 24, 0)             \
  X(le, 25, 0)             \
  X(eq, 26, 0)             \
  X(ne, 27, 0)             \
  X(ge, 28, 0)             \
  X(gt, 29, 0)             \
  X(loadcon, 30, 4)        \
  X(zero, 31, 0)           \
  X(one, 32, 0)            \
  X(minusone, 33, 0)       \
  X(load, 34, 0)           \
  X(store, 35, 0)          \
  X(gload, 36, 0)          \
  X(gstore, 37, 0)         \
  X(createobj, 38, 0)      \
  X(method, 39, 0)         \
  X(method2, 40, 0)        \
  X(loadc, 41, 1)

namespace ktinstr {

enum Opcode : uint8_t {
#define KT_ENUM(name, op, imm) op_##name = op,
  KT_INSTRUCTIONS(KT_ENUM)
#undef KT_ENUM
};

inline constexpr int kCount = 42;

namespace detail {
constexpr int kListedOpcodes[] = {
#define KT_OPCODE(name, op, imm) op,
    KT_INSTRUCTIONS(KT_OPCODE)
#undef KT_OPCODE
};
constexpr bool ListedInOpcodeOrder() {
  for (int i = 0; i < kCount; ++i)
    if (kListedOpcodes[i] != i) return false;
  return sizeof(kListedOpcodes) / sizeof(kListedOpcodes[0]) == kCount;
}
}  // namespace detail
// Dispatch tables index the list by opcode byte.
static_assert(detail::ListedInOpcodeOrder(), "the instruction list must hold opcodes 0..41 in order");

// Mnemonic of an opcode; empty for bytes above 41.
std::string_view Name(uint8_t opcode);
// Bytes of immediate that follow the opcode (0, 1 or 4).
int ImmediateSize(uint8_t opcode);
// Finds an opcode by mnemonic, case-insensitively. The sorted name list is
// built and checked on first use: looking up the i-th name must give i; a
// mismatch raises EMwException "Assertion failed in unit ktinstr ...".
std::optional<uint8_t> LookupInstruction(std::string_view name);

}  // namespace ktinstr
