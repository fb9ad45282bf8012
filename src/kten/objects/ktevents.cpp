/*
 * Runs a script routine for an event. The overload that takes a list of values wraps them in a
 * push callback and hands over to the general form. The general form records the stack size,
 * pushes the arguments and runs the code. When the run fails, it puts the stack back to that size
 * and reports the error.
 */
#include "kten/objects/ktevents.h"

#include <exception>

#include "kten/core/kterror.h"
#include "kten/core/ktobjs.h"
#include "kten/script/ktprocessor.h"
#include "kten/script/ktstack.h"

bool KtRunEventHandler(TKtScriptObject& object, int32_t code, std::initializer_list<int32_t> values) {
  return KtRunEventHandler(object, code, [&] {
    for (int32_t value : values) object.pushInt(value);
  });
}

bool KtRunEventHandler(TKtScriptObject& object, int32_t code, const std::function<void()>& push) {
  if (object.Destroyed()) return false;
  // Code 0 means no handler is set; the answer is true because the object still exists.
  if (code == 0 || object.Processor().Stopped()) return true;
  TKtObject::TKeepAlive keep(object);
  TKtStack& stack = object.Stack();
  // The size is taken before the push, so a failed run also drops the arguments it was given.
  const int32_t size = stack.Size();
  try {
    push();
    object.runCode(code);
  } catch (const std::exception& error) {
    // The failed run left its values and frame behind; later runs start clean.
    if (stack.Size() > size) stack.SetSize(size);
    ReportScriptError(error);
  }
  return !object.Destroyed();
}
