/*
 * Forwards the script's font messages to Font(), which is the bound owner's font when there is one
 * and the object's own font otherwise. Even indexes pop a value and set it; odd indexes push the
 * current value.
 */
#include "kten/objects/ktfontobj.h"

#include "kten/core/ktclasses.h"

KT_REGISTER_CLASS(kKtClassFont, TKtFontObject)

void TKtFontObject::HandleMessage(TKtMessage& message) {
  mw::TFont& font = Font();
  switch (message.MsgIndex) {
    case 0: font.SetColor(static_cast<mw::TColor>(popInt())); return;     // setColor
    case 1: pushInt(static_cast<int32_t>(font.Color())); return;          // getColor
    case 2: font.SetName(popString()); return;                             // setName
    case 3: pushString(font.Name()); return;                               // getName
    case 4: font.SetSize(popInt()); return;                                // setSize
    case 5: pushInt(font.Size()); return;                                  // getSize
    case 6: font.SetStyle(static_cast<uint32_t>(popInt())); return;       // setStyle: higher bits are dropped
    case 7: pushInt(static_cast<int32_t>(font.Style())); return;          // getStyle
    // Indexes outside 0 to 7 go to the base script object.
    default: TKtScriptObject::HandleMessage(message);
  }
}
