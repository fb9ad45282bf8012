/*
 * Turns course paths into paths of this system and starts commands, documents and URLs for
 * scripts. StartCommand rewrites the command text (desktop placeholder, "/hide|" prefix), splits
 * it at the first bar, and then tries, in order, a URL, a file resolved by NativePath against the
 * working directory, and a bare name on the search path. Executables are started detached;
 * anything else goes to the desktop's default application. ExecuteCommand adds the error box built
 * by ExecutionErrorText. UniqueTempFileName also resolves through NativePath and claims each name
 * by creating it.
 */
#include "kten/services/ktshell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <chrono>
#include <random>

#include "mw/mwstr.h"
#include "platform/dialogs.h"

namespace kt {

// Builds the result one component at a time in `current`. A component that does not exist exactly
// is replaced by the first directory entry equal to it ignoring case, else kept. Example: base
// "/c" holding "data/img.png", path "Data\IMG.png" gives "/c/data/img.png".
QString NativePath(std::string_view path, const QString& baseDir) {
  QString text = mw::FromCp1252(path);
  text.replace('\\', '/');
  // Returns before baseDir is applied, so an empty path stays empty instead of becoming the base
  // directory.
  if (text.isEmpty()) return text;
  if (QDir::isRelativePath(text) && !baseDir.isEmpty()) text = QDir(baseDir).filePath(text);
  // Remembered because splitting with SkipEmptyParts drops the leading empty part, and with it the
  // root; doubled slashes vanish the same way.
  const bool absolute = text.startsWith('/');
  const QStringList parts = text.split('/', Qt::SkipEmptyParts);
  QString current = absolute ? QStringLiteral("/") : QString();
  for (int i = 0; i < parts.size(); ++i) {
    const QString& part = parts[i];
    // When `current` is the root "/", no second slash is added.
    QString candidate = current.isEmpty() ? part : (current.endsWith('/') ? current + part : current + '/' + part);
    if (part != "." && part != ".." && !QFileInfo::exists(candidate)) {
      QDir dir(current.isEmpty() ? QStringLiteral(".") : current);
      const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
      for (const QString& entry : entries) {
        if (entry.compare(part, Qt::CaseInsensitive) == 0) {
          candidate = current.isEmpty() ? entry : (current.endsWith('/') ? current + entry : current + '/' + entry);
          break;
        }
      }
    }
    current = candidate;
  }
  // Splitting also dropped a trailing slash, so it is put back.
  if (text.endsWith('/') && !current.endsWith('/')) current += '/';
  return current;
}

namespace {

bool LooksLikeUrl(const QString& file) {
  static const QStringList schemes = {"http:", "https:", "ftp:", "mailto:", "file:"};
  for (const QString& scheme : schemes)
    if (file.startsWith(scheme, Qt::CaseInsensitive)) return true;
  return false;
}

}  // namespace

TKtExecuteResult StartCommand(std::string_view command, const QString& workingDir) {
  std::string text(command);
  const std::string desktop =
      mw::ToCp1252(QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)));
  // The search resumes after the inserted folder, so a desktop path that itself contains the
  // marker cannot loop; 12 is the marker's length.
  for (size_t p = text.find("%DESKTOPDIR%"); p != std::string::npos; p = text.find("%DESKTOPDIR%", p + desktop.size()))
    text.replace(p, 12, desktop);
  // Programs started here never get a window of ours, so "hidden" only means
  // that the prefix is removed.
  if (text.rfind("/hide|", 0) == 0) text.erase(0, 6);

  TKtExecuteResult result;
  // Without a bar the whole text is the file; later bars stay inside the parameters.
  size_t bar = text.find('|');
  result.file = text.substr(0, bar);
  if (bar != std::string::npos) result.parameters = text.substr(bar + 1);

  const QString dir = !workingDir.isEmpty() && QFileInfo(workingDir).isDir() ? workingDir : QDir::currentPath();
  const QString rawFile = mw::FromCp1252(result.file);
  // A blank file name gives code 2, with file and parameters kept for the error text.
  if (rawFile.trimmed().isEmpty()) {
    result.code = 2;
    return result;
  }
  if (LooksLikeUrl(rawFile)) {
    result.code = QDesktopServices::openUrl(QUrl(rawFile)) ? 0 : 31;
    return result;
  }

  QString program = NativePath(result.file, dir);
  QFileInfo info(program);
  if (!info.exists()) {
    // A bare program name runs from the search path, as the shell would find it.
    QString found = rawFile.contains('/') || rawFile.contains('\\') ? QString()
                                                                   : QStandardPaths::findExecutable(rawFile);
    if (found.isEmpty()) {
      result.code = 2;
      return result;
    }
    info = QFileInfo(found);
    program = found;
  }
  if (info.isFile() && info.isExecutable()) {
    // QProcess::splitCommand groups quoted words into one argument; a failed start reports code 5.
    QStringList arguments = QProcess::splitCommand(mw::FromCp1252(result.parameters));
    result.code = QProcess::startDetached(program, arguments, dir) ? 0 : 5;
    return result;
  }
  // A document or a folder: the desktop's default application opens it.
  result.code = QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? 0 : 31;
  return result;
}

std::string ExecutionErrorText(const TKtExecuteResult& result) {
  // The lines are separated by CRLF.
  return "Execution error.\r\n\r\n   File = \"" + result.file + "\"\r\n   Parameters = \"" + result.parameters +
         "\"\r\n   Error code = " + std::to_string(result.code);
}

void ExecuteCommand(std::string_view command, const QString& workingDir) {
  TKtExecuteResult result = StartCommand(command, workingDir);
  if (result.code != 0) platform::ShowError(ExecutionErrorText(result));
}

std::string UniqueTempFileName(std::string_view prefix, std::string_view suffix) {
  // Seeded once per process, so later calls keep drawing from the same sequence.
  static std::mt19937 generator{std::random_device{}()};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count();
    // Example: prefix "tmp", suffix ".dat", 123456 ms and draw 42 give "tmp12342.dat".
    std::string name = std::string(prefix) + std::to_string(ticks % 1000) +
                       std::to_string(std::uniform_int_distribution<int>(0, 9999)(generator)) + std::string(suffix);
    QFile file(NativePath(name));
    // NewOnly claims the name atomically: an existing file is never reused.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      file.close();
      return mw::ToCp1252(file.fileName());
    }
  }
  return std::string();
}

std::string TempDirectory() {
  QString dir = QDir::tempPath();
  while (dir.size() > 1 && dir.endsWith('/')) dir.chop(1);
  return mw::ToCp1252(dir);
}

}  // namespace kt
