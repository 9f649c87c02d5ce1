#include "kits/X11Keys.h"

namespace X11Keys {

namespace {

constexpr char16_t kFirstFunctionKey = 0xF700;  // up arrow
constexpr char16_t kF1 = 0xF704;
constexpr char16_t kF35 = 0xF726;

std::optional<std::uint32_t> functionKeysym(char16_t c)
{
    if (c >= kF1 && c <= kF35) return 0xFFBEu + std::uint32_t(c - kF1);
    switch (c) {
    case 0xF700: return 0xFF52u;  // Up
    case 0xF701: return 0xFF54u;  // Down
    case 0xF702: return 0xFF51u;  // Left
    case 0xF703: return 0xFF53u;  // Right
    case 0xF727: return 0xFF63u;  // Insert
    case 0xF728: return 0xFFFFu;  // Delete (forward)
    case 0xF729: return 0xFF50u;  // Home
    case 0xF72A: return 0xFF58u;  // Begin
    case 0xF72B: return 0xFF57u;  // End
    case 0xF72C: return 0xFF55u;  // Prior (page up)
    case 0xF72D: return 0xFF56u;  // Next (page down)
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::uint32_t> keysymForKeyEquivalent(const QString& keyEquivalent)
{
    if (keyEquivalent.size() != 1) return std::nullopt;
    const char16_t c = keyEquivalent.at(0).toLower().unicode();
    switch (c) {
    case 0x03:  // enter
    case 0x0D: return 0xFF0Du;  // Return
    case 0x09: return 0xFF09u;  // Tab
    case 0x1B: return 0xFF1Bu;  // Escape
    case 0x08:
    case 0x7F: return 0xFF08u;  // BackSpace
    default: break;
    }
    if (c >= kFirstFunctionKey && c <= 0xF8FF) return functionKeysym(c);
    if (c < 0x20 || (c > 0x7E && c < 0xA0)) return std::nullopt;
    if (c <= 0xFF) return std::uint32_t(c);
    if (QChar::isSurrogate(c)) return std::nullopt;
    return 0x01000000u | std::uint32_t(c);
}

std::uint16_t modifierMask(const KeyboardShortcut& shortcut)
{
    std::uint16_t mask = 0;
    const quint64 flags = shortcut.modifierFlags;
    if (flags & KeyboardShortcut::shiftModifier) mask |= shiftMask;
    if (flags & KeyboardShortcut::controlModifier) mask |= controlMask;
    if (flags & KeyboardShortcut::optionModifier) mask |= mod1Mask;
    if (flags & KeyboardShortcut::commandModifier) mask |= mod4Mask;
    if (shortcut.keyEquivalent.size() == 1 && shortcut.keyEquivalent.at(0).isUpper()) mask |= shiftMask;
    return mask;
}

bool wouldStealTyping(const KeyboardShortcut& shortcut)
{
    if ((modifierMask(shortcut) & ~shiftMask) != 0) return false;
    // Function keys F1..F35 are free to take on their own.
    const auto keysym = keysymForKeyEquivalent(shortcut.keyEquivalent);
    return !(keysym && *keysym >= 0xFFBEu && *keysym <= 0xFFE0u);
}

}  // namespace X11Keys
