#pragma once
// Scene transitions: takes the picture on screen before a change and reveals
// the picture after it, either as a fuse (the new picture replaces the old in
// scattered pieces over the given time) or as an immediate, flicker-free cut.
//
//   TMwTransition t;
//   t.SetDuration(500);                  // 0: cut
//   t.Prepare(stage, stage->rect());     // before anything changes
//   stage->BeginUpdate(); ...change the scene...; stage->EndUpdate();
//   t.Execute();                         // returns when the new picture is shown
//
// Between Prepare and Execute the old picture stays frozen on screen, so the
// change itself (widgets created and destroyed, the stage composed) is never
// seen. Execute processes events while the fuse runs; its timing follows the
// clock, not the display, so headless runs end in the same time.
#include <QImage>
#include <QRect>
#include <functional>
#include <memory>

class QWidget;

namespace mw {

class TMwTransition {
public:
  TMwTransition();
  ~TMwTransition();
  TMwTransition(const TMwTransition&) = delete;
  TMwTransition& operator=(const TMwTransition&) = delete;

  // Fuse time in milliseconds; 0 or less gives a cut. Initially 500.
  int Duration() const { return duration_; }
  void SetDuration(int ms) { duration_ = ms; }

  // Takes the picture on screen within rect (control coordinates) and keeps
  // showing it. Nothing happens when the control is not visible. A transition
  // still running or prepared before ends at once.
  void Prepare(QWidget* control, const QRect& rect);
  bool Prepared() const { return prepared_ != nullptr; }
  // Reveals the picture now under the frozen one. Without a prepared picture it
  // does nothing (the control shows its changes itself).
  void Execute();
  // Drops a prepared picture without playing it.
  void Cancel();

  // Called after each step with the picture on screen and the time fraction
  // (1 at the end); for diagnostics and tests.
  std::function<void(const QImage& shown, double progress)> OnStep;

  // Edge of the square pieces of the fuse, in pixels.
  static constexpr int kPieceSize = 4;
  // Milliseconds between fuse steps.
  static constexpr int kStepInterval = 10;

  struct TRun;

private:
  void Finish(const std::shared_ptr<TRun>& run);

  int duration_ = 500;
  std::shared_ptr<TRun> prepared_;
  std::weak_ptr<TRun> running_;
};

}  // namespace mw
