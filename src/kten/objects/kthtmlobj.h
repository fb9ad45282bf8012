#pragma once
// An HTML view on the stage (class 8): pages and their pictures from the
// content, link clicks and mouse releases handed to the script.
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

#include "kten/core/ktobjs.h"
#include "kten/html/kthtmlviewer.h"

class TKtHtmlViewerObject : public TKtScriptObject {
public:
  TKtHtmlViewerObject();
  ~TKtHtmlViewerObject() override;

  // The control; null once the object is destroyed.
  TKtHTMLViewer* Viewer() const { return viewer_.data(); }
  const std::string& DocumentName() const { return documentName_; }
  bool Visible() const { return visible_; }
  int32_t LinkHandler() const { return onLinkClick_; }
  int32_t MouseUpHandler() const { return onMouseUp_; }

  // The control's events: run the script's handlers when set. Errors end
  // that script run and are shown in the default error box.
  void LinkClicked(const std::string& target);
  void MouseUp(int button, int shift, int x, int y);

protected:
  void Created() override;
  void HandleMessage(TKtMessage& message) override;
  void Destroying() override;

private:
  TKtHTMLViewer& Control();
  // Runs an event handler; `running_` counts the events the view is in.
  void RunHandler(int32_t code, const std::function<void()>& push);

  QPointer<TKtHTMLViewer> viewer_;
  std::string documentName_;
  int32_t onLinkClick_ = 0;
  int32_t onMouseUp_ = 0;
  bool visible_ = true;
  int running_ = 0;
};
