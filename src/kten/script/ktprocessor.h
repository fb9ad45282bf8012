#pragma once
// The script processor: a stack machine that executes the body of a KTBC
// image in place. Everything beyond integer arithmetic and control flow goes
// through its three events to the object manager.
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "kten/script/ktstack.h"
#include "mw/mwexcept.h"

// Codes: 10 unknown opcode, 11 division by zero, 12 instruction fetch or
// control transfer outside the body, 13 activations nested too deeply,
// 14 text or address outside the body, 15 step budget used up, 16 bad global
// read, 17 bad global write, 18 negative zerofill count.
// Codes 10, 11, 16 and 17 carry the plain "Error code = N" message; the others
// add the offending offset in parentheses.
class EKtProcessor : public EMwCodeException {
public:
  explicit EKtProcessor(int32_t code) : EMwCodeException(code) {}
  EKtProcessor(int32_t code, const std::string& detail)
      : EMwCodeException(code, "Error code = " + std::to_string(code) + " (" + detail + ")") {}
};

class TKtProcessor {
public:
  using CreateObjectEvent = std::function<void(TKtProcessor& sender, int32_t classIndex, int32_t& handle)>;
  using MethodEvent = std::function<void(TKtProcessor& sender, int32_t handle, int32_t msgIndex)>;
  using StopEvent = std::function<void(TKtProcessor& sender)>;

  // Deepest nesting of activations (script calls and handler runs together).
  // Script calls cost no host stack, so the value stack's 1 MiB is normally
  // reached first; this only bounds frames of two cells.
  static constexpr int32_t kMaxDepth = 100000;
  // Deepest nesting of Run itself (handlers started from inside handlers);
  // each such level costs host stack.
  static constexpr int32_t kMaxRunNesting = 256;

  explicit TKtProcessor(TKtStack& stack) : stack_(stack) {}
  // Activations still running (the processor freed from inside an event)
  // notice it and return without touching the processor or the stack.
  ~TKtProcessor();
  TKtProcessor(const TKtProcessor&) = delete;
  TKtProcessor& operator=(const TKtProcessor&) = delete;

  // Replaces the body with everything from the stream's position to its end.
  // IP and FP are left alone; a stop seen before is forgotten. Raises
  // EMwException when the stream fails or while a routine is running.
  void LoadFromStream(std::istream& stream);
  void LoadFromBytes(std::vector<uint8_t> body);

  // Executes the routine at body offset `entry` until it returns or stops.
  // Script calls inside it run in the same host frame. After a `stop` every
  // Run returns at once until a new body is loaded or ClearStopped is called.
  void Run(int32_t entry);

  int32_t ReadGlobal(int32_t offset) const;
  void WriteGlobal(int32_t offset, int32_t value);
  // Address of body byte `offset`; an offset outside 0..BodySize raises code 14.
  // A C string read from here never leaves the buffer (a NUL follows the body
  // and its one-byte sentinel), but a last text without its NUL would take the
  // sentinel byte along: TextAt gives exactly the body's bytes.
  const char* AddressOf(int32_t offset) const;
  // The NUL-ended text at body offset `offset`, never read past the body: a text
  // without its NUL ends at the end of the body.
  std::string TextAt(int32_t offset) const;

  const uint8_t* Memory() const { return image_.data(); }
  int32_t BodySize() const { return bodySize_; }
  int32_t IP() const { return ip_; }
  int32_t FP() const { return fp_; }
  TKtStack& Stack() { return stack_; }
  // Number of activations currently running (0 when idle).
  int32_t Depth() const { return depth_; }
  // True once `stop` has run its event; enclosing activations then unwind
  // without executing further instructions.
  bool Stopped() const { return stopped_; }
  void ClearStopped() { stopped_ = false; }

  // Limits the number of instructions executed from now on, across all
  // activations, to `steps`; the next instruction beyond raises code 15.
  // Meant for fuzzing and tools. Without a budget the dispatch loop counts
  // nothing.
  void SetStepBudget(int64_t steps) {
    budgeted_ = true;
    stepsLeft_ = steps;
  }
  void ClearStepBudget() { budgeted_ = false; }
  int64_t StepsLeft() const { return stepsLeft_; }

  CreateObjectEvent OnCreateObject;
  MethodEvent OnMethod;
  StopEvent OnStop;

private:
  // One running Run; chained so that the destructor can tell each of them.
  struct Activation {
    Activation* outer;
    bool destroyed;
  };

  template <bool kCounted>
  void Execute(Activation& act);

  // Body bytes followed by the fall-through sentinel (an invalid opcode, so
  // running off the end needs no check per instruction) and a NUL.
  std::vector<uint8_t> image_ = {0xFF, 0x00};
  int32_t bodySize_ = 0;
  int32_t fp_ = 0;
  int32_t ip_ = 0;
  TKtStack& stack_;
  int32_t depth_ = 0;
  int32_t runNesting_ = 0;
  bool stopped_ = false;
  bool budgeted_ = false;
  int64_t stepsLeft_ = 0;
  Activation* active_ = nullptr;
};
