/*
 * Keeps the process-wide debug state in one function-local static: the command line, the cached
 * developer-mode decision, the Num Lock and debug-view flags and a counter. SetCommandLine must
 * run before the first DeveloperMode call, because that decision is cached until
 * ResetDeveloperMode. SetNumLock combines Num Lock with developer mode into the debug view, counts
 * each off-to-on switch, and DebugDrawingStyle picks its style from that count's parity.
 */
#include "mw/mwdebug.h"

#include <cstdlib>
#include <optional>

#include "mw/mwstr.h"
#include "platform/registry.h"

namespace mw {
namespace {
struct DebugState {
  std::vector<std::string> args;
  std::optional<bool> developer;
  bool numLock = false;
  bool debugView = false;
  int counter = 0;
};
DebugState& State() {
  static DebugState state;
  return state;
}
}  // namespace

void SetCommandLine(std::vector<std::string> args) { State().args = std::move(args); }
const std::vector<std::string>& CommandLine() { return State().args; }

bool HasSwitch(const std::string& name, bool ignoreCase) {
  for (const auto& arg : State().args) {
    // Arguments shorter than two characters are skipped, so a bare "-" or "/" never matches, not
    // even an empty name.
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    std::string rest = arg.substr(1);
    if (ignoreCase ? SameText(rest, name) : rest == name) return true;
  }
  return false;
}

std::string Workgroup() {
  const char* value = std::getenv("KTEN_WORKGROUP");
  if (value) return value;
  return platform::NetworkWorkgroup();
}

bool DeveloperMode() {
  DebugState& s = State();
  // Decided once; later changes to the command line or the environment are not seen until
  // ResetDeveloperMode.
  if (!s.developer) {
    std::string workgroup = LowerCase(Workgroup());
    s.developer = workgroup == "norbitex" || HasSwitch("31872" + workgroup, true);
  }
  return *s.developer;
}

void ResetDeveloperMode() {
  DebugState& s = State();
  s.developer.reset();
  s.debugView = false;
  s.counter = 0;
  s.numLock = false;
}

void SetNumLock(bool on) {
  DebugState& s = State();
  s.numLock = on;
  bool view = on && DeveloperMode();
  // Only an off-to-on transition counts, so two SetNumLock(true) calls in a row add one.
  if (view && !s.debugView) ++s.counter;
  s.debugView = view;
}

bool DebugView() { return State().debugView; }
int DebugViewCounter() { return State().counter; }

int DebugDrawingStyle() {
  DebugState& s = State();
  if (!s.debugView) return 0;
  // The first switch-on gives counter 1 and style 1, the second gives style 2, the third style 1
  // again.
  return s.counter % 2 == 1 ? 1 : 2;
}

}  // namespace mw
