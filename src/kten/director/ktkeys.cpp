/*
 * Maps Qt key codes to Windows virtual key codes, and Qt modifiers and mouse buttons to
 * shift-state bits. It also maps key names back to Qt keys. One name table serves both directions:
 * VirtualKey looks up by Qt key and KeyFromName looks up by name. In both lookups the first
 * matching row wins. Number, keypad and punctuation keys are handled by explicit ranges and
 * switches around that table.
 */
#include "kten/director/ktkeys.h"

#include <QKeyEvent>
#include <cstring>
#include <strings.h>

namespace ktkeys {

namespace {

// Several rows may share one key, such as "Ctrl" and "Control", so that KeyFromName accepts every
// alias.
struct KeyName {
  const char* name;
  int qtKey;
  int vk;
};

// Keys with a name, their Qt key and their virtual key code.
const KeyName kKeys[] = {
    {"Backspace", Qt::Key_Backspace, 8}, {"Tab", Qt::Key_Tab, 9},           {"Backtab", Qt::Key_Backtab, 9},
    {"Clear", Qt::Key_Clear, 12},        {"Enter", Qt::Key_Return, 13},     {"Return", Qt::Key_Return, 13},
    {"KeypadEnter", Qt::Key_Enter, 13},  {"Shift", Qt::Key_Shift, 16},      {"Control", Qt::Key_Control, 17},
    {"Ctrl", Qt::Key_Control, 17},       {"Alt", Qt::Key_Alt, 18},          {"Pause", Qt::Key_Pause, 19},
    {"CapsLock", Qt::Key_CapsLock, 20},  {"Escape", Qt::Key_Escape, 27},    {"Esc", Qt::Key_Escape, 27},
    {"Space", Qt::Key_Space, 32},        {"PageUp", Qt::Key_PageUp, 33},    {"PageDown", Qt::Key_PageDown, 34},
    {"End", Qt::Key_End, 35},            {"Home", Qt::Key_Home, 36},        {"Left", Qt::Key_Left, 37},
    {"Up", Qt::Key_Up, 38},              {"Right", Qt::Key_Right, 39},      {"Down", Qt::Key_Down, 40},
    {"Print", Qt::Key_Print, 44},        {"Insert", Qt::Key_Insert, 45},    {"Delete", Qt::Key_Delete, 46},
    {"Help", Qt::Key_Help, 47},          {"NumLock", Qt::Key_NumLock, 144}, {"ScrollLock", Qt::Key_ScrollLock, 145},
    {"Menu", Qt::Key_Menu, 93},
};

}  // namespace

// The checks run in order: F-keys, letters, digits, keypad operators, the name table, then
// punctuation. For example, Key_F8 gives 112 + 7 = 119 (kVkF8), Key_C gives 67, and Key_5 with the
// keypad flag gives 96 + 5 = 101.
int VirtualKey(int qtKey, Qt::KeyboardModifiers modifiers) {
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
    if (modifiers & Qt::KeypadModifier) return 96 + (qtKey - Qt::Key_0);
    return '0' + (qtKey - Qt::Key_0);
  }
  // These cases must come before the punctuation switch. Otherwise keypad minus would give 189
  // instead of 109.
  if (modifiers & Qt::KeypadModifier) {
    switch (qtKey) {
      case Qt::Key_Asterisk: return 106;
      case Qt::Key_Plus: return 107;
      case Qt::Key_Minus: return 109;
      case Qt::Key_Period: return 110;
      case Qt::Key_Slash: return 111;
      default: break;
    }
  }
  // Backtab shares 9 with Tab, and Return and Enter both give 13.
  for (const KeyName& k : kKeys)
    if (k.qtKey == qtKey) return k.vk;
  // The shifted and unshifted characters of one physical key share a code. For example, both
  // Semicolon and Colon give 186.
  switch (qtKey) {
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    case Qt::Key_Plus: case Qt::Key_Equal: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    default: return 0;
  }
}

int VirtualKey(const QKeyEvent& event) { return VirtualKey(event.key(), event.modifiers()); }

// Each modifier and button sets its own bit. For example, Shift plus Ctrl with the left button
// held gives 1 | 4 | 8 = 13.
int ShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  int state = 0;
  if (modifiers & Qt::ShiftModifier) state |= 1;
  if (modifiers & Qt::AltModifier) state |= 2;
  if (modifiers & Qt::ControlModifier) state |= 4;
  if (buttons & Qt::LeftButton) state |= 8;
  if (buttons & Qt::RightButton) state |= 16;
  if (buttons & Qt::MiddleButton) state |= 32;
  return state & 0x7F;
}

// The name table is tried first and is case-insensitive, so "esc" gives Key_Escape. Next, "F"
// followed by one or two digits gives an F-key: "F8" gives Key_F1 + 7, while "F0", "F25" and "Fx"
// give 0. A single letter or digit maps directly. "F" on its own has length 1, so it skips the
// F-key branch and becomes Key_F.
int KeyFromName(const char* name) {
  for (const KeyName& k : kKeys)
    if (strcasecmp(k.name, name) == 0) return k.qtKey;
  size_t len = std::strlen(name);
  if ((name[0] == 'F' || name[0] == 'f') && len >= 2 && len <= 3) {
    int n = 0;
    for (size_t i = 1; i < len; ++i) {
      if (name[i] < '0' || name[i] > '9') return 0;
      n = n * 10 + (name[i] - '0');
    }
    if (n >= 1 && n <= 24) return Qt::Key_F1 + (n - 1);
    return 0;
  }
  if (len == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') return Qt::Key_A + (c - 'a');
    if (c >= 'A' && c <= 'Z') return Qt::Key_A + (c - 'A');
    if (c >= '0' && c <= '9') return Qt::Key_0 + (c - '0');
  }
  return 0;
}

}  // namespace ktkeys
