#pragma once
// Windows virtual key codes and shift states for Qt key and mouse input: the
// script's key handlers receive these numbers.
#include <Qt>

class QKeyEvent;

namespace ktkeys {

inline constexpr int kVkF1 = 112;
inline constexpr int kVkF8 = 119;
inline constexpr int kVkF12 = 123;
inline constexpr int kVkNumLock = 144;

// The virtual key code of a Qt key (0 when it has none).
int VirtualKey(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
int VirtualKey(const QKeyEvent& event);
// Shift state: bit 0 Shift, bit 1 Alt, bit 2 Ctrl, bit 3 left, bit 4 right,
// bit 5 middle mouse button.
int ShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);

// The Qt key of a key name as the automation's `key` line gives it: "Enter",
// "Tab", "F8", "NumLock", "A", "Space", "Left", ... (letters compared without
// regard to case); 0 when unknown.
int KeyFromName(const char* name);

}  // namespace ktkeys
