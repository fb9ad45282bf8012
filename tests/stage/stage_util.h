#pragma once
// Small fixtures for the stage tests: solid pictures, strips with masks and a
// stage of a given size.
#include <QImage>
#include <memory>

#include "mw/mwframesprite.h"
#include "mw/mwgraphics.h"
#include "mw/mwsprite.h"

namespace stagetest {

inline QImage Solid(int w, int h, mw::TColor color) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(mw::ColorToPixel(color));
  return img;
}

// The Windows colour of a pixel of the stage's off-screen buffer.
inline mw::TColor BufferPixel(const mw::TBackground& stage, int x, int y) {
  return mw::PixelToColor(stage.Buffer().pixel(x, y));
}

// A box sprite (no picture) filled with a colour, on the stage.
inline mw::TFrameSprite* Box(mw::TBackground& stage, int x, int y, int w, int h, mw::TColor color) {
  auto* s = new mw::TFrameSprite;
  s->SetRect(x, y, w, h);
  s->SetColor(color);
  s->SetFilled(true);
  s->SetBackground(&stage);
  return s;
}

// A stage without a picture, filled with a colour, not auto-sized.
inline std::unique_ptr<mw::TBackground> Stage(int w = 640, int h = 480, mw::TColor color = mw::clBlack) {
  auto stage = std::make_unique<mw::TBackground>();
  stage->SetAutoSize(false);
  stage->resize(w, h);
  stage->SetColor(color);
  return stage;
}

}  // namespace stagetest
