#include "kten/director/ktform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "kten/core/kterror.h"
#include "kten/core/ktsysobj.h"
#include "kten/director/ktkeys.h"
#include "kten/director/ktsystemhost.h"
#include "kten/stage/ktsprite.h"
#include "mw/mwstr.h"
#include "platform/dialogs.h"

namespace {
TKtForm* gMainForm = nullptr;
}

TKtForm* TKtForm::MainForm() { return gMainForm; }

QPoint TKtForm::CentredPosition(const QRect& screen, int width, int height) {
  // Integer division truncates towards zero before the clamp; the vertical
  // position leaves room for a caption bar of 34 pixels.
  int left = std::max(0, (screen.width() - width) / 2);
  int top = std::max(0, (screen.height() - (height + 34)) / 2);
  return {screen.x() + left, screen.y() + top};
}

TKtForm::TKtForm(const TKtFormSetup& setup)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint) {
  setObjectName(QStringLiteral("mainForm"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(mw::FromCp1252(setup.caption));
  setFixedSize(setup.stageWidth, setup.stageHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  QRect screen = setup.screen;
  if (screen.isEmpty() && QGuiApplication::primaryScreen()) screen = QGuiApplication::primaryScreen()->geometry();
  move(CentredPosition(screen, setup.stageWidth, setup.stageHeight));
  create();
  windowHandle()->installEventFilter(this);

  view_ = new TKtView(this, setup.stageWidth, setup.stageHeight);
  view_->OnOwnerNotify = [this]() { End(); };
  view_->OnScriptError = [this](const std::exception& error) { ReportScriptError(error); };
  // The two deferred calls go to the system object that posted them, while it lives.
  view_->OnTransition = [this](int32_t systemObject, int32_t scene) {
    if (!director_) return;
    if (auto* system = director_->Objects().FindAs<TKtSystemObject>(systemObject)) system->SwitchScene(scene);
  };
  view_->OnCallNotify = [this](int32_t systemObject, int32_t code) {
    if (!director_) return;
    if (auto* system = director_->Objects().FindAs<TKtSystemObject>(systemObject)) system->RunNotify(code);
  };
  gMainForm = this;
  TKtRuntimeSystemHost::Install();

  director_ = std::make_unique<TKtDirector>(view_);
  director_->OnStopEvent = [this]() { ReleaseDirector(); };
  director_->Start(setup.mediaDirectory, setup.contentImage);
}

TKtForm::~TKtForm() {
  director_.reset();
  if (gMainForm == this) gMainForm = nullptr;
}

void TKtForm::ReportScriptError(const std::exception& error) { ::ReportScriptError(error); }

void TKtForm::WhenIdle(std::function<void()> action) {
  if (!director_ || director_->Idle()) {
    action();
    return;
  }
  // A handler is still running, perhaps inside a nested loop of a modal
  // dialog: try again when the loop has moved on.
  QTimer::singleShot(10, this, [this, action = std::move(action)]() mutable {
    WhenIdle(std::move(action));
  });
}

void TKtForm::End() {
  WhenIdle([this]() {
    director_.reset();
    close();
  });
}

void TKtForm::ReleaseDirector() {
  WhenIdle([this]() { director_.reset(); });
}

void TKtForm::closeEvent(QCloseEvent* event) {
  if (OnClosing) OnClosing();
  // Closing is always allowed. The director goes first, so that the remaining
  // objects are destroyed (and the learner's lock file released) while the
  // program still runs.
  if (director_ && director_->Idle()) director_.reset();
  event->accept();
}

bool TKtForm::eventFilter(QObject* watched, QEvent* event) {
  // The form's window sees every key before the control that has the focus
  // (key preview); the key goes on to that control afterwards.
  if (event->type() == QEvent::KeyRelease && watched == windowHandle()) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat()) {
      try {
        KeyUp(ktkeys::VirtualKey(*key), ktkeys::ShiftState(key->modifiers(), QApplication::mouseButtons()));
      } catch (const std::exception& error) {
        ReportScriptError(error);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TKtForm::KeyUp(int key, int shift) {
  bool developer = DeveloperMode && DeveloperMode();
  if (developer && key == ktkeys::kVkNumLock) {
    bool on = !(DebugView && DebugView());
    if (SetDebugView) SetDebugView(on);
    for (QWidget* w : QApplication::allWidgets()) w->update();
    return;
  }
  if (key == ktkeys::kVkF8 && DebugView && DebugView()) {
    view_->Background()->ToggleLongMessages();
    return;
  }
  if (OnKeyUp && director_) {
    TKtStack& stack = director_->Stack();
    int32_t size = stack.Size();
    try {
      OnKeyUp(key, shift);
    } catch (...) {
      if (director_ && director_->Idle()) stack.SetSize(size);
      throw;
    }
  }
}
