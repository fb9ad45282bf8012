/*
 * Routes every message box through the one DialogService. A set answerer replaces the dialog, a
 * QApplication shows a real QMessageBox, and otherwise the text goes to stderr. The logger sees
 * each request with its answer, however it was found. The internal-error stop reports its text to
 * an optional handler, to stderr and as an error box, and then ends the process.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "mw/mwstr.h"

namespace platform {

DialogService& DialogService::Instance() {
  static DialogService service;
  return service;
}

int DialogService::Run(const DialogRequest& request, const std::function<int()>& interactive) {
  int answer;
  if (answerer_) {
    answer = answerer_(request);
  } else if (interactive && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    answer = interactive();
  } else {
    std::fprintf(stderr, "%s%s%s\n", request.caption.c_str(), request.caption.empty() ? "" : ": ",
                 request.text.c_str());
    // Without a GUI the first button (index 0) is taken, or -1 when the request has no buttons.
    answer = request.buttons.empty() ? -1 : 0;
  }
  if (logger_) logger_(request, answer);
  return answer;
}

int MessageBox(const std::string& text, const std::string& caption, DialogIcon icon,
               std::vector<std::string> buttons) {
  DialogRequest request{"message", caption, text, icon, std::move(buttons)};
  // The lambda holds request by reference; Run calls it before MessageBox returns, so the
  // reference stays valid.
  return DialogService::Instance().Run(request, [&request]() {
    QMessageBox box;
    switch (request.icon) {
      case DialogIcon::Error: box.setIcon(QMessageBox::Critical); break;
      case DialogIcon::Warning: box.setIcon(QMessageBox::Warning); break;
      case DialogIcon::Information: box.setIcon(QMessageBox::Information); break;
      case DialogIcon::Confirmation: box.setIcon(QMessageBox::Question); break;
      case DialogIcon::None: break;
    }
    QString title = mw::FromCp1252(request.caption);
    box.setWindowTitle(title.isEmpty() ? QApplication::applicationName() : title);
    box.setText(mw::FromCp1252(request.text));
    std::vector<QAbstractButton*> pushed;
    for (const auto& caption : request.buttons)
      pushed.push_back(box.addButton(mw::FromCp1252(caption), QMessageBox::AcceptRole));
    box.exec();
    for (size_t i = 0; i < pushed.size(); ++i)
      if (box.clickedButton() == pushed[i]) return static_cast<int>(i);
    return -1;
  });
}

void ShowError(const std::string& text) { MessageBox(text, "Error", DialogIcon::Error); }

void ShowMessage(const std::string& text) { MessageBox(text); }

bool AskYesNo(const std::string& text, const std::string& caption) {
  // "Yes" is index 0, so a headless run without an answerer, which takes index 0, also answers
  // true.
  return MessageBox(text, caption.empty() ? "Confirm" : caption, DialogIcon::Confirmation, {"Yes", "No"}) == 0;
}

namespace {
InternalErrorHandler& ErrorHandler() {
  static InternalErrorHandler handler;
  return handler;
}
}  // namespace

void SetInternalErrorHandler(InternalErrorHandler handler) { ErrorHandler() = std::move(handler); }

void InternalError(const std::string& detail) {
  std::string text = "INTERNAL ERROR";
  if (!detail.empty()) text += " (" + detail + ")";
  // A handler that throws leaves before the box and the exit; one that returns falls through to
  // both.
  if (ErrorHandler()) ErrorHandler()(text);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  MessageBox(text, "Error", DialogIcon::Error);
  // _Exit ends the process at once, without destructors or atexit handlers.
  std::_Exit(kInternalErrorExitCode);
}

}  // namespace platform
