/*
 * Keeps one factory slot per class index. KtInstallClass fills the slots at start-up,
 * KtRegisterClass swaps them later, and KtClassFactory hands out copies.
 */
#include "kten/core/ktclasses.h"

#include <cstdio>
#include <cstdlib>

#include "mw/mwexcept.h"

namespace {

// Function-local, so that registrations from static initialisers of other
// files find it constructed whatever their order.
std::array<TKtClassFactory, kKtClassCount>& Factories() {
  static std::array<TKtClassFactory, kKtClassCount> factories;
  return factories;
}

}  // namespace

std::string_view KtClassName(int32_t classIndex) {
  // Gives an empty view for an index outside the table rather than throwing.
  return KtValidClassIndex(classIndex) ? kKtClassNames[static_cast<size_t>(classIndex)] : std::string_view();
}

TKtClassFactory KtRegisterClass(int32_t classIndex, TKtClassFactory factory) {
  if (!KtValidClassIndex(classIndex))
    throw EMwException("KtRegisterClass: Invalid class (ClassIndex=" + std::to_string(classIndex) + ")");
  TKtClassFactory& slot = Factories()[static_cast<size_t>(classIndex)];
  // The old factory is moved out before the new one goes in, so the caller gets it back and can
  // restore it, as TKtClassOverride does.
  TKtClassFactory previous = std::move(slot);
  slot = std::move(factory);
  return previous;
}

TKtClassFactory KtClassFactory(int32_t classIndex) {
  if (!KtValidClassIndex(classIndex)) return {};
  return Factories()[static_cast<size_t>(classIndex)];
}

bool KtInstallClass(int32_t classIndex, TKtClassFactory factory) {
  // Any filled slot aborts, including one set earlier by KtRegisterClass.
  if (!KtValidClassIndex(classIndex) || Factories()[static_cast<size_t>(classIndex)]) {
    std::fprintf(stderr, "Class index %d is registered twice or is invalid\n", static_cast<int>(classIndex));
    std::abort();
  }
  Factories()[static_cast<size_t>(classIndex)] = std::move(factory);
  return true;
}
