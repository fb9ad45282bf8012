#pragma once
// The main form: a fixed-size window whose client area is the stage window.
// It owns the director, sees every key release first and routes it to the
// system object, and ends the program when the script asks for scene 0.
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "kten/director/ktdirector.h"
#include "kten/director/ktview.h"

struct TKtFormSetup {
  int stageWidth = 640;
  int stageHeight = 480;
  std::string caption = "Vexa";
  // Screen the form is centred on; empty: the primary screen.
  QRect screen;
  std::string mediaDirectory;
  TKtDirector::ContentImageSource contentImage;
};

class TKtForm : public QWidget {
  Q_OBJECT
public:
  // Creates the stage window and the director and starts the director: the
  // script's main routine runs inside. Its errors escape the constructor.
  explicit TKtForm(const TKtFormSetup& setup);
  ~TKtForm() override;

  // The program's main form while one exists.
  static TKtForm* MainForm();

  TKtView* View() { return view_; }
  TKtDirector* Director() { return director_.get(); }

  // Left and top of a form of the given size centred on the screen.
  static QPoint CentredPosition(const QRect& screen, int width, int height);

  // The system object's key handling: virtual key code and shift state. The
  // system object binds it while it lives.
  std::function<void(int key, int shift)> OnKeyUp;
  // Developer mode and debug view (developer mode with Num Lock on).
  std::function<bool()> DeveloperMode;
  std::function<bool()> DebugView;
  std::function<void(bool on)> SetDebugView;
  // Called when the form is about to close (the program ends).
  std::function<void()> OnClosing;

  // Shows an error that left a script run: the run has ended, the program goes on.
  void ReportScriptError(const std::exception& error);

  // End handler (the script asked for scene 0): release the director, close.
  void End();
  // Release handler (the script executed `stop`): free the director.
  void ReleaseDirector();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void KeyUp(int key, int shift);
  // Runs `action` as soon as no script routine is running: freeing the
  // director while a run (or the object that started it) is still on the
  // call stack would leave them working on freed memory.
  void WhenIdle(std::function<void()> action);

  TKtView* view_ = nullptr;
  std::unique_ptr<TKtDirector> director_;
  bool numLock_ = false;
};
