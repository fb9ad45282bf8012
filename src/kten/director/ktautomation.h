#pragma once
// Headless automation for testing courses: a script of input events played
// into the running program through Qt's event delivery, a log of every dialog
// and automatic answers to modal dialogs.
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

class QWidget;
class QWindow;
class QTimer;

namespace ktauto {

enum class StepKind { Wait, Click, Press, Release, Move, Drag, Key, Type, Answer, Snapshot, Quit };

struct Step {
  StepKind kind;
  std::vector<int> numbers;  // milliseconds or coordinates
  std::string text;          // key name, text to type (UTF-8), button caption or file name
  int line = 0;
};

// Parses an events file's text. Blank lines and lines starting with "#" are
// skipped. Raises EMwException naming `fileName`, the line and the problem.
std::vector<Step> ParseEvents(const std::string& text, const std::string& fileName);
std::vector<Step> LoadEvents(const std::string& fileName);

// One line of the dialog log: a JSON object with kind, caption, text (all
// converted from Windows-1252 to UTF-8), buttons and answer (the caption of
// the chosen button, null when the dialog was closed without one).
std::string DialogLogLine(const platform::DialogRequest& request, int answer);

// Index of the button whose caption matches `caption` (case and "&" ignored), or -1.
int FindButton(const std::vector<std::string>& buttons, const std::string& caption);

// Plays the steps one after the other, each when the event loop (or a nested
// loop of a modal dialog) runs. Mouse coordinates are stage coordinates.
class TKtEventPlayer : public QObject {
  Q_OBJECT
public:
  // `stage` finds the widget whose coordinates the steps use (the stage
  // window), or null while there is none; `quit` ends the program normally.
  TKtEventPlayer(std::vector<Step> steps, std::function<QWidget*()> stage, std::function<void()> quit);

  void Start();
  bool Finished() const { return next_ >= steps_.size(); }

  // Captions that `answer` steps have queued for the next dialogs.
  std::deque<std::string>& PendingAnswers() { return pendingAnswers_; }
  // With automatic answers the dialog service answers (and consumes the
  // pending answers) itself; otherwise the player presses the button of the
  // real dialog once it is up.
  void SetAutoAnswers(bool on) { autoAnswers_ = on; }
  // The answerer for the dialog service: the next pending caption when the
  // dialog has such a button, else the first button.
  int Answer(const platform::DialogRequest& request);

private:
  void RunNext();
  void Perform(const Step& step);
  void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button);
  void Key(int qtKey, const QString& text);
  void PressPendingAnswer();

  std::vector<Step> steps_;
  size_t next_ = 0;
  std::function<QWidget*()> stage_;
  std::function<void()> quit_;
  std::deque<std::string> pendingAnswers_;
  bool autoAnswers_ = false;
  QPointer<QWindow> grabbedWindow_;
  QElapsedTimer clock_;
  Qt::MouseButtons buttons_ = Qt::NoButton;
  QTimer* answerPoll_ = nullptr;
};

}  // namespace ktauto
