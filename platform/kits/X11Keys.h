#pragma once

// Translation of shortcuts into X11 terms, without needing a display:
// key equivalents (a character, or one of the platform's function-key
// characters in U+F700..U+F72D) to keysyms, and modifier flags to the core
// protocol's modifier mask.

#include "HalvikLegacy/StartTaskShortcut.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace X11Keys {

// Core modifier bits.
constexpr std::uint16_t shiftMask = 1;
constexpr std::uint16_t lockMask = 2;
constexpr std::uint16_t controlMask = 4;
constexpr std::uint16_t mod1Mask = 8;   // Alt: the Option key
constexpr std::uint16_t mod2Mask = 16;  // Num Lock on common layouts
constexpr std::uint16_t mod4Mask = 64;  // Super: the Command key

// The keysym of a key equivalent (letters as their lower-case keysym), or
// nothing for an empty, multi-character or unknown one.
std::optional<std::uint32_t> keysymForKeyEquivalent(const QString& keyEquivalent);

// Shift, Control, Option and Command as core modifier bits (an upper-case
// letter adds Shift); other flags are dropped.
std::uint16_t modifierMask(const KeyboardShortcut& shortcut);

// Whether grabbing the shortcut globally would take a key away from typing
// everywhere: any key but F1..F35 with no modifier other than Shift.
bool wouldStealTyping(const KeyboardShortcut& shortcut);

}  // namespace X11Keys
