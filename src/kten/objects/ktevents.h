#pragma once
// Runs the script handler of a control or sprite event. Such runs start
// outside any message: an error must not reach the toolkit's event loop.
#include <cstdint>
#include <functional>
#include <initializer_list>

class TKtScriptObject;

// Pushes the values, then runs the routine at `code` (nothing for code 0, a
// destroyed object or a script that has ended). An error ends that run: the
// stack is put back to its size before the run and the default error box shows
// the error. Answers false when the object was destroyed meanwhile; the
// caller holds a TKtObject::TKeepAlive and returns at once then.
bool KtRunEventHandler(TKtScriptObject& object, int32_t code, std::initializer_list<int32_t> values);
// The same for handlers whose arguments are not all cells: `push` pushes them
// (string arguments as new string objects) just before the run.
bool KtRunEventHandler(TKtScriptObject& object, int32_t code, const std::function<void()>& push);

// Counts the events an object is handling, so that destroying it from inside
// one of them can leave the control or sprite that is still in its event
// handler to be freed afterwards.
class TKtEventDepth {
public:
  explicit TKtEventDepth(int& depth) : depth_(depth) { ++depth_; }
  ~TKtEventDepth() { --depth_; }
  TKtEventDepth(const TKtEventDepth&) = delete;
  TKtEventDepth& operator=(const TKtEventDepth&) = delete;

private:
  int& depth_;
};
