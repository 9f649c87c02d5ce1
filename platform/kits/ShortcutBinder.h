#pragma once

// Binds the shortcut stored under a user-defaults key to an action, and
// keeps the binding current: when the stored value changes (from this
// process or another), the old shortcut is unregistered and the new one
// registered with the same action. No stored shortcut (or one that the
// value transformer rejects) binds nothing until a valid one is stored.
//
// The value transformer in force when a key is bound (the binding options'
// one, else the stored dictionary read as it is) turns every stored value of
// that key into the shortcut registered for it.
//
// Main thread only; a change reported on another thread is applied on the
// main queue.

#include "kits/ShortcutMonitor.h"
#include "kits/ShortcutValueTransformer.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

struct ShortcutBindingOptions {
    // Null: the stored value is read with `FakeShortcutTransformer`'s rule.
    std::shared_ptr<const ShortcutValueTransformer> valueTransformer;
};

class ShortcutBinder {
public:
    using Action = std::function<void()>;

    // The process-wide binder over `ShortcutMonitor::sharedMonitor()` and the
    // standard user defaults, made on first use (Kits::resetForTesting drops
    // it).
    static ShortcutBinder& sharedBinder();

    // `monitor` null: the shared monitor. `defaults` null: the standard user
    // defaults. Both must outlive the binder.
    explicit ShortcutBinder(ShortcutMonitor* monitor = nullptr, UserDefaults* defaults = nullptr);
    // Unregisters every shortcut this binder registered.
    ~ShortcutBinder();
    ShortcutBinder(const ShortcutBinder&) = delete;
    ShortcutBinder& operator=(const ShortcutBinder&) = delete;

    // The defaults later bindings read (null: the standard user defaults);
    // bindings made before keep theirs.
    void setUserDefaults(UserDefaults* defaults);

    ShortcutBindingOptions bindingOptions() const;
    void setBindingOptions(const ShortcutBindingOptions& options);
    // Shorthand for the options' value transformer.
    void setValueTransformer(std::shared_ptr<const ShortcutValueTransformer> transformer);

    // Binds (or binds anew, replacing the action) the shortcut stored under
    // `defaultsKey`.
    void bindShortcutWithDefaultsKey(const QString& defaultsKey, Action action);
    void breakBindingWithDefaultsKey(const QString& defaultsKey);
    // Registers the stored form of each shortcut (through the transformer's
    // reverse when it has one, else ShortcutCodec's) as the defaults'
    // registered default of its key, used while nothing is stored.
    void registerDefaultShortcuts(const QMap<QString, KeyboardShortcut>& shortcuts);

    bool isBound(const QString& defaultsKey) const;
    // The shortcut registered for a key now, if any.
    std::optional<KeyboardShortcut> registeredShortcut(const QString& defaultsKey) const;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};
