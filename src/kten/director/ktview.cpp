/*
 * Implements the stage view: a widget that fills itself with the stage colour beneath a full-size
 * background child, and that carries deferred work as posted Qt events. The two Post methods queue
 * a TKtViewMessage. When the event loop delivers it, event() recognises its registered type and
 * Dispatch calls OnTransition or OnCallNotify, hands exceptions to OnScriptError, and after a
 * transition to scene 0 raises OnOwnerNotify.
 */
#include "kten/director/ktview.h"

#include <QCoreApplication>
#include <QPainter>
#include <map>

#include "kten/stage/ktsprite.h"

// Caches one Qt event type per name. The first call registers a fresh type and later calls return
// that same type, so the posting side and event() compare equal.
QEvent::Type RegisteredMessage(const std::string& name) {
  static std::map<std::string, QEvent::Type> registered;
  auto it = registered.find(name);
  if (it != registered.end()) return it->second;
  auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  registered.emplace(name, type);
  return type;
}

TKtView::TKtView(QWidget* owner, int stageWidth, int stageHeight)
    : QWidget(owner), stageWidth_(stageWidth), stageHeight_(stageHeight) {
  setObjectName(QStringLiteral("stage"));
  setGeometry(0, 0, stageWidth, stageHeight);
  // paintEvent fills the whole rect itself, so Qt need not erase the widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  background_ = new TKtBackground(this);
  background_->setGeometry(0, 0, stageWidth, stageHeight);
  background_->SetColor(0);  // black, like the stage window, until a scene sets its own
}

void TKtView::PostTransitionTo(int32_t systemObject, int32_t scene) {
  QCoreApplication::postEvent(this, new TKtViewMessage(RegisteredMessage(kTransitionToMessage), systemObject, scene));
}

void TKtView::PostCallNotifyHandler(int32_t systemObject, int32_t code) {
  QCoreApplication::postEvent(this,
                              new TKtViewMessage(RegisteredMessage(kCallNotifyHandlerMessage), systemObject, code));
}

void TKtView::SetStageColor(const QColor& color) {
  color_ = color;
  update();
}

bool TKtView::event(QEvent* event) {
  if (event->type() == RegisteredMessage(kTransitionToMessage) ||
      event->type() == RegisteredMessage(kCallNotifyHandlerMessage)) {
    Dispatch(*static_cast<TKtViewMessage*>(event));
    return true;
  }
  return QWidget::event(event);
}

void TKtView::Dispatch(TKtViewMessage& message) {
  // The result is set before any handler runs, so it stays 1 even when a handler throws.
  message.result = 1;
  bool transition = message.type() == RegisteredMessage(kTransitionToMessage);
  try {
    if (transition) {
      if (OnTransition) OnTransition(message.wParam, message.lParam);
    } else {
      if (OnCallNotify) OnCallNotify(message.wParam, message.lParam);
    }
  } catch (const std::exception& error) {
    if (OnScriptError) OnScriptError(error);
    else throw;
  }
  // Scene 0 ends the program, also when the leave event failed.
  if (transition && message.lParam == 0 && OnOwnerNotify) OnOwnerNotify();
}

void TKtView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), color_);
}
