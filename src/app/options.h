#pragma once
// The command line of the kten program: `kten [options] [COURSE]`. Options of
// our own start with "--"; the parameters the original program knew
// ("/version", "slowload" and the developer switch after "-" or "/") are kept
// for the parts that look for them; any other word is the course path.
#include <optional>
#include <string>
#include <vector>

struct TKtOptions {
  bool help = false;
  bool version = false;
  std::string course;                // empty: the program's own path
  std::vector<std::string> params;   // the original program's parameters
  std::string eventsFile;
  std::string dialogLog;
  bool autoDialogs = false;
  std::string screenshot;
  int quitAfter = -1;                // milliseconds; -1: never
};

// Parses the arguments after the program name; raises std::invalid_argument
// with a one-line reason on a bad command line.
TKtOptions ParseOptions(const std::vector<std::string>& args);

extern const char kUsage[];
