#pragma once
// The font object (class 14): the script's handle on a font that another
// object owns (an edit field's font, a text block's font). The owner binds
// it. A font object the script creates itself is bound to nothing and then
// describes a font of its own: its messages store and answer the values.
#include <cstdint>

#include "kten/core/ktobjs.h"
#include "mw/mwdrawtext.h"

class TKtFontObject : public TKtScriptObject {
public:
  // Points the object at a font owned by someone else, who must destroy the
  // object or bind it elsewhere before the font goes; nullptr goes back to
  // the object's own font.
  void Bind(mw::TFont* font) { font_ = font; }
  bool Bound() const { return font_ != nullptr; }
  mw::TFont& Font() { return font_ ? *font_ : own_; }

protected:
  void HandleMessage(TKtMessage& message) override;

private:
  mw::TFont own_;
  mw::TFont* font_ = nullptr;
};
