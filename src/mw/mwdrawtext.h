#pragma once
// Text blocks drawn on sprites: multi-line text with alignment, offsets, an
// optional shadow and an optional solid background (TCustomDrawText), and the
// font description they use (TFont).
#include <QFont>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mw/mwgraphics.h"

namespace mw {

// Font style bits, as scripts pass them.
enum : uint32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A font description: face name (Windows-1252), size in points, colour and
// style bits. Every change fires OnChange.
class TFont {
public:
  TFont();

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  int Size() const { return size_; }
  void SetSize(int points);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  uint32_t Style() const { return style_; }
  // Bits above the four style bits are ignored.
  void SetStyle(uint32_t style);
  void Assign(const TFont& other);

  // The Qt font: the size becomes a pixel height as on a 96 dpi screen, text is
  // drawn without anti-aliasing as the classic Windows text output does.
  const QFont& ToQFont() const;

  std::function<void()> OnChange;

private:
  void Changed();

  std::string name_ = "Arial";
  int size_ = 9;
  TColor color_ = clWhite;
  uint32_t style_ = 0;
  mutable QFont qfont_;
  mutable bool qfontValid_ = false;
};

// Horizontal alignment: 0 left, 1 right, 2 centre. Vertical: 0 top, 1 bottom, 2 centre.
enum : int { taLeft = 0, taRight = 1, taCentre = 2 };
enum : int { tlTop = 0, tlBottom = 1, tlCentre = 2 };

class TCustomDrawText {
public:
  TCustomDrawText();
  virtual ~TCustomDrawText() = default;
  TCustomDrawText(const TCustomDrawText&) = delete;
  TCustomDrawText& operator=(const TCustomDrawText&) = delete;

  const std::string& Text() const { return text_; }
  // Stores the text and splits it at every "<BR>" into Lines.
  void SetText(const std::string& text);
  const std::vector<std::string>& Lines() const { return lines_; }

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool Opaque() const { return opaque_; }
  void SetOpaque(bool opaque);
  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }
  int OffsetX() const { return offsetX_; }
  void SetOffsetX(int value);
  int AlignX() const { return alignX_; }
  void SetAlignX(int value);
  int OffsetY() const { return offsetY_; }
  void SetOffsetY(int value);
  int AlignY() const { return alignY_; }
  void SetAlignY(int value);
  TColor ShadowColor() const { return shadowColor_; }
  void SetShadowColor(TColor color);
  int ShadowX() const { return shadowX_; }
  void SetShadowX(int value);
  int ShadowY() const { return shadowY_; }
  void SetShadowY(int value);

  // Width of the widest line in Font.
  int TextWidth() const;
  // Height of one line in Font.
  int LineHeight() const;
  // Width of a text written as one line in Font.
  int MeasureText(const std::string& text) const;

  // Draws the lines into rect (clipped to rect and to the canvas's area).
  void Draw(TCanvas& canvas, const QRect& rect) const;

  // Fired after every property change (the font's changes included).
  std::function<void(TCustomDrawText*)> OnChange;

private:
  void Changed();
  void Measure() const;
  void DrawLines(QPainter& p, int x, int y) const;

  std::string text_;
  std::vector<std::string> lines_;
  TColor color_ = clBlack;
  bool opaque_ = false;
  TFont font_;
  int offsetX_ = 0, alignX_ = taLeft, offsetY_ = 0, alignY_ = tlTop;
  TColor shadowColor_ = clBlack;
  int shadowX_ = 0, shadowY_ = 0;

  // Measurements, rebuilt after a change of the text or the font.
  mutable bool measured_ = false;
  mutable std::vector<QString> qlines_;
  mutable std::vector<int> widths_;
  mutable int lineHeight_ = 0, ascent_ = 0, maxWidth_ = 0;
};

class TDrawText : public TCustomDrawText {};

}  // namespace mw
