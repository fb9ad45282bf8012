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
// 14 text or address outside the body, 16 bad global read, 17 bad global write.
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
  // Deep enough for any real course, shallow enough for the host stack.
  static constexpr int32_t kMaxDepth = 100000;
  // Deepest nesting of Run itself (handlers started from inside handlers);
  // each such level costs host stack.
  static constexpr int32_t kMaxRunNesting = 256;

  explicit TKtProcessor(TKtStack& stack) : stack_(stack) {}
  TKtProcessor(const TKtProcessor&) = delete;
  TKtProcessor& operator=(const TKtProcessor&) = delete;

  // Replaces the body with everything from the stream's position to its end.
  void LoadFromStream(std::istream& stream);
  void LoadFromBytes(std::vector<uint8_t> body);

  // Executes the routine at body offset `entry` until it returns or stops.
  void Run(int32_t entry);

  int32_t ReadGlobal(int32_t offset) const;
  void WriteGlobal(int32_t offset, int32_t value);
  // Address of body byte `offset`; an offset outside 0..BodySize raises code 14.
  const char* AddressOf(int32_t offset) const;
  // The NUL-ended text at body offset `offset`, never read past the body: a text
  // without its NUL ends at the end of the body.
  std::string TextAt(int32_t offset) const;

  const uint8_t* Memory() const { return image_.data(); }
  int32_t BodySize() const { return static_cast<int32_t>(image_.size()); }
  int32_t IP() const { return ip_; }
  int32_t FP() const { return fp_; }
  TKtStack& Stack() { return stack_; }
  // Number of activations currently running (0 when idle).
  int32_t Depth() const { return depth_; }
  // True once `stop` has run its event; enclosing activations then unwind
  // without executing further instructions.
  bool Stopped() const { return stopped_; }
  void ClearStopped() { stopped_ = false; }

  CreateObjectEvent OnCreateObject;
  MethodEvent OnMethod;
  StopEvent OnStop;

private:
  std::vector<uint8_t> image_;
  int32_t fp_ = 0;
  int32_t ip_ = 0;
  TKtStack& stack_;
  int32_t depth_ = 0;
  int32_t runNesting_ = 0;
  bool stopped_ = false;
};
