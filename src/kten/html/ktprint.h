#pragma once
// Printing of the documents that HTML views and memos show. The system's print
// dialog (through the program's dialog service, so headless runs log and
// answer it) chooses the printer; when the environment variable KTEN_PRINT_TO
// names a file, the document goes to that PDF file without a dialog.
#include <string>

class QTextDocument;
class QWidget;

// Prints the document under the title (Windows-1252). A cancelled dialog
// prints nothing. Raises EMwException naming the title (and the file) when
// there is no printer or the output cannot be written.
void KtPrintDocument(const QTextDocument& document, const std::string& title, QWidget* parent);

inline constexpr const char kKtPrintToVariable[] = "KTEN_PRINT_TO";
