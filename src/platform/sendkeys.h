#pragma once
// The keystroke sender: types keys into whatever widget of this program has
// the focus, through Qt's own key events.
//
// Syntax: an ordinary character is that key; "+" holds Shift, "^" Ctrl and
// "%" Alt for the next key or for a group in "(" and ")"; "~" is Enter;
// "{NAME}" or "{NAME COUNT}" presses a named key (or a one-character name's
// character) COUNT times, "{{}" and "{}}" are the braces themselves.
#include <optional>
#include <string>
#include <vector>

#include <Qt>

namespace platform {

struct KeyStroke {
  int key = 0;                                  // Qt::Key
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  std::string text;                             // Windows-1252 text the key types, empty for named keys
};

struct KeySequence {
  std::vector<KeyStroke> strokes;
  struct Error {
    size_t before;      // shown before strokes[before] is sent
    std::string text;   // "Invalid Key Name", "Invalid KeyName" or "No Close"
  };
  std::vector<Error> errors;
  bool stopped = false;             // a "{" without "}": nothing after it is sent
};

// The Qt key for a key name such as TAB or F12 (compared in upper case).
std::optional<int> NamedKey(const std::string& name);

// Parses a SendKeys text into key strokes.
KeySequence ParseSendKeys(const std::string& text);

// Sends the text's keys to the focus widget. Problems are shown in message
// boxes captioned "SendKeys". With `wait`, the events each key produces are
// processed before the next. False for an empty text and when a "{" had no
// "}"; true otherwise.
bool SendKeys(const std::string& text, bool wait);

}  // namespace platform
