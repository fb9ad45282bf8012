#pragma once
// The program's default error box for an exception that ends a script run
// started by an event (window timers, control events, window messages): such
// an exception must not escape into the toolkit's event loop.
#include <exception>
#include <string>

// The text the default error box shows: the exception's message, followed by
// a full stop when its last character sorts above '.' (letters, digits, most
// punctuation; not "." itself, nor "!" or ")").
std::string ScriptErrorText(const std::exception& error);

// Shows the default error box (error icon, OK) through the dialog service.
// Never throws.
void ReportScriptError(const std::exception& error) noexcept;
