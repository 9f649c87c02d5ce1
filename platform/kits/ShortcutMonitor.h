#pragma once

// Registers global shortcuts with actions, over one GlobalKeyGrabber.
//
// A shortcut is identified by its key equivalent (letters compared without
// case; an upper-case letter counts as the letter with Shift) and its Shift,
// Control, Option and Command flags; the key code and the other flags do not
// count. One combination has at most one action:
// registering a combination that is already registered is refused, so a
// key press never runs two actions. A key without a modifier other than
// Shift (F1..F35 excepted) is refused too: taken globally, it could no
// longer be typed anywhere.
//
// Main thread only. Actions run on the main thread, when the grabber
// reports the press.

#include "kits/GlobalKeyGrabber.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>

class ShortcutMonitor {
public:
    using Action = std::function<void()>;

    // The process-wide monitor over `makeDefaultKeyGrabber()`, made on first
    // use (Kits::resetForTesting drops it).
    static ShortcutMonitor& sharedMonitor();
    // Tests: makes the process-wide monitor anew over `grabber` (call it
    // after Kits::resetForTesting, before the shared binder is first used;
    // Kits::resetForTesting drops it again).
    static ShortcutMonitor& resetSharedMonitorForTesting(std::unique_ptr<GlobalKeyGrabber> grabber);

    explicit ShortcutMonitor(std::unique_ptr<GlobalKeyGrabber> grabber);
    ~ShortcutMonitor();
    ShortcutMonitor(const ShortcutMonitor&) = delete;
    ShortcutMonitor& operator=(const ShortcutMonitor&) = delete;

    // Answers whether the shortcut is now registered and grabbed. A refused
    // grab leaves nothing registered.
    bool registerShortcut(const KeyboardShortcut& shortcut, Action action);
    void unregisterShortcut(const KeyboardShortcut& shortcut);
    void unregisterAllShortcuts();
    bool isShortcutRegistered(const KeyboardShortcut& shortcut) const;
    int registeredCount() const { return int(registrations_.size()); }

    GlobalKeyGrabber& grabber() { return *grabber_; }

    // The identity used for comparing shortcuts (see above).
    static KeyboardShortcut normalized(const KeyboardShortcut& shortcut);
    static bool sameCombination(const KeyboardShortcut& a, const KeyboardShortcut& b);

private:
    struct Registration {
        KeyboardShortcut shortcut;
        std::shared_ptr<Action> action;
    };
    std::optional<int> findRegistration(const KeyboardShortcut& shortcut) const;
    void activate(int grabId);

    std::unique_ptr<GlobalKeyGrabber> grabber_;
    std::map<int, Registration> registrations_;
    int nextId_ = 1;
};
