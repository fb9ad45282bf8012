#pragma once
// The director owns the script engine of one run of a course: the value stack,
// the processor and the object manager. It loads the compiled script image,
// runs its main routine and, when the script executes `stop`, its stop
// routine. Everything later is driven by events that run handler routines.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>

#include "kten/core/ktobjmgr.h"
#include "kten/script/ktprocessor.h"
#include "kten/script/ktstack.h"

class TKtView;

class TKtDirector {
public:
  // Finds the content item "bytecode.bin"; answers null when the content has none.
  using ContentImageSource = std::function<std::unique_ptr<std::istream>()>;

  // Creates the stack, the processor with its events bound and the object
  // manager, which reaches the stage through `view` (null without a stage).
  explicit TKtDirector(TKtView* view);
  // Frees the object manager first (destroying every live object), then the
  // processor, then the stack.
  ~TKtDirector();
  TKtDirector(const TKtDirector&) = delete;
  TKtDirector& operator=(const TKtDirector&) = delete;

  // Changes to the media directory when it exists (empty: no change), loads the
  // image (the content's "bytecode.bin" when `contentImage` yields one, else
  // the program's built-in resource ":/bytecode_bin") and runs MainEntry.
  void Start(const std::string& mediaDirectory, const ContentImageSource& contentImage);
  // Reads the five header words and hands the rest to the processor; `name`
  // names the image in errors.
  void LoadImage(std::istream& image, const std::string& name);

  // Raised after the stop routine has run (script `stop`). It runs inside the
  // script run that executed `stop`: whoever frees the director in response
  // must defer that until the run has unwound (see Idle).
  std::function<void()> OnStopEvent;

  // True while no script routine is running: the director may be freed.
  bool Idle() const { return processor_.Depth() == 0; }

  TKtProcessor& Processor() { return processor_; }
  TKtStack& Stack() { return stack_; }
  TKtObjectManager& Objects() { return *objects_; }
  TKtView* View() { return record_.view; }
  int32_t MainEntry() const { return mainEntry_; }
  int32_t StopEntry() const { return stopEntry_; }

private:
  void HandleStop();

  TKtStack stack_;
  TKtProcessor processor_;
  TKtManagerRecord record_;
  std::unique_ptr<TKtObjectManager> objects_;
  int32_t mainEntry_ = 0;
  int32_t stopEntry_ = 0;
};

// Opens the program's built-in script image; raises an error naming the
// resource when the program has none.
std::unique_ptr<std::istream> OpenBuiltInImage();
