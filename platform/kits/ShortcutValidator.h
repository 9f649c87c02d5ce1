#pragma once

// Decides whether a recorded shortcut may be used as a global shortcut.
// A shortcut recorder asks `validateShortcut`; subclasses change single
// answers (the menu question, say) by overriding.
//
// The rules, in order:
//   1. `isShortcutValid`: a key equivalent the system can grab, and a
//      modifier that keeps typing free: Command or Control, or Option when
//      `allowAnyShortcutWithOptionModifier` is on; the function keys F1..F35
//      need none.
//   2. `isShortcutAlreadyTakenBySystem`: the desktop's own shortcuts (none
//      known here unless a provider is set).
//   3. `isShortcutAlreadyTakenInMenu`: the key equivalents of the
//      application's menu items, from the menu provider.

#include "HalvikLegacy/StartTaskShortcut.h"

#include <QString>

#include <functional>
#include <vector>

class ShortcutValidator {
public:
    using ShortcutsProvider = std::function<std::vector<KeyboardShortcut>()>;

    ShortcutValidator() = default;
    virtual ~ShortcutValidator() = default;

    bool allowAnyShortcutWithOptionModifier() const { return allowAnyShortcutWithOptionModifier_; }
    void setAllowAnyShortcutWithOptionModifier(bool allow) { allowAnyShortcutWithOptionModifier_ = allow; }

    // Where the menu items' and the desktop's shortcuts come from.
    void setMenuShortcutsProvider(ShortcutsProvider provider) { menuShortcuts_ = std::move(provider); }
    void setSystemShortcutsProvider(ShortcutsProvider provider) { systemShortcuts_ = std::move(provider); }

    virtual bool isShortcutValid(const KeyboardShortcut& shortcut) const;
    // Each answers true when taken, with a user-visible explanation when
    // `explanation` is given.
    virtual bool isShortcutAlreadyTakenBySystem(const KeyboardShortcut& shortcut, QString* explanation) const;
    virtual bool isShortcutAlreadyTakenInMenu(const KeyboardShortcut& shortcut, QString* explanation) const;

    // All three rules: true when the shortcut may be used; otherwise false,
    // with the reason in `explanation` (empty when the rule gave none).
    bool validateShortcut(const KeyboardShortcut& shortcut, QString* explanation = nullptr) const;

private:
    bool allowAnyShortcutWithOptionModifier_ = false;
    ShortcutsProvider menuShortcuts_;
    ShortcutsProvider systemShortcuts_;
};
