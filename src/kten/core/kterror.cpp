#include "kten/core/kterror.h"

#include <cstdio>

#include "platform/dialogs.h"

std::string ScriptErrorText(const std::exception& error) {
  std::string text = error.what();
  // Messages that do not end in a full stop or a character below it get one,
  // as the program's error boxes have always shown them.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

void ReportScriptError(const std::exception& error) noexcept {
  try {
    platform::MessageBox(ScriptErrorText(error), "", platform::DialogIcon::Error);
  } catch (...) {
    // The report itself failed (e.g. an answerer that throws): last resort.
    std::fprintf(stderr, "%s\n", error.what());
  }
}
