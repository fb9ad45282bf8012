#pragma once
// Shared pieces of the runtime-core tests: a stack, processor and manager
// wired together, a dialog answerer that records every box, an internal-error
// stop that throws, and a small assembler for hand-made script bodies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kten/core/ktobjmgr.h"
#include "kten/script/ktinstr.h"
#include "kten/script/ktprocessor.h"
#include "kten/script/ktstack.h"
#include "platform/dialogs.h"

// Thrown by the internal-error stop while a test runs.
struct InternalStop : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Records every dialog and answers it with the first button.
class DialogRecorder {
public:
  DialogRecorder() {
    platform::DialogService::Instance().SetAnswerer([this](const platform::DialogRequest& r) {
      requests.push_back(r);
      return 0;
    });
    platform::SetInternalErrorHandler([](const std::string& text) { throw InternalStop(text); });
  }
  ~DialogRecorder() {
    platform::DialogService::Instance().SetAnswerer(nullptr);
    platform::SetInternalErrorHandler(nullptr);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& r : requests) texts.push_back(r.text);
    return texts;
  }
  std::vector<platform::DialogRequest> requests;
};

// A hand-assembled script body.
class Code {
public:
  int32_t Here() const { return static_cast<int32_t>(bytes.size()); }
  Code& Op(ktinstr::Opcode op) {
    bytes.push_back(op);
    return *this;
  }
  Code& Con(int32_t value) {
    Op(ktinstr::op_loadcon);
    uint8_t b[4];
    std::memcpy(b, &value, 4);
    bytes.insert(bytes.end(), b, b + 4);
    return *this;
  }
  // Offset of the 4 immediate bytes of the last Con, for patching later.
  int32_t LastCon() const { return Here() - 4; }
  void Patch(int32_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
  // Raw bytes (text constants, global cells); returns their offset.
  int32_t Data(const std::string& data) {
    int32_t at = Here();
    bytes.insert(bytes.end(), data.begin(), data.end());
    return at;
  }
  int32_t Text(const std::string& text) { return Data(text + std::string(1, '\0')); }
  int32_t Global() { return Data(std::string(4, '\0')); }

  // Sequences of the compiled-code conventions.
  Code& Enter(int32_t args) { return Con(args).Op(ktinstr::op_zero); }
  Code& Literal(int32_t textOffset) {  // leaves a new string object's handle
    return Con(textOffset).Op(ktinstr::op_one).Op(ktinstr::op_zero).Op(ktinstr::op_createobj).Op(ktinstr::op_method2);
  }
  Code& Load(int32_t global) { return Con(global).Op(ktinstr::op_gload); }
  // Stores the top of the stack into a global cell.
  Code& Store(int32_t global) { return Con(global).Op(ktinstr::op_swap).Op(ktinstr::op_gstore); }
  // Sends a message to the object whose handle is in a global cell; the
  // arguments are already on the stack.
  Code& Send(int32_t global, int32_t msgIndex) { return Con(msgIndex).Load(global).Op(ktinstr::op_method); }
  Code& Return() { return Op(ktinstr::op_return); }

  std::vector<uint8_t> bytes;
};

// Stack, processor and object manager as the director wires them.
class ScriptFixture : public ::testing::Test {
protected:
  ScriptFixture() {
    manager = std::make_unique<TKtObjectManager>(TKtManagerRecord{&processor, &stack, nullptr});
    manager->BindProcessorEvents();
    processor.OnStop = [](TKtProcessor&) {};
  }
  ~ScriptFixture() override { manager.reset(); }

  void Load(const Code& code) { processor.LoadFromBytes(code.bytes); }
  int32_t Global(int32_t offset) const { return processor.ReadGlobal(offset); }

  DialogRecorder dialogs;
  TKtStack stack;
  TKtProcessor processor{stack};
  std::unique_ptr<TKtObjectManager> manager;
};
