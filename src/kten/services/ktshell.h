#pragma once
// Starting documents and programs for scripts and the installer, and unique
// temporary file names.
#include <cstdint>
#include <string>
#include <string_view>

#include <QString>

namespace kt {

// A course path (either separator) as a path of this system: backslashes
// become "/", and every component that does not exist with the given case is
// looked up without regard to case, as Windows does. Components that match
// nothing are kept as they are. A relative path is taken relative to baseDir
// when baseDir is not empty. The path is Windows-1252, the result Unicode.
QString NativePath(std::string_view path, const QString& baseDir = QString());

// Result of starting a command: 0 when started, else a code in the manner of
// the Windows shell (2 file not found, 5 access denied, 31 no application for
// the document).
struct TKtExecuteResult {
  int32_t code = 0;
  std::string file;
  std::string parameters;
};

// Starts a command without reporting:
// 1. every "%DESKTOPDIR%" becomes the user's desktop folder;
// 2. a leading "/hide|" is removed and the program started without a window;
// 3. the text is split at the first "|" into file and parameters;
// 4. a program (an executable file, or a name found on the search path) is
//    started detached with the parameters split as a command line; a document
//    or a URL is opened with the desktop's default application. The working
//    directory is workingDir (when it exists).
TKtExecuteResult StartCommand(std::string_view command, const QString& workingDir);

// StartCommand, then on failure the error box of five lines: "Execution
// error.", an empty line, the file, the parameters and the error code.
void ExecuteCommand(std::string_view command, const QString& workingDir);

// The error text that ExecuteCommand shows for a failed start.
std::string ExecutionErrorText(const TKtExecuteResult& result);

// A file name prefix + (milliseconds mod 1000) + random(10000) + suffix that
// did not exist and has now been created empty to claim it; up to 1000
// attempts, empty when all fail. Names are Windows-1252 texts of native paths.
std::string UniqueTempFileName(std::string_view prefix, std::string_view suffix);

// The temporary directory without trailing separator, Windows-1252.
std::string TempDirectory();

}  // namespace kt
