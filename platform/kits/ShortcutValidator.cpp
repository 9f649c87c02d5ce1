#include "kits/ShortcutValidator.h"

#include "kits/ShortcutMonitor.h"
#include "kits/X11Keys.h"

#include "foundation/Localization.h"

namespace {

bool isFunctionKey(const KeyboardShortcut& shortcut)
{
    const auto keysym = X11Keys::keysymForKeyEquivalent(shortcut.keyEquivalent);
    return keysym && *keysym >= 0xFFBEu && *keysym <= 0xFFE0u;
}

bool contains(const std::vector<KeyboardShortcut>& list, const KeyboardShortcut& shortcut)
{
    for (const KeyboardShortcut& entry : list) {
        if (ShortcutMonitor::sameCombination(entry, shortcut)) return true;
    }
    return false;
}

}  // namespace

bool ShortcutValidator::isShortcutValid(const KeyboardShortcut& shortcut) const
{
    if (!X11Keys::keysymForKeyEquivalent(shortcut.keyEquivalent)) return false;
    const quint64 flags = shortcut.modifierFlags;
    if (flags & (KeyboardShortcut::commandModifier | KeyboardShortcut::controlModifier)) return true;
    if ((flags & KeyboardShortcut::optionModifier) && allowAnyShortcutWithOptionModifier_) return true;
    return isFunctionKey(shortcut);
}

bool ShortcutValidator::isShortcutAlreadyTakenBySystem(const KeyboardShortcut& shortcut, QString* explanation) const
{
    if (!systemShortcuts_ || !contains(systemShortcuts_(), shortcut)) return false;
    if (explanation)
        *explanation = L("This shortcut cannot be used because it is already used by a system-wide keyboard shortcut.",
                         "Shortcut recorder: explanation when the desktop already uses the shortcut.");
    return true;
}

bool ShortcutValidator::isShortcutAlreadyTakenInMenu(const KeyboardShortcut& shortcut, QString* explanation) const
{
    if (!menuShortcuts_ || !contains(menuShortcuts_(), shortcut)) return false;
    if (explanation)
        *explanation = L("This shortcut cannot be used because it is already used by a menu item.",
                         "Shortcut recorder: explanation when a menu item already uses the shortcut.");
    return true;
}

bool ShortcutValidator::validateShortcut(const KeyboardShortcut& shortcut, QString* explanation) const
{
    if (explanation) explanation->clear();
    if (!isShortcutValid(shortcut)) return false;
    if (isShortcutAlreadyTakenBySystem(shortcut, explanation)) return false;
    if (isShortcutAlreadyTakenInMenu(shortcut, explanation)) return false;
    return true;
}
