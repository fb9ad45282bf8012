/*
 * Writes test files after creating their parent folders, and builds archives in memory for the
 * content tests.
 */
#include "helpers.h"

#include <QDir>
#include <QFileInfo>

namespace testutil {

void WriteFile(const std::string& path, const std::string& data) {
  QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
  MwWriteFile(path, data);
}

std::string MakeArk(uint8_t cipherType, const std::vector<std::pair<std::string, std::string>>& items) {
  TMwMemoryStream stream;
  TMwArkWriter writer(stream, cipherType);
  for (const auto& [name, data] : items) writer.Add(name, data);
  // Finish runs before the bytes are taken, so whatever it writes is part of the returned string.
  writer.Finish();
  return stream.Data();
}

}  // namespace testutil
