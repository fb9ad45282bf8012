#pragma once
// Builds tiny compiled script images for the player's tests: a body of
// routines written instruction by instruction, and the 20-byte header.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kten/script/ktinstr.h"

class ScriptImage {
public:
  // Offset of the next instruction.
  int32_t Here() const { return static_cast<int32_t>(body_.size()); }

  ScriptImage& Op(ktinstr::Opcode op) {
    body_.push_back(op);
    return *this;
  }
  ScriptImage& Const(int32_t value) {
    body_.push_back(ktinstr::op_loadcon);
    for (int i = 0; i < 4; ++i) body_.push_back(static_cast<uint8_t>(uint32_t(value) >> (8 * i)));
    return *this;
  }
  // Routine prologue (no arguments) and epilogue.
  ScriptImage& Enter() { return Op(ktinstr::op_zero); }
  ScriptImage& Leave() { return Op(ktinstr::op_return); }
  // Sends message `msg` to the object whose handle is `handle`.
  ScriptImage& Send(int32_t handle, int32_t msg) {
    Const(msg).Const(handle);
    return Op(ktinstr::op_method);
  }
  // A NUL-ended text constant in the body; answers its offset.
  int32_t Text(const std::string& text) {
    int32_t at = Here();
    body_.insert(body_.end(), text.begin(), text.end());
    body_.push_back(0);
    return at;
  }
  // Patches the 32-bit constant of the loadcon at `offset`.
  void PatchConst(int32_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) body_[size_t(offset) + 1 + size_t(i)] = static_cast<uint8_t>(uint32_t(value) >> (8 * i));
  }

  // The whole image: "KTBC", 0, main entry, stop entry, body size, body.
  std::string Image(int32_t mainEntry, int32_t stopEntry) const {
    std::string out = "KTBC";
    for (int32_t word : {0, mainEntry, stopEntry, static_cast<int32_t>(body_.size())})
      for (int i = 0; i < 4; ++i) out += static_cast<char>(uint32_t(word) >> (8 * i));
    out.append(body_.begin(), body_.end());
    return out;
  }

private:
  std::vector<uint8_t> body_;
};
