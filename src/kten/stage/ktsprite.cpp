/*
 * Keeps a registry of live stages in a function-local static vector: each constructor appends,
 * each destructor removes, and Instance returns the last entry, so the newest living stage
 * receives messages posted through PostMessage.
 */
#include "kten/stage/ktsprite.h"

#include <algorithm>
#include <vector>

#include "kten/core/kterror.h"

namespace {

// Live stages, oldest first.
std::vector<TKtBackground*>& Stages() {
  static std::vector<TKtBackground*> stages;
  return stages;
}

}  // namespace

TKtBackground::TKtBackground(QWidget* parent) : mw::TBackground(parent) { Stages().push_back(this); }

TKtBackground::~TKtBackground() {
  auto& stages = Stages();
  // Every occurrence is removed, so a destroyed stage is never returned.
  stages.erase(std::remove(stages.begin(), stages.end(), this), stages.end());
}

TKtBackground* TKtBackground::Instance() {
  const auto& stages = Stages();
  return stages.empty() ? nullptr : stages.back();
}

void TKtBackground::PostMessage(int kind, const std::string& text) {
  if (TKtBackground* stage = Instance()) stage->AddMessage(kind, text);
}

void TKtBackground::EventError(const std::exception& error) { ReportScriptError(error); }
