#pragma once
// The system object's host in the running program: the stage window, its
// stage background and the main form.
#include <QPointer>
#include <memory>

#include "kten/core/ktsyshost.h"
#include "kten/director/ktview.h"
#include "mw/mwtransition.h"

class TKtForm;

class TKtRuntimeSystemHost : public TIKtSystemHost {
public:
  explicit TKtRuntimeSystemHost(TKtView* view);
  ~TKtRuntimeSystemHost() override;

  // Makes the system objects of every later director use the real windows.
  static void Install();

  void PostTransition(int32_t systemObject, int32_t scene) override;
  void PostNotify(int32_t systemObject, int32_t code) override;
  void SetInputEnabled(bool enabled) override;
  void SetCaption(const std::string& caption) override;
  bool DebugView() const override;
  void BindKeys(std::function<void(int key, int shift)> handler) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  uint32_t BackgroundColor() const override;
  void SetBackgroundColor(uint32_t color) override;
  void ClearBackgroundImage() override;
  void LoadBackgroundImage(const std::string& name) override;
  void ClearMouseState() override;
  void AddMessage(int kind, const std::string& text) override;
  void PrepareTransition() override;
  void RunTransition(int32_t milliseconds) override;
  void SetStageColor(uint32_t color) override;
  int StageWidth() const override;
  int StageHeight() const override;

private:
  TKtForm* Form() const;
  TKtBackground* Background() const;

  QPointer<TKtView> view_;
  mw::TMwTransition transition_;
};
