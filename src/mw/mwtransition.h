#pragma once
// The transition effect: takes the picture a control shows before a change
// and, after the change, reveals the new picture over it. With a duration the
// new picture replaces the old one in scattered square pieces (a fuse); with
// duration 0 the change is a plain swap (the control's own flicker-free
// repaint).
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace mw {

class TMwTransition {
public:
  // Side of the square pieces in pixels.
  static constexpr int kPieceSize = 8;

  explicit TMwTransition(int durationMs = 0) : duration_(durationMs) {}
  ~TMwTransition();
  TMwTransition(const TMwTransition&) = delete;
  TMwTransition& operator=(const TMwTransition&) = delete;

  int Duration() const { return duration_; }
  void SetDuration(int durationMs) { duration_ = durationMs < 0 ? 0 : durationMs; }

  // Takes the picture the control shows now; nothing when it is not visible.
  void Prepare(QWidget* control);
  bool Prepared() const { return !picture_.isNull() && control_; }
  // Reveals the control's current picture over the captured one, blocking
  // for the duration (without running other events), then forgets the
  // capture. Nothing happens without a capture.
  void Execute();

  // The order in which the pieces of a picture of `count` pieces are
  // revealed: a permutation of 0 .. count-1, the same for the same seed.
  static std::vector<int32_t> FuseOrder(int32_t count, uint32_t seed);

private:
  int duration_;
  QPointer<QWidget> control_;
  QImage picture_;
};

}  // namespace mw
