#pragma once
// Drives script objects the way compiled code does: arguments pushed in push
// order, then the message sent through the object manager.
#include <initializer_list>
#include <string>

#include "core/core_fixture.h"
#include "kten/core/ktclasses.h"
#include "kten/core/ktobjs.h"

class ObjectsFixture : public ScriptFixture {
protected:
  // A new string object holding text: a string argument.
  int32_t Str(const std::string& text) {
    int32_t h = manager->CreateObject(kKtClassString);
    manager->FindAs<TKtStringObject>(h)->SetText(text);
    return h;
  }
  void Send(int32_t handle, int32_t msg, std::initializer_list<int32_t> args = {}) {
    for (int32_t a : args) stack.Push(a);
    manager->sendmsg(handle, msg);
  }
  int32_t SendInt(int32_t handle, int32_t msg, std::initializer_list<int32_t> args = {}) {
    Send(handle, msg, args);
    return stack.Pop();
  }
  std::string SendStr(int32_t handle, int32_t msg, std::initializer_list<int32_t> args = {}) {
    Send(handle, msg, args);
    int32_t h = stack.Pop();
    auto* s = manager->FindAs<TKtStringObject>(h);
    if (!s) {
      ADD_FAILURE() << "no string result";
      return {};
    }
    std::string text = s->Text();
    manager->Destroy(h);
    return text;
  }
};
