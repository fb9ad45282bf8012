#pragma once
// The text object (class 17): the script's handle on a block of text that
// another object draws (a sprite's text, an exercise's text). The owner binds
// it; binding also points the text object's font object at the block's font.
// A text object the script creates itself is bound to nothing and holds a
// block of its own, which nothing draws.
#include <cstdint>

#include "kten/core/ktobjs.h"
#include "mw/mwdrawtext.h"

class TKtFontObject;

class TKtTextObject : public TKtScriptObject {
public:
  TKtTextObject();
  ~TKtTextObject() override;

  // Points the object at a text block owned by someone else, who must destroy
  // the object or bind it elsewhere before the block goes; nullptr goes back
  // to the object's own block.
  void Bind(mw::TCustomDrawText* text);
  bool Bound() const { return text_ != nullptr; }
  mw::TCustomDrawText& Text() { return text_ ? *text_ : own_; }
  // The handle of its font object (class 14, not scene-owned).
  int32_t FontObject() const { return font_; }

  // Alignment codes of scripts (0 left or top, 1 centre, 2 right or bottom,
  // anything else 0) and the text block's own order (left, right, centre).
  static int AlignFromScript(int32_t code);
  static int32_t AlignToScript(int align);

protected:
  void Created() override;
  void HandleMessage(TKtMessage& message) override;
  void Destroying() override;

private:
  TKtFontObject* FontObjectPtr() const;

  mw::TDrawText own_;
  mw::TCustomDrawText* text_ = nullptr;
  int32_t font_ = 0;
};
