#pragma once

// Small value types shared by the application, menus, alerts and the status
// item: selectors, control states, event modifier flags and modal
// responses.

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>

// The name of an action message ("toggleTracking:"). Actions travel by name
// from a control (a menu item, a button) to the responder that handles them.
class Selector {
public:
    Selector() = default;
    Selector(const char* name) : m_name(QString::fromUtf8(name)) {}  // NOLINT: implicit on purpose
    Selector(const QString& name) : m_name(name) {}                  // NOLINT: implicit on purpose

    const QString& name() const { return m_name; }
    bool isNull() const { return m_name.isEmpty(); }
    explicit operator bool() const { return !m_name.isEmpty(); }

    friend bool operator==(const Selector& a, const Selector& b) { return a.m_name == b.m_name; }
    friend bool operator!=(const Selector& a, const Selector& b) { return !(a == b); }
    friend bool operator<(const Selector& a, const Selector& b) { return a.m_name < b.m_name; }

private:
    QString m_name;
};

inline size_t qHash(const Selector& selector, size_t seed = 0) { return qHash(selector.name(), seed); }

// The state of a check box or a menu item's check mark.
enum class ControlStateValue : int { mixed = -1, off = 0, on = 1 };
inline constexpr ControlStateValue NSControlStateValueOff = ControlStateValue::off;
inline constexpr ControlStateValue NSControlStateValueOn = ControlStateValue::on;
inline constexpr ControlStateValue NSControlStateValueMixed = ControlStateValue::mixed;

// Device-independent modifier flags, with the platform's bit values.
namespace EventModifierFlags {
inline constexpr std::uint64_t capsLock = 1ull << 16;
inline constexpr std::uint64_t shift = 1ull << 17;
inline constexpr std::uint64_t control = 1ull << 18;
inline constexpr std::uint64_t option = 1ull << 19;
inline constexpr std::uint64_t command = 1ull << 20;
inline constexpr std::uint64_t numericPad = 1ull << 21;
inline constexpr std::uint64_t help = 1ull << 22;
inline constexpr std::uint64_t function = 1ull << 23;
inline constexpr std::uint64_t deviceIndependentFlagsMask = 0xFFFF0000ull;
}  // namespace EventModifierFlags

// What a modal session ended with. Alerts answer 1000 + the index of the
// chosen button.
using ModalResponse = long;
inline constexpr ModalResponse NSModalResponseCancel = 0;
inline constexpr ModalResponse NSModalResponseOK = 1;
inline constexpr ModalResponse NSAlertFirstButtonReturn = 1000;
inline constexpr ModalResponse NSAlertSecondButtonReturn = 1001;
inline constexpr ModalResponse NSAlertThirdButtonReturn = 1002;

// Keeps track of whether an object still exists, for weak references to
// objects that are not owned by a shared_ptr (delegates, targets). Copying
// an object gives the copy a fresh token: references to the original never
// see the copy.
class LifetimeToken {
public:
    LifetimeToken() : m_token(std::make_shared<char>(0)) {}
    LifetimeToken(const LifetimeToken&) : LifetimeToken() {}
    LifetimeToken& operator=(const LifetimeToken&) { return *this; }

    std::weak_ptr<const void> watch() const { return m_token; }

private:
    std::shared_ptr<char> m_token;
};

// A weak reference: answers null once the referenced object is gone. Main
// thread only (the object must not be destroyed on another thread while it
// is being used through the reference).
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(T* object, std::weak_ptr<const void> alive) : m_object(object), m_alive(std::move(alive)) {}

    T* get() const { return (m_object && !m_alive.expired()) ? m_object : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    // Whether an object was referenced at all (even if it is gone now).
    bool wasSet() const { return m_object != nullptr; }
    void reset()
    {
        m_object = nullptr;
        m_alive.reset();
    }

private:
    T* m_object = nullptr;
    std::weak_ptr<const void> m_alive;
};
