/*
 * Builds one script engine, runs its image and handles its stop. The constructor fills a shared
 * record with the processor, stack and view before it creates the object manager from that record.
 * Start loads the image, which fills both entry points, and then runs the main entry. When the
 * processor stops, HandleStop runs the stop entry and then raises OnStopEvent.
 */
#include "kten/director/ktdirector.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <sstream>

#include "kten/script/ktimage.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"

// stack_ is declared before processor_, so it already exists when the processor is bound to it
// here.
TKtDirector::TKtDirector(TKtView* view)
    : stack_(TKtStack::kInitialSize, TKtStack::kMaxSize, TKtStack::kGrowBy), processor_(stack_) {
  record_.processor = &processor_;
  record_.stack = &stack_;
  record_.view = view;
  // The record must be complete before this point, because the object manager is built from it.
  objects_ = std::make_unique<TKtObjectManager>(record_);
  objects_->BindProcessorEvents();
  processor_.OnStop = [this](TKtProcessor&) { HandleStop(); };
}

TKtDirector::~TKtDirector() {
  // The objects go first, while the processor and the stack they use still exist.
  objects_.reset();
}

// This runs inside the processor run that executed `stop`, so the stop routine runs nested in that
// run.
void TKtDirector::HandleStop() {
  processor_.Run(stopEntry_);
  if (OnStopEvent) OnStopEvent();
}

void TKtDirector::LoadImage(std::istream& image, const std::string& name) {
  ktimage::Entries entries = ktimage::LoadImage(image, processor_, name);
  mainEntry_ = entries.mainEntry;
  stopEntry_ = entries.stopEntry;
}

// A media directory that does not exist is skipped silently; only a failed change raises an error.
void TKtDirector::Start(const std::string& mediaDirectory, const ContentImageSource& contentImage) {
  if (!mediaDirectory.empty()) {
    QString dir = mw::FromCp1252(mediaDirectory);
    if (QDir(dir).exists() && !QDir::setCurrent(dir))
      throw EMwException("Cannot change to the media directory \"" + mediaDirectory + "\"");
  }
  std::unique_ptr<std::istream> image;
  std::string name = "bytecode.bin";
  // Both an empty callback and a callback that answers null fall back to the built-in image, and
  // the name used in errors changes with it.
  if (contentImage) image = contentImage();
  if (!image) {
    image = OpenBuiltInImage();
    name = "bytecode_bin";
  }
  LoadImage(*image, name);
  // The stream is freed before the main routine runs, which may run for a long time.
  image.reset();
  processor_.Run(mainEntry_);
}

// The whole resource is copied into memory, so the stream does not depend on the file staying
// open.
std::unique_ptr<std::istream> OpenBuiltInImage() {
  QFile file(QStringLiteral(":/bytecode_bin"));
  if (!file.open(QIODevice::ReadOnly))
    throw EMwException("Resource bytecode_bin not found: the program has no built-in script image");
  QByteArray bytes = file.readAll();
  return std::make_unique<std::istringstream>(std::string(bytes.constData(), size_t(bytes.size())));
}
