#pragma once
// The program's one dialog service. Every modal box (message boxes, choice and
// wait boxes, picture dialogs, the internal-error stop) goes through here, so
// that a headless run can log each one and answer it without a person.
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class DialogIcon { None, Error, Warning, Information, Confirmation };

struct DialogRequest {
  std::string kind;                  // "message", "choice", "wait", "picture", ...
  std::string caption;               // Windows-1252
  std::string text;                  // Windows-1252
  DialogIcon icon = DialogIcon::None;
  std::vector<std::string> buttons;  // captions, Windows-1252, in display order
};

class DialogService {
public:
  // Answers a request with the index of the chosen button (or -1 when closed).
  using Answerer = std::function<int(const DialogRequest&)>;
  using Logger = std::function<void(const DialogRequest&, int answer)>;

  static DialogService& Instance();

  // While an answerer is set, no dialog is shown: the answerer decides.
  void SetAnswerer(Answerer answerer) { answerer_ = std::move(answerer); }
  const Answerer& GetAnswerer() const { return answerer_; }
  void SetLogger(Logger logger) { logger_ = std::move(logger); }

  // Runs a dialog: the answerer when one is set, else `interactive` (which
  // shows the real dialog and returns the button index). Without either and
  // without a GUI the first button is taken. Every run is logged.
  int Run(const DialogRequest& request, const std::function<int()>& interactive);

private:
  Answerer answerer_;
  Logger logger_;
};

// A standard message box; returns the index of the pressed button.
int MessageBox(const std::string& text, const std::string& caption = "",
               DialogIcon icon = DialogIcon::None,
               std::vector<std::string> buttons = {"OK"});

// Error, warning and information boxes with an OK button.
void ShowError(const std::string& text);
void ShowMessage(const std::string& text);
// Yes/No confirmation: true for Yes.
bool AskYesNo(const std::string& text, const std::string& caption = "");

// The internal-error stop: an error box "INTERNAL ERROR" (followed by
// " (" + detail + ")" when a detail is given), then the process ends at once
// with exit code 4.
[[noreturn]] void InternalError(const std::string& detail = "");

inline constexpr int kInternalErrorExitCode = 4;

// Tests and fuzz targets replace the process end of the internal-error stop
// with a handler that throws; a handler that returns still ends the process.
using InternalErrorHandler = std::function<void(const std::string& text)>;
void SetInternalErrorHandler(InternalErrorHandler handler);

}  // namespace platform
