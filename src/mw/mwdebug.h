#pragma once
// Developer mode, the debug view and the program's command line.
//
// Developer mode is decided once, on first query: it is on when the machine's
// workgroup (lower-cased) is exactly "norbitex", or when the command line holds
// a switch, introduced by "-" or "/", equal without regard to case to "31872"
// followed by the lower-cased workgroup (with no workgroup: "/31872").
#include <string>
#include <vector>

namespace mw {

// The program's arguments (without the program name). The player sets them
// at start-up, before anything asks for developer mode.
void SetCommandLine(std::vector<std::string> args);
const std::vector<std::string>& CommandLine();
// True when some argument is "-" or "/" followed by `name`, compared exactly
// or (ignoreCase) without regard to case.
bool HasSwitch(const std::string& name, bool ignoreCase);

// The machine's workgroup name: the environment variable KTEN_WORKGROUP when
// set, else the registry stand-in's value (platform::NetworkWorkgroup), else
// empty.
std::string Workgroup();

bool DeveloperMode();
// Forgets the decision (tests and a changed command line).
void ResetDeveloperMode();

// Debug view: developer mode while Num Lock is on. Each switch to on counts.
void SetNumLock(bool on);
bool DebugView();
int DebugViewCounter();
// 0 when the debug view is off, 1 when on and the counter is odd, 2 when even.
int DebugDrawingStyle();

}  // namespace mw
