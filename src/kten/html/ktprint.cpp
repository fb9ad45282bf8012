/*
 * Prints a QTextDocument, either straight to the PDF file named by the environment variable or
 * after the print dialog, which runs through the dialog service. Once printing is done, the
 * printer state and, for a file, the file size are checked, and EMwException is raised on failure.
 */
#include "kten/html/ktprint.h"

#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

#include "mw/mwexcept.h"
#include "mw/mwstr.h"
#include "platform/dialogs.h"

void KtPrintDocument(const QTextDocument& document, const std::string& title, QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(mw::FromCp1252(title));
  // A non-empty value skips the dialog entirely.
  const QString target = qEnvironmentVariable(kKtPrintToVariable);
  if (!target.isEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(target);
  } else {
    platform::DialogRequest request;
    request.kind = "print";
    request.caption = "Print";
    request.text = title;
    // Cancel comes first: a run without a person (which takes the first
    // button) never sends a job to whatever printer the machine has.
    request.buttons = {"Cancel", "Print"};
    // The lambda's 1 for an accepted dialog lines up with "Print" at position 1 of the buttons.
    // Any other answer prints nothing.
    int answer = platform::DialogService::Instance().Run(request, [&] {
      QPrintDialog dialog(&printer, parent);
      dialog.setWindowTitle(mw::FromCp1252(title.empty() ? std::string("Print") : title));
      return dialog.exec() == QDialog::Accepted ? 1 : 0;
    });
    if (answer != 1) return;
  }

  const std::string what = "Cannot print \"" + title + "\"";
  const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
  // In PDF mode only a missing file name counts as no printer; otherwise the printer must be
  // valid.
  if (toFile ? printer.outputFileName().isEmpty() : !printer.isValid())
    throw EMwException(what + ": no printer is available.");
  const std::string file = mw::ToCp1252(printer.outputFileName());
  // Removing the old file keeps a stale file from passing the size check below.
  if (toFile) QFile::remove(printer.outputFileName());
  document.print(&printer);
  if (printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
    throw EMwException(what + (toFile ? " to \"" + file + "\"" : std::string()) + ".");
  if (toFile && QFileInfo(printer.outputFileName()).size() <= 0)
    throw EMwException(what + " to \"" + file + "\": the file could not be written.");
}
