#pragma once
// Font set-up shared by everything that draws text.
#include <QFont>
#include <string>

namespace mw {

// Maps the Windows font names that courses use to their metric-compatible
// twins (Arial to Liberation Sans, Times New Roman to Liberation Serif,
// Courier New to Liberation Mono, and the old dialog font MS Sans Serif to
// Liberation Sans), so that texts keep their widths and line breaks. Call once
// at start-up, after the QGuiApplication exists; later calls do nothing. The
// stage and the text blocks call it themselves as well, so that it is never
// missed.
void InstallFontSubstitutes();

// Pixel height of a font size given in points, as Windows computes it on a
// 96 dots-per-inch screen (9 points are 12 pixels).
int PointsToPixels(int points);

}  // namespace mw
