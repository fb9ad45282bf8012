/*
 * Turns the argument list after the program name into TKtOptions in one left-to-right pass. Words
 * starting with "--" are the program's own options, and some of them take the next argument as
 * their value. Words that IsProgramParameter accepts are kept unchanged, in order, in params. Any
 * other word is the single course path. A bad command line raises std::invalid_argument with a
 * one-line reason, which main prints before it exits.
 */
#include "options.h"

#include <cstdlib>
#include <stdexcept>

#include "mw/mwstr.h"

// Printed as it stands for --help, so it has to be kept in step with the words ParseOptions
// accepts below.
const char kUsage[] =
    "Usage: kten [options] [COURSE]\n"
    "Plays a course. COURSE is the path the course's files are named after:\n"
    "/srv/courses/lesson means lesson.kta, lesson.x01 ..., lesson.ini and the\n"
    "media and users directories beside it. Without COURSE the program's own path.\n"
    "\n"
    "Options:\n"
    "  --events FILE       play the input events of FILE (wait, click, press, release,\n"
    "                      move, drag, key, type, answer, snapshot, quit)\n"
    "  --dialog-log FILE   write every dialog as one JSON object per line\n"
    "  --auto-dialogs      answer every dialog at once (first button unless an\n"
    "                      'answer' event says otherwise)\n"
    "  --screenshot FILE   save a PNG of the window when the program ends\n"
    "  --quit-after MS     end with exit code 3 when still running after MS ms\n"
    "  --help              show this help\n"
    "  --version           show the version\n"
    "\n"
    "Parameters of the original program: /version (alone: the version box),\n"
    "-slowload, -31872<workgroup> (also with \"/\").\n"
    "\n"
    "Exit codes: 0 normal end, 1 a start-up check failed or the course could not\n"
    "start, 2 bad command line, 3 --quit-after, 4 internal-error stop.\n";

namespace {

// The parameters the original program understood.
bool IsProgramParameter(const std::string& arg) {
  // "/version" is matched exactly, with a slash only. The other parameters may start with '-' or
  // '/', so "-slowload" and "/slowload" both pass.
  if (arg == "/version") return true;
  // Single characters and words without a leading '-' or '/' are never parameters and fall through
  // to the course path in ParseOptions.
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
  std::string name = arg.substr(1);
  if (name == "slowload") return true;
  // The prefix test runs on the lowercased name, and a name containing '/' is refused: "/31872ab"
  // passes, while "-31872a/b" does not and is taken as a course path instead.
  return mw::LowerCase(name).rfind("31872", 0) == 0 && name.find('/') == std::string::npos;
}

}  // namespace

TKtOptions ParseOptions(const std::vector<std::string>& args) {
  TKtOptions options;
  bool haveCourse = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the following argument as the value and advances i past it. A missing next argument
    // and an empty one are both errors, so "--events ''" fails instead of setting an empty path.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size() || args[i + 1].empty()) throw std::invalid_argument(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") options.help = true;
    else if (arg == "--version") options.version = true;
    else if (arg == "--events") options.eventsFile = value();
    else if (arg == "--dialog-log") options.dialogLog = value();
    else if (arg == "--auto-dialogs") options.autoDialogs = true;
    else if (arg == "--screenshot") options.screenshot = value();
    else if (arg == "--quit-after") {
      std::string text = value();
      char* end = nullptr;
      long ms = std::strtol(text.c_str(), &end, 10);
      // The whole text must be digits for strtol, so "10ms" is refused by the end check and "" by
      // the empty check. The range is 0 to 86,400,000 ms, one day, so the cast to int cannot
      // overflow.
      if (text.empty() || *end != '\0' || ms < 0 || ms > 24L * 3600 * 1000)
        throw std::invalid_argument("--quit-after needs milliseconds, not \"" + text + "\"");
      options.quitAfter = static_cast<int>(ms);
    } else if (arg.rfind("--", 0) == 0) {
      throw std::invalid_argument("unknown option " + arg);
    } else if (IsProgramParameter(arg)) {
      options.params.push_back(arg);
    } else if (arg.empty()) {
      // Only the empty argument gets here, because IsProgramParameter refuses strings shorter than
      // two characters.
      throw std::invalid_argument("empty course path");
    } else {
      // A second free word is refused, and the message names both, so a mistyped option without
      // dashes shows up as a second course.
      if (haveCourse) throw std::invalid_argument("more than one course: \"" + options.course + "\" and \"" + arg + "\"");
      options.course = arg;
      haveCourse = true;
    }
  }
  return options;
}
