#include "kten/objects/kthtmlobj.h"

#include "kten/core/ktclasses.h"
#include "kten/core/kterror.h"
#include "kten/director/ktview.h"
#include "kten/html/ktprint.h"
#include "kten/objects/ktevents.h"
#include "kten/objects/ktstrlist.h"
#include "kten/script/ktstack.h"
#include "kten/stage/ktsprite.h"
#include "mw/mwexcept.h"

KT_REGISTER_CLASS(kKtClassHtmlViewer, TKtHtmlViewerObject)

TKtHtmlViewerObject::TKtHtmlViewerObject() = default;

TKtHtmlViewerObject::~TKtHtmlViewerObject() { delete viewer_.data(); }

void TKtHtmlViewerObject::Created() {
  // A child of the stage; without a stage (tools, tests of the object alone)
  // a hidden top-level widget.
  QWidget* parent = nullptr;
  if (TKtView* view = View()) parent = view->Background() ? static_cast<QWidget*>(view->Background()) : view;
  viewer_ = new TKtHTMLViewer(parent);
  viewer_->setGeometry(0, 0, 100, 100);
  viewer_->OnLinkClick = [this](const std::string& target) { LinkClicked(target); };
  viewer_->OnMouseUp = [this](int button, int shift, int x, int y) { MouseUp(button, shift, x, y); };
  if (parent) viewer_->show();
}

void TKtHtmlViewerObject::Destroying() {
  TKtHTMLViewer* viewer = viewer_.data();
  viewer_ = nullptr;
  if (!viewer) return;
  viewer->OnLinkClick = nullptr;
  viewer->OnMouseUp = nullptr;
  if (running_ > 0) {
    // A handler of the control's own event destroyed the object: the control
    // is still inside that event, so it goes when the event is over.
    viewer->hide();
    viewer->deleteLater();
  } else {
    delete viewer;
  }
}

TKtHTMLViewer& TKtHtmlViewerObject::Control() {
  if (!viewer_) throw EMwException("TKtHtmlViewerObject: the HTML viewer is gone");
  return *viewer_;
}

void TKtHtmlViewerObject::RunHandler(int32_t code, const std::function<void()>& push) {
  TKeepAlive keep(*this);  // the count below lives in this object
  TKtEventDepth depth(running_);
  KtRunEventHandler(*this, code, push);
}

void TKtHtmlViewerObject::LinkClicked(const std::string& target) {
  RunHandler(onLinkClick_, [&] {
    pushInt(Handle());
    pushString(target);
  });
}

void TKtHtmlViewerObject::MouseUp(int button, int shift, int x, int y) {
  RunHandler(onMouseUp_, [&] {
    pushInt(Handle());
    pushInt(button);
    pushInt(shift);
    pushInt(x);
    pushInt(y);
  });
}

void TKtHtmlViewerObject::HandleMessage(TKtMessage& message) {
  switch (message.MsgIndex) {
    case 0: {  // setBounds
      int32_t height = popInt(), width = popInt(), top = popInt(), left = popInt();
      Control().setGeometry(left, top, std::max(0, width), std::max(0, height));
      break;
    }
    case 1: {  // loadDocument
      std::string name = popString();
      Control().LoadPage(name);
      // A bare "#anchor" only scrolls: the page shown keeps its name.
      if (name.empty() || name[0] != '#') documentName_ = name;
      break;
    }
    case 2:  // clear
      Control().ClearPage();
      documentName_.clear();
      break;
    case 3:  // getVisible
      pushBool(visible_);
      break;
    case 4:  // setVisible
      visible_ = popBool();
      if (Control().parentWidget()) Control().setVisible(visible_);
      break;
    case 5:  // getDocumentName
      pushString(documentName_);
      break;
    case 6:  // getOnLinkClick
      pushInt(onLinkClick_);
      break;
    case 7:  // setOnLinkClick; the view never follows a link itself
      onLinkClick_ = popInt();
      break;
    case 8:  // setBorder
      Control().SetBorder(popBool());
      break;
    case 9:  // setSelectable
      Control().SetSelectable(popBool());
      break;
    case 10:  // getSelectedText
      pushString(Control().SelectedText());
      break;
    case 11:  // setOnMouseUp
      onMouseUp_ = popInt();
      break;
    case 12: {  // loadFromStringList; the list stays with the script
      TKtStringListObject& list = TKtStringListObject::PopList(*this);
      std::string html;
      for (const auto& line : list.Lines()) html += line.text + "\r\n";
      Control().LoadHtml(html);
      documentName_.clear();
      break;
    }
    case 13:  // setBackgroundColor
      Control().SetDefaultBackground(static_cast<uint32_t>(popInt()));
      break;
    case 14: {  // print
      std::string caption = popString();
      KtPrintDocument(*Control().document(), caption, &Control());
      break;
    }
    default:
      TKtScriptObject::HandleMessage(message);
  }
}
