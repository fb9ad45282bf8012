/*
 * Implements the sprite object. Created builds a TKtFrameSprite, routes its mouse and drag
 * callbacks to script handlers, places it on the view's background when there is one, and creates
 * a bound text object for the sprite's text block. Destroying unbinds and destroys that text
 * object and then frees the sprite. The sprite's life token lets FreeSprite and S() notice a
 * sprite that the stage has already freed. A mouse-up with no handler that lands inside the sprite
 * counts as a click. A click with no click handler switches to targetScene_ through the first
 * system object.
 */
#include "kten/objects/ktspriteobj.h"

#include "kten/content/ktresmgr.h"
#include "kten/core/ktclasses.h"
#include "kten/core/kterror.h"
#include "kten/director/ktview.h"
#include "kten/objects/ktevents.h"
#include "kten/objects/kttextobj.h"
#include "kten/script/ktstack.h"
#include "kten/stage/ktsprite.h"
#include "mw/mwexcept.h"

KT_REGISTER_CLASS(kKtClassSprite, TKtSpriteObject)

namespace {

// A function-local static, built on first use; KtSetClickSoundPlayer replaces its contents.
TKtClickSoundPlayer& ClickSoundPlayer() {
  static TKtClickSoundPlayer player;
  return player;
}

// The stage's update bracket around several changes, when there is a stage.
class TStageUpdate {
public:
  // A null stage makes both ends of the bracket do nothing, so callers need not check for one.
  explicit TStageUpdate(mw::TBackground* stage) : stage_(stage) {
    if (stage_) stage_->BeginUpdate();
  }
  ~TStageUpdate() {
    if (stage_) stage_->EndUpdate();
  }
  // Not copyable, so each BeginUpdate is matched by exactly one EndUpdate.
  TStageUpdate(const TStageUpdate&) = delete;
  TStageUpdate& operator=(const TStageUpdate&) = delete;

private:
  mw::TBackground* stage_;
};

}  // namespace

void KtSetClickSoundPlayer(TKtClickSoundPlayer player) { ClickSoundPlayer() = std::move(player); }

TKtSpriteObject::TKtSpriteObject() = default;

TKtSpriteObject::~TKtSpriteObject() { FreeSprite(); }

void TKtSpriteObject::FreeSprite() {
  // A stage that went first has freed its sprites itself.
  if (sprite_ && !spriteLife_.expired()) delete sprite_;
  // Cleared in both branches, so a second call, from Destroying and then the destructor, deletes
  // nothing.
  sprite_ = nullptr;
}

void TKtSpriteObject::Created() {
  sprite_ = new TKtFrameSprite;
  // Keeps only a weak reference to the token, so an expired token means the sprite was freed
  // elsewhere.
  spriteLife_ = sprite_->LifeToken();
  // Centres the sprite's text vertically by default.
  sprite_->Text().SetAlignY(mw::tlCentre);
  // Each event calls one member function and touches nothing afterwards: the
  // handler may destroy this object and its sprite.
  sprite_->OnMouseDown = [this](mw::TSprite*, mw::TMouseButton button, mw::TShiftState shift, int x, int y) {
    MouseDownEvent(button, shift, x, y);
  };
  sprite_->OnMouseUp = [this](mw::TSprite*, mw::TMouseButton button, mw::TShiftState shift, int x, int y) {
    MouseUpEvent(button, shift, x, y);
  };
  sprite_->OnBeginMove = [this](mw::TSprite*) { Fire(onBeginMove_); };
  sprite_->OnEndMove = [this](mw::TSprite*) { Fire(onEndMove_); };
  // Moves are always accepted; the handler only hears of them.
  sprite_->OnMove = [this](mw::TSprite*, QPoint, QPoint&, bool&) { Fire(onMove_); };
  // A sprite made without a stage stays off any background.
  if (TKtView* view = View())
    if (view->Background()) sprite_->SetBackground(view->Background());

  textObject_ = Manager().CreateObject(kKtClassText);
  // Binds only if the new handle resolves to a text object; otherwise the handle is still kept for
  // getTextObject.
  if (auto* text = Manager().FindAs<TKtTextObject>(textObject_)) {
    text->SetSceneOwned(false);
    text->Bind(&sprite_->Text());
  }
}

void TKtSpriteObject::Destroying() {
  // The script may have destroyed the text object already; the lookup then fails and only the
  // sprite is freed.
  if (auto* text = Manager().FindAs<TKtTextObject>(textObject_)) {
    text->Bind(nullptr);
    Manager().Destroy(textObject_);
  }
  FreeSprite();
}

TKtFrameSprite& TKtSpriteObject::S() {
  // Also refuses a sprite the stage has freed, where sprite_ is still set but the token has
  // expired.
  if (!sprite_ || spriteLife_.expired()) throw EMwException("TKtSpriteObject: the sprite is gone");
  return *sprite_;
}

void TKtSpriteObject::Fire(int32_t code) {
  TKeepAlive keep(*this);
  // Drag events pass only the object's handle to the handler.
  KtRunEventHandler(*this, code, {Handle()});
}

void TKtSpriteObject::MouseDownEvent(int button, uint32_t shift, int x, int y) {
  TKeepAlive keep(*this);
  // The click sound plays before the mouse-down handler runs, and only when both a name and a
  // player exist.
  if (!clickSound_.empty() && ClickSoundPlayer()) {
    try {
      ClickSoundPlayer()(clickSound_);
    } catch (const std::exception& error) {
      // A failing sound is reported as a script error, and the mouse-down handler still runs.
      ReportScriptError(error);
    }
    // Playing the sound may destroy the object; no handler then runs for it.
    if (Destroyed()) return;
  }
  KtRunEventHandler(*this, onMouseDown_, {Handle(), button, static_cast<int32_t>(shift), x, y});
}

void TKtSpriteObject::MouseUpEvent(int button, uint32_t shift, int x, int y) {
  TKeepAlive keep(*this);
  // A mouse-up handler takes over completely: no click is derived and no scene switch happens.
  if (onMouseUp_ != 0) {
    KtRunEventHandler(*this, onMouseUp_, {Handle(), button, static_cast<int32_t>(shift), x, y});
    return;
  }
  // The release must fall inside the sprite, half-open on the right and bottom. With width 40, x =
  // 39 is a click and x = 40 is not, so dragging off cancels it.
  if (sprite_ && x >= 0 && x < sprite_->Width() && y >= 0 && y < sprite_->Height()) Clicked();
}

void TKtSpriteObject::Clicked() {
  TKeepAlive keep(*this);
  if (Destroyed()) return;
  if (onClick_ != 0) {
    KtRunEventHandler(*this, onClick_, {Handle()});
    return;
  }
  // A target scene of 0 means none.
  if (targetScene_ == 0) return;
  try {
    SwitchToTargetScene();
  } catch (const std::exception& error) {
    ReportScriptError(error);
  }
}

void TKtSpriteObject::SwitchToTargetScene() {
  // The scene change of the system object: the first one in the live list.
  TKtObjectManager& manager = Manager();
  for (int32_t i = 0; i < manager.Count(); ++i) {
    TKtObject* object = manager.Item(i);
    if (object->ClassIndex() != kKtClassSystem) continue;
    // Records the stack depth so that a failed send cannot leave the pushed scene number behind.
    const int32_t size = Stack().Size();
    try {
      pushInt(targetScene_);
      manager.sendmsg(object->Handle(), 0);
    } catch (...) {
      // Trims only what lies above the saved depth, then rethrows.
      if (Stack().Size() > size) Stack().SetSize(size);
      throw;
    }
    // Only the first system object in manager order is used.
    return;
  }
  throw EMwException("The target scene of sprite " + TKtObjectManager::HandleText(Handle()) +
                     " needs a system object, and there is none");
}

QImage TKtSpriteObject::ColorMaskedStrip(const QImage& picture) {
  // Null or zero-sized input gives a null image instead of reading row -1 below.
  if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return QImage();
  // Converting to RGB32 makes every scan line an array of 32-bit pixels, which the loops below
  // rely on.
  const QImage source = mw::ToRgb32(picture);
  const int w = source.width(), h = source.height();
  // Key is column 0 of the last row; alpha is forced to opaque so comparisons ignore the alpha
  // byte.
  const uint32_t key = reinterpret_cast<const uint32_t*>(source.constScanLine(h - 1))[0] | 0xFF000000u;
  QImage strip(w, 2 * h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(source.constScanLine(y));
    uint32_t* top = reinterpret_cast<uint32_t*>(strip.scanLine(y));
    uint32_t* mask = reinterpret_cast<uint32_t*>(strip.scanLine(h + y));
    for (int x = 0; x < w; ++x) {
      // Example: a 2×1 picture of key K then colour C gives a top row of black, C and a mask row
      // of white, black.
      const bool transparent = (in[x] | 0xFF000000u) == key;
      top[x] = transparent ? 0xFF000000u : (in[x] | 0xFF000000u);
      mask[x] = transparent ? 0xFFFFFFFFu : 0xFF000000u;
    }
  }
  return strip;
}

void TKtSpriteObject::LoadMaskedPicture(const std::string& name, const std::string& kind) {
  // Loads before touching the sprite, so a failed load leaves the name and bitmap unchanged.
  QImage picture = LoadImageResource(name);
  TKtFrameSprite& sprite = S();
  // Brackets the bitmap and mask changes in one stage update.
  TStageUpdate update(sprite.Background());
  // The name is recorded even when the picture loads as null.
  pictureName_ = name;
  if (kind == "mtColor") {
    // A null picture is set as it is, without the colour strip and without turning masking on.
    if (picture.isNull()) {
      sprite.SetBitmap(picture);
      return;
    }
    sprite.SetBitmap(ColorMaskedStrip(picture));
    sprite.SetMasked(true);
    return;
  }
  sprite.SetBitmap(picture);
  // "mtBitmap" turns masking on; any other kind leaves the masked flag as it was.
  if (kind == "mtBitmap") sprite.SetMasked(true);
}

int32_t TKtSpriteObject::FindStackedSprite(const std::string& tag) const {
  // Without a sprite the search compares against the origin.
  const QPoint centre = sprite_ ? sprite_->Centre() : QPoint();
  const std::string needle = "|" + tag + "|";
  TKtObjectManager& manager = Manager();
  for (int32_t i = 0; i < manager.Count(); ++i) {
    auto* other = dynamic_cast<TKtSpriteObject*>(manager.Item(i));
    // Skips itself, non-sprite objects and sprites the stage has freed.
    if (!other || other == this || !other->sprite_ || other->spriteLife_.expired()) continue;
    if (other->sprite_->Centre() != centre) continue;
    // An empty tag matches any sprite on the same centre.
    if (!tag.empty() && ("|" + other->GetTags() + "|").find(needle) == std::string::npos) continue;
    // Returns the first match in manager order.
    return other->Handle();
  }
  return 0;
}

void TKtSpriteObject::HandleMessage(TKtMessage& message) {
  switch (message.MsgIndex) {
    // Every sprite message goes through S(), so a missing sprite raises instead of crashing.
    case 0: S().SetLeft(popInt()); return;                  // setLeft
    case 1: pushInt(S().Left()); return;                    // getLeft
    case 2: S().SetTop(popInt()); return;                   // setTop
    case 3: pushInt(S().Top()); return;                     // getTop
    case 4: S().SetVisible(popBool()); return;              // setVisible
    case 5: pushBool(S().Visible()); return;                // getVisible
    case 6: S().SetFrame(popInt()); return;                 // setFrame
    case 7: pushInt(S().Frame()); return;                   // getFrame
    case 8: S().SetFrameCount(popInt()); return;            // setFrameCount
    case 9: pushInt(S().FrameCount()); return;              // getFrameCount
    case 10: {                                              // loadPicture
      std::string name = popString();
      QImage picture = LoadImageResource(name);
      S().SetBitmap(picture);
      pictureName_ = name;
      return;
    }
    case 11: onClick_ = popInt(); return;                   // setOnClick
    case 12: pushInt(onClick_); return;                     // getOnClick
    case 13: {                                              // setBounds
      int32_t height = popInt(), width = popInt(), top = popInt(), left = popInt();
      S().SetRect(left, top, width, height);
      return;
    }
    case 14: clickSound_ = popString(); return;             // setClickSound
    case 15: S().SetCanMove(popBool()); return;             // setCanMove
    case 16: {                                              // setMoveLimits
      // Popped in reverse: the script pushes left, top, right, bottom.
      int32_t bottom = popInt(), right = popInt(), top = popInt(), left = popInt();
      S().SetMoveLimits(mw::RectLTRB(left, top, right, bottom));
      return;
    }
    case 17: onEndMove_ = popInt(); return;                 // setOnEndMove
    case 18: SetTags(popString()); return;                  // setTags
    case 19: pushString(GetTags()); return;                 // getTags
    case 20: S().SetMasked(true); return;                   // setMasked
    case 21: onBeginMove_ = popInt(); return;               // setOnBeginMove
    case 22: pushInt(S().Centre().x()); return;             // getCentreX
    case 23: pushInt(S().Centre().y()); return;             // getCentreY
    case 24: pushInt(S().MoveStartCentre().x()); return;    // getMoveStartX
    case 25: pushInt(S().MoveStartCentre().y()); return;    // getMoveStartY
    case 26: S().Text().SetText(popString()); return;       // setText
    case 27: S().Text().Font().SetColor(static_cast<mw::TColor>(popInt())); return;  // setTextColor
    // Measures the current text with the text block's own font.
    case 28: pushInt(S().Text().MeasureText(S().Text().Text())); return;             // getTextWidth
    case 29: pushInt(S().Width()); return;                  // getWidth
    case 30: pushInt(S().Height()); return;                 // getHeight
    case 31: onMove_ = popInt(); return;                    // setOnMove
    case 32: S().SetEnabled(popBool()); return;             // setEnabled
    case 33: targetScene_ = popInt(); return;               // setTargetScene
    case 34: pushInt(targetScene_); return;                 // getTargetScene
    case 35: pushInt(userData_); return;                    // getUserData
    case 36: userData_ = popInt(); return;                  // setUserData
    case 37: pushInt(textObject_); return;                  // getTextObject
    case 38: onMouseUp_ = popInt(); return;                 // setOnMouseUp
    case 39: S().SetWidth(popInt()); return;                // setWidth
    case 40: S().SetHeight(popInt()); return;               // setHeight
    case 41: note_ = popString(); return;                   // setNote
    case 42: pushString(note_); return;                     // getNote
    case 43: onMouseDown_ = popInt(); return;               // setOnMouseDown
    case 44: pushBool(S().CanMove()); return;               // getCanMove
    case 45: S().BringToFront(); return;                    // bringToFront
    case 46: pushInt(FindStackedSprite(popString())); return;  // findStackedSprite
    case 47: S().SetFilled(popBool()); return;              // setFilled
    case 48: S().SetColor(static_cast<mw::TColor>(popInt())); return;  // setColor
    case 49: {                                              // setCentre
      // y is popped first, so the script pushes x and then y.
      int32_t y = popInt(), x = popInt();
      S().SetCentre(QPoint(x, y));
      return;
    }
    case 50: {                                              // getPixel
      int32_t y = popInt(), x = popInt();
      pushInt(S().PixelAt(x, y));
      return;
    }
    case 51: {                                              // loadMaskedPicture
      // The kind is pushed last, after the picture name.
      std::string kind = popString();
      std::string name = popString();
      LoadMaskedPicture(name, kind);
      return;
    }
    case 52: S().SendToBack(); return;                      // sendToBack
    case 53: pushString(pictureName_); return;              // getPictureName
    case 54: S().SetMaskMouse(popBool()); return;           // setMaskMouse
    case 55: pushInt(S().FitWidthToText(popInt())); return;  // fitWidthToText
    default: TKtScriptObject::HandleMessage(message);
  }
}
