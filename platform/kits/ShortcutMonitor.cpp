#include "kits/ShortcutMonitor.h"

#include "kits/KitsState.h"
#include "kits/X11Keys.h"

#include "foundation/Log.h"

namespace {

constexpr quint64 kIdentityModifiers = KeyboardShortcut::shiftModifier | KeyboardShortcut::controlModifier |
                                       KeyboardShortcut::optionModifier | KeyboardShortcut::commandModifier;

Log::Logger logger()
{
    return Log::Logger(QStringLiteral("info.kestrova.kits"), QStringLiteral("GlobalShortcuts"));
}

}  // namespace

ShortcutMonitor& ShortcutMonitor::sharedMonitor()
{
    auto& s = Kits::detail::state();
    std::lock_guard lock(s.mutex);
    if (!s.monitor) s.monitor = std::make_unique<ShortcutMonitor>(makeDefaultKeyGrabber());
    return *s.monitor;
}

ShortcutMonitor& ShortcutMonitor::resetSharedMonitorForTesting(std::unique_ptr<GlobalKeyGrabber> grabber)
{
    auto replacement = std::make_unique<ShortcutMonitor>(std::move(grabber));
    std::unique_ptr<ShortcutMonitor> previous;
    auto& s = Kits::detail::state();
    std::lock_guard lock(s.mutex);
    previous = std::move(s.monitor);
    s.monitor = std::move(replacement);
    return *s.monitor;
}

ShortcutMonitor::ShortcutMonitor(std::unique_ptr<GlobalKeyGrabber> grabber) : grabber_(std::move(grabber))
{
    if (!grabber_) grabber_ = std::make_unique<NullKeyGrabber>();
    grabber_->setActivationHandler([this](int grabId) { activate(grabId); });
}

ShortcutMonitor::~ShortcutMonitor()
{
    unregisterAllShortcuts();
    grabber_->setActivationHandler(nullptr);
}

KeyboardShortcut ShortcutMonitor::normalized(const KeyboardShortcut& shortcut)
{
    KeyboardShortcut result;
    result.keyEquivalent = shortcut.keyEquivalent.toLower();
    result.modifierFlags = shortcut.modifierFlags & kIdentityModifiers;
    if (result.keyEquivalent != shortcut.keyEquivalent) result.modifierFlags |= KeyboardShortcut::shiftModifier;
    return result;
}

bool ShortcutMonitor::sameCombination(const KeyboardShortcut& a, const KeyboardShortcut& b)
{
    return normalized(a) == normalized(b);
}

std::optional<int> ShortcutMonitor::findRegistration(const KeyboardShortcut& shortcut) const
{
    const KeyboardShortcut wanted = normalized(shortcut);
    for (const auto& [id, registration] : registrations_) {
        if (normalized(registration.shortcut) == wanted) return id;
    }
    return std::nullopt;
}

bool ShortcutMonitor::registerShortcut(const KeyboardShortcut& shortcut, Action action)
{
    if (shortcut.keyEquivalent.isEmpty() || !action) return false;
    if (X11Keys::wouldStealTyping(shortcut)) {
        logger().notice(QStringLiteral("shortcut %1 has no modifier; a global grab would take the key from typing")
                            .arg(shortcut.keyEquivalent));
        return false;
    }
    if (findRegistration(shortcut)) {
        logger().notice(QStringLiteral("shortcut %1 (flags %2) is already registered; not registered again")
                            .arg(shortcut.keyEquivalent)
                            .arg(shortcut.modifierFlags));
        return false;
    }
    const int id = nextId_++;
    if (!grabber_->grab(id, shortcut)) return false;
    registrations_.emplace(id, Registration{shortcut, std::make_shared<Action>(std::move(action))});
    return true;
}

void ShortcutMonitor::unregisterShortcut(const KeyboardShortcut& shortcut)
{
    const auto id = findRegistration(shortcut);
    if (!id) return;
    registrations_.erase(*id);
    grabber_->ungrab(*id);
}

void ShortcutMonitor::unregisterAllShortcuts()
{
    auto registrations = std::move(registrations_);
    registrations_.clear();
    for (const auto& [id, registration] : registrations) grabber_->ungrab(id);
}

bool ShortcutMonitor::isShortcutRegistered(const KeyboardShortcut& shortcut) const
{
    return findRegistration(shortcut).has_value();
}

void ShortcutMonitor::activate(int grabId)
{
    const auto found = registrations_.find(grabId);
    if (found == registrations_.end()) return;
    // The action may unregister itself (or everything) while it runs.
    const std::shared_ptr<Action> action = found->second.action;
    (*action)();
}

bool NullKeyGrabber::grab(int grabId, const KeyboardShortcut& shortcut)
{
    auto& s = Kits::detail::state();
    if (!s.loggedNoGlobalShortcuts.exchange(true))
        logger().notice(QStringLiteral("global shortcuts are not available on this display; shortcuts are not bound"));
    return false;
}
