#include "HalvikLegacy/StartTaskShortcut.h"

#include "foundation/PropertyList.h"

#include <QVariantMap>

namespace ShortcutCodec {

namespace {
const QString kKeyEquivalent = QStringLiteral("keyEquivalent");
const QString kModifierFlags = QStringLiteral("modifierFlags");
const QString kKeyCode = QStringLiteral("keyCode");
constexpr qsizetype kMaximumKeyEquivalentLength = 16;
}  // namespace

QVariant encode(const KeyboardShortcut& shortcut)
{
    QVariantMap stored;
    stored.insert(kKeyEquivalent, shortcut.keyEquivalent);
    stored.insert(kModifierFlags, qint64(shortcut.modifierFlags & KeyboardShortcut::deviceIndependentModifierMask));
    if (shortcut.keyCode) stored.insert(kKeyCode, *shortcut.keyCode);
    return QVariant(stored);
}

std::optional<KeyboardShortcut> decode(const QVariant& stored)
{
    const QVariant value = PropertyList::normalized(stored);
    if (PropertyList::typeOf(value) != PropertyList::Type::Dictionary) return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant key = map.value(kKeyEquivalent);
    const QVariant flags = map.value(kModifierFlags);
    if (PropertyList::typeOf(key) != PropertyList::Type::String || PropertyList::typeOf(flags) != PropertyList::Type::Integer)
        return std::nullopt;
    KeyboardShortcut shortcut;
    shortcut.keyEquivalent = key.toString();
    if (shortcut.keyEquivalent.isEmpty() || shortcut.keyEquivalent.size() > kMaximumKeyEquivalentLength) return std::nullopt;
    const qint64 rawFlags = flags.toLongLong();
    if (rawFlags < 0 || (quint64(rawFlags) & ~KeyboardShortcut::deviceIndependentModifierMask) != 0) return std::nullopt;
    shortcut.modifierFlags = quint64(rawFlags);
    if (map.contains(kKeyCode)) {
        const QVariant code = map.value(kKeyCode);
        if (PropertyList::typeOf(code) != PropertyList::Type::Integer || code.toLongLong() < 0) return std::nullopt;
        shortcut.keyCode = code.toLongLong();
    }
    return shortcut;
}

}  // namespace ShortcutCodec
