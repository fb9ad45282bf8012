#pragma once
// Helpers shared by the script engine tests: a byte assembler for processor
// cases, a recording stand-in for the object manager and a throwing
// internal-error handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "kten/script/ktinstr.h"
#include "kten/script/ktprocessor.h"
#include "platform/dialogs.h"

namespace kttest {

using namespace ktinstr;

// One instruction: an opcode and, for loadcon and loadc, its immediate; or a
// raw byte (`Raw`) for bodies that are not valid code.
struct Ins {
  int op;
  int64_t imm = 0;
  bool raw = false;
};
inline Ins Raw(uint8_t byte) { return Ins{byte, 0, true}; }
inline Ins Con(int64_t value) { return Ins{op_loadcon, value}; }

inline std::vector<uint8_t> Bytes(std::initializer_list<Ins> code) {
  std::vector<uint8_t> out;
  for (const Ins& i : code) {
    out.push_back(uint8_t(i.op));
    if (i.raw) continue;
    if (i.op == op_loadcon)
      for (int k = 0; k < 4; ++k) out.push_back(uint8_t(uint64_t(i.imm) >> (8 * k)));
    else if (i.op == op_loadc)
      out.push_back(uint8_t(i.imm));
  }
  return out;
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What a stand-in object manager saw.
struct Event {
  std::string kind;  // "create", "method", "stop"
  int32_t a = 0;     // class index or handle
  int32_t b = 0;     // message index
  bool operator==(const Event&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << e.kind << "(" << e.a << ", " << e.b << ")";
}

// Records every event; creates handles 100, 101, ...; a message handler can be
// given per message index, else the message does nothing to the stack.
struct Recorder {
  std::vector<Event> events;
  int32_t nextHandle = 100;
  std::function<void(TKtProcessor&, int32_t handle, int32_t msg)> onMethod;
  std::function<void(TKtProcessor&)> onStop;

  void Attach(TKtProcessor& p) {
    p.OnCreateObject = [this](TKtProcessor&, int32_t classIndex, int32_t& handle) {
      events.push_back({"create", classIndex, 0});
      handle = nextHandle++;
    };
    p.OnMethod = [this](TKtProcessor& sender, int32_t handle, int32_t msg) {
      events.push_back({"method", handle, msg});
      if (onMethod) onMethod(sender, handle, msg);
    };
    p.OnStop = [this](TKtProcessor& sender) {
      events.push_back({"stop", 0, 0});
      if (onStop) onStop(sender);
    };
  }
};

// The cells of the stack from byte `from` to the top.
inline std::vector<int32_t> Cells(const TKtStack& s, int32_t from = 0) {
  std::vector<int32_t> cells;
  for (int32_t at = from; at + 4 <= s.Size(); at += 4) cells.push_back(s.ReadAt(at));
  return cells;
}

struct InternalErrorRaised : std::logic_error {
  using std::logic_error::logic_error;
};

// Turns the internal-error stop into an exception for the test's lifetime.
class ThrowingInternalErrors {
public:
  ThrowingInternalErrors() {
    platform::SetInternalErrorHandler([](const std::string& text) { throw InternalErrorRaised(text); });
  }
  ~ThrowingInternalErrors() { platform::SetInternalErrorHandler(nullptr); }
};

}  // namespace kttest
