#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// A keyboard shortcut as the stores keep it: a key equivalent (the
// character of the key, as in a menu item) and modifier flags with the
// platform's values. Every reader and writer of the start-timer shortcut
// goes through `ShortcutCodec`.
struct KeyboardShortcut
{
    // Modifier flag values (device-independent bits).
    static constexpr quint64 capsLockModifier = 1ull << 16;
    static constexpr quint64 shiftModifier = 1ull << 17;
    static constexpr quint64 controlModifier = 1ull << 18;
    static constexpr quint64 optionModifier = 1ull << 19;
    static constexpr quint64 commandModifier = 1ull << 20;
    static constexpr quint64 numericPadModifier = 1ull << 21;
    static constexpr quint64 helpModifier = 1ull << 22;
    static constexpr quint64 functionModifier = 1ull << 23;
    static constexpr quint64 deviceIndependentModifierMask = 0xFFFF0000ull;

    QString keyEquivalent;     // e.g. "t"; never empty in a valid shortcut
    quint64 modifierFlags = 0;  // within deviceIndependentModifierMask
    std::optional<qint64> keyCode;  // the hardware key code, when the recorder gave one

    // The same shortcut with Shift added.
    KeyboardShortcut withShift() const
    {
        KeyboardShortcut copy = *this;
        copy.modifierFlags |= shiftModifier;
        return copy;
    }
    friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;
};

namespace ShortcutCodec {

// The stored form: a dictionary {"keyEquivalent": string, "modifierFlags":
// integer, "keyCode": integer (optional)}.
QVariant encode(const KeyboardShortcut& shortcut);
// Nothing for anything that is not a valid stored shortcut (wrong types, an
// empty or over-long key equivalent, flags outside the modifier mask, a
// negative key code).
std::optional<KeyboardShortcut> decode(const QVariant& stored);

}  // namespace ShortcutCodec
