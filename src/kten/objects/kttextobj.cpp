/*
 * Implements the text object, a script view onto an mw::TCustomDrawText that Bind points it at;
 * sprites bind their own text block. Created makes a companion font object bound to the text's
 * font. Bind rebinds that font object each time the text changes. Destroying unbinds the font
 * object and destroys it if the script has not done so already. Alignment is passed between
 * scripts and mw as 0 for left, 1 for centre and 2 for right.
 */
#include "kten/objects/kttextobj.h"

#include "kten/core/ktclasses.h"
#include "kten/objects/ktfontobj.h"

KT_REGISTER_CLASS(kKtClassText, TKtTextObject)

TKtTextObject::TKtTextObject() = default;
TKtTextObject::~TKtTextObject() = default;

int TKtTextObject::AlignFromScript(int32_t code) {
  switch (code) {
    // Any code other than 1 or 2, including negative ones, becomes left.
    case 1: return mw::taCentre;
    case 2: return mw::taRight;
    default: return mw::taLeft;
  }
}

int32_t TKtTextObject::AlignToScript(int align) {
  switch (align) {
    case mw::taCentre: return 1;
    case mw::taRight: return 2;
    // Any mw alignment other than centre or right reads back as 0.
    default: return 0;
  }
}

void TKtTextObject::Created() {
  font_ = Manager().CreateObject(kKtClassFont);
  if (TKtFontObject* font = FontObjectPtr()) {
    // The font object is bound to the font of whatever Text() gives at creation time.
    font->SetSceneOwned(false);
    font->Bind(&Text().Font());
  }
}

void TKtTextObject::Destroying() {
  // The script may have destroyed the font object itself already.
  if (TKtFontObject* font = FontObjectPtr()) {
    font->Bind(nullptr);
    Manager().Destroy(font_);
  }
  // Drops the pointer to the text block, which this object never owns.
  text_ = nullptr;
}

// Null when the font object was destroyed or its handle resolves to no font object.
TKtFontObject* TKtTextObject::FontObjectPtr() const { return Manager().FindAs<TKtFontObject>(font_); }

void TKtTextObject::Bind(mw::TCustomDrawText* text) {
  text_ = text;
  // Keeps the font object on the new text's font; without this it would still edit the old block.
  if (TKtFontObject* font = FontObjectPtr()) font->Bind(&Text().Font());
}

void TKtTextObject::HandleMessage(TKtMessage& message) {
  // Fetched once, before the switch, for all the messages below.
  mw::TCustomDrawText& text = Text();
  switch (message.MsgIndex) {
    case 0: pushString(text.Text()); return;                                       // getText
    case 1: text.SetText(popString()); return;                                     // setText
    case 2: pushInt(static_cast<int32_t>(text.Color())); return;                   // getColor
    // Colours are cut to 24 bits, so 0x12FFFFFF is stored as 0xFFFFFF.
    case 3: text.SetColor(static_cast<mw::TColor>(popInt()) & 0xFFFFFFu); return;  // setColor
    case 4: pushBool(text.Opaque()); return;                                       // getOpaque
    case 5: text.SetOpaque(popBool()); return;                                     // setOpaque
    // Returns the font object's handle, so scripts can send font messages to it directly.
    case 6: pushInt(font_); return;                                                // getFont
    case 7: pushInt(text.OffsetX()); return;                                       // getOffsetX
    case 8: text.SetOffsetX(popInt()); return;                                     // setOffsetX
    case 9: pushInt(AlignToScript(text.AlignX())); return;                         // getAlignX
    case 10: text.SetAlignX(AlignFromScript(popInt())); return;                    // setAlignX
    case 11: pushInt(static_cast<int32_t>(text.ShadowColor())); return;            // getShadowColor
    case 12: text.SetShadowColor(static_cast<mw::TColor>(popInt()) & 0xFFFFFFu); return;  // setShadowColor
    case 13: pushInt(text.ShadowX()); return;                                      // getShadowX
    case 14: text.SetShadowX(popInt()); return;                                    // setShadowX
    case 15: pushInt(text.ShadowY()); return;                                      // getShadowY
    case 16: text.SetShadowY(popInt()); return;                                    // setShadowY
    case 17: pushInt(text.OffsetY()); return;                                      // getOffsetY
    case 18: text.SetOffsetY(popInt()); return;                                    // setOffsetY
    case 19: pushInt(AlignToScript(text.AlignY())); return;                        // getAlignY
    case 20: text.SetAlignY(AlignFromScript(popInt())); return;                    // setAlignY
    default: TKtScriptObject::HandleMessage(message);
  }
}
