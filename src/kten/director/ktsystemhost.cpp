/*
 * Implements the system host interface by forwarding calls to the stage window, its background or
 * the form that contains it. Install registers a factory, so every object manager that has a view
 * gets its own host. The view is held through a QPointer, so it reads null once the window is
 * destroyed. After that, posts and stage calls are skipped and background calls raise an error.
 * PrepareTransition captures the view before a change, and RunTransition must follow it.
 */
#include "kten/director/ktsystemhost.h"

#include <QApplication>

#include "kten/content/ktresmgr.h"
#include "kten/core/ktobjmgr.h"
#include "kten/director/ktform.h"
#include "kten/stage/ktsprite.h"
#include "mw/mwdebug.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"

void TKtRuntimeSystemHost::Install() {
  // A manager without a stage gets no host at all.
  KtSetSystemHostFactory([](TKtObjectManager& manager) -> std::shared_ptr<TIKtSystemHost> {
    if (!manager.View()) return nullptr;
    return std::make_shared<TKtRuntimeSystemHost>(manager.View());
  });
}

TKtRuntimeSystemHost::TKtRuntimeSystemHost(TKtView* view) : view_(view) {}

TKtRuntimeSystemHost::~TKtRuntimeSystemHost() = default;

// This gives null when the top-level window is not a TKtForm.
TKtForm* TKtRuntimeSystemHost::Form() const { return view_ ? qobject_cast<TKtForm*>(view_->window()) : nullptr; }

TKtBackground* TKtRuntimeSystemHost::Background() const {
  // Background calls raise an error here instead of doing nothing, so a missing stage surfaces as
  // a script error.
  if (!view_ || !view_->Background()) throw EMwException("The stage window is gone");
  return view_->Background();
}

void TKtRuntimeSystemHost::PostTransition(int32_t systemObject, int32_t scene) {
  if (view_) view_->PostTransitionTo(systemObject, scene);
}

void TKtRuntimeSystemHost::PostNotify(int32_t systemObject, int32_t code) {
  if (view_) view_->PostCallNotifyHandler(systemObject, code);
}

void TKtRuntimeSystemHost::SetInputEnabled(bool enabled) {
  if (TKtForm* form = Form()) form->setEnabled(enabled);
}

void TKtRuntimeSystemHost::SetCaption(const std::string& caption) {
  // The caption sets both the application name and the window title, each converted from Cp1252.
  QApplication::setApplicationName(mw::FromCp1252(caption));
  if (TKtForm* form = Form()) form->setWindowTitle(mw::FromCp1252(caption));
}

bool TKtRuntimeSystemHost::DebugView() const { return mw::DebugView(); }

void TKtRuntimeSystemHost::BindKeys(std::function<void(int key, int shift)> handler) {
  // This replaces any handler that was bound earlier.
  if (TKtForm* form = Form()) form->OnKeyUp = std::move(handler);
}

void TKtRuntimeSystemHost::BeginUpdate() { Background()->BeginUpdate(); }
void TKtRuntimeSystemHost::EndUpdate() { Background()->EndUpdate(); }
uint32_t TKtRuntimeSystemHost::BackgroundColor() const { return Background()->Color(); }
void TKtRuntimeSystemHost::SetBackgroundColor(uint32_t color) { Background()->SetColor(color); }
void TKtRuntimeSystemHost::ClearBackgroundImage() { Background()->ClearBitmap(); }
void TKtRuntimeSystemHost::LoadBackgroundImage(const std::string& name) {
  Background()->SetBitmap(LoadImageResource(name));
}
void TKtRuntimeSystemHost::ClearMouseState() { Background()->ClearMouseState(); }
void TKtRuntimeSystemHost::AddMessage(int kind, const std::string& text) { Background()->AddMessage(kind, text); }

void TKtRuntimeSystemHost::PrepareTransition() {
  // This captures the view's current area, which RunTransition then animates over the given
  // duration.
  if (view_) transition_.Prepare(view_, view_->rect());
}

void TKtRuntimeSystemHost::RunTransition(int32_t milliseconds) {
  transition_.SetDuration(milliseconds);
  transition_.Execute();
}

void TKtRuntimeSystemHost::SetStageColor(uint32_t color) {
  // The low byte is red, then green, then blue. For example, 0x00FF8000 gives red 0, green 0x80
  // and blue 0xFF.
  if (view_) view_->SetStageColor(QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)));
}

// Both sizes are 0 once the view is gone.
int TKtRuntimeSystemHost::StageWidth() const { return view_ ? view_->StageWidth() : 0; }
int TKtRuntimeSystemHost::StageHeight() const { return view_ ? view_->StageHeight() : 0; }
