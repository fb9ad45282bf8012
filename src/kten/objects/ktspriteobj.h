#pragma once
// The sprite object (class 3): a frame sprite on the stage with a text block,
// turned into script events (mouse down and up, click, the three drag events)
// and script messages. A click on a sprite that has neither a mouse-up nor a
// click handler but a target scene switches to that scene.
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kten/core/ktobjs.h"
#include "mw/mwframesprite.h"

class TKtTextObject;

// Plays a sprite's click sound: the audio name as the system object's
// playSound plays it. The audio unit installs the player; until one is
// installed the click sound is remembered but not played.
using TKtClickSoundPlayer = std::function<void(const std::string& name)>;
void KtSetClickSoundPlayer(TKtClickSoundPlayer player);

// The frame sprite a sprite object owns; it tells its owner when something
// else (a stage that goes first) has freed it.
class TKtFrameSprite : public mw::TFrameSprite {
public:
  using TSprite::LifeToken;
};

class TKtSpriteObject : public TKtScriptObject {
public:
  TKtSpriteObject();
  ~TKtSpriteObject() override;

  // The stage sprite; null after Destroying.
  TKtFrameSprite* Sprite() const { return sprite_; }
  // The bound text object (class 17, not scene-owned).
  int32_t TextObject() const { return textObject_; }
  int32_t TargetScene() const { return targetScene_; }
  const std::string& ClickSound() const { return clickSound_; }
  const std::string& PictureName() const { return pictureName_; }
  const std::string& Note() const { return note_; }
  int32_t UserData() const { return userData_; }

  // Builds the strip of a picture masked by a key colour: the key colour is
  // the bottom-left pixel; the upper half is the picture with key pixels
  // black, the lower half white where the key colour was and black elsewhere.
  // A null picture answers a null picture.
  static QImage ColorMaskedStrip(const QImage& picture);

  // The events, as the stage delivers them (x, y relative to the sprite).
  void MouseDownEvent(int button, uint32_t shift, int x, int y);
  void MouseUpEvent(int button, uint32_t shift, int x, int y);
  void Clicked();

protected:
  void Created() override;
  void HandleMessage(TKtMessage& message) override;
  void Destroying() override;

private:
  TKtFrameSprite& S();
  void FreeSprite();
  void LoadMaskedPicture(const std::string& name, const std::string& kind);
  int32_t FindStackedSprite(const std::string& tag) const;
  void SwitchToTargetScene();
  void Fire(int32_t code);

  TKtFrameSprite* sprite_ = nullptr;
  std::weak_ptr<int> spriteLife_;
  int32_t textObject_ = 0;
  int32_t userData_ = 0;
  int32_t targetScene_ = 0;
  std::string clickSound_;
  std::string note_;
  std::string pictureName_;
  int32_t onMouseDown_ = 0, onMouseUp_ = 0, onClick_ = 0;
  int32_t onBeginMove_ = 0, onEndMove_ = 0, onMove_ = 0;
};
