#include "mw/mwfonts.h"

#include <cmath>
#include <cstdlib>

namespace mw {

void InstallFontSubstitutes() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Family names are compared without regard to case by the font database.
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
  QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

int PointsToPixels(int points) {
  // MulDiv(points, 96, 72), rounded half away from zero as Windows does.
  const int p = std::abs(points);
  const int px = (p * 96 * 2 + 72) / (72 * 2);
  return px < 1 ? 1 : px;
}

}  // namespace mw
