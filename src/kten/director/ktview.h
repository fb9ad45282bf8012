#pragma once
// The stage window: the whole client area of the main form. It hosts the
// stage background and receives the two private messages through which the
// system object defers work until the script run that asked for it has
// returned: the scene transition and the deferred notify call. Both are
// posted Qt events, dispatched when the event loop (or a nested loop inside a
// handler) runs.
#include <QEvent>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class TKtBackground;

// A private message number that is unique in the process for `name`, the same
// number for every call with the same name.
QEvent::Type RegisteredMessage(const std::string& name);

inline constexpr const char kTransitionToMessage[] = "NORBITEX/KTEN/WM_KTEN_TRANSITIONTO";
inline constexpr const char kCallNotifyHandlerMessage[] = "NORBITEX/KTEN/WM_KTEN_CALLNOTIFYHANDLER";

// A posted private message: wParam and lParam as the sender gave them, result
// set by the receiver.
class TKtViewMessage : public QEvent {
public:
  TKtViewMessage(QEvent::Type type, int32_t wParam, int32_t lParam)
      : QEvent(type), wParam(wParam), lParam(lParam) {}
  int32_t wParam;
  int32_t lParam;
  int32_t result = 0;
};

class TKtView : public QWidget {
  Q_OBJECT
public:
  TKtView(QWidget* owner, int stageWidth, int stageHeight);

  // Posts the scene transition of the system object `systemObject` (a handle)
  // to the scene routine `scene`.
  void PostTransitionTo(int32_t systemObject, int32_t scene);
  // Posts the deferred call of routine `code` (run with argument 0).
  void PostCallNotifyHandler(int32_t systemObject, int32_t code);

  // Performs a scene switch: the system object's job.
  std::function<void(int32_t systemObject, int32_t scene)> OnTransition;
  // Runs a deferred notify routine: push 0, run the routine.
  std::function<void(int32_t systemObject, int32_t code)> OnCallNotify;
  // Raised after a transition to scene 0: the script wants the program to end.
  std::function<void()> OnOwnerNotify;
  // Shows an error that left a script run started here; the run has ended.
  std::function<void(const std::exception& error)> OnScriptError;

  // The stage background covering the whole view: it draws the scene.
  TKtBackground* Background() const { return background_; }

  void SetStageColor(const QColor& color);
  QColor StageColor() const { return color_; }
  int StageWidth() const { return stageWidth_; }
  int StageHeight() const { return stageHeight_; }

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void Dispatch(TKtViewMessage& message);

  TKtBackground* background_ = nullptr;
  int stageWidth_;
  int stageHeight_;
  QColor color_{Qt::black};
};
