#pragma once

#include <QHash>
#include <QtGlobal>

#include <optional>

// The user's consent to the automation of one application by Apple Events.
// The raw values are part of the coded record and must not change.
enum class AutomationConsentState : qint64 {
    notDetermined = 0,        // nothing recorded yet, or another check is still running
    granted = 1,              // automation allowed, or the application answered an event
    denied = 2,               // the permission check answered errAEEventNotPermitted (-1743)
    requiresUserConsent = 3,  // the permission check answered errAEEventWouldRequireUserConsent (-1744)
    failed = 4,               // procNotFound (-600), any other error, or no target description
    timedOut = 5,             // the permission check did not answer within 100 ms
    unknown = 6,              // a check's result before the check writes it; never returned
};

inline constexpr qint64 rawValue(AutomationConsentState state)
{
    return static_cast<qint64>(state);
}

// The case for 0 to 6; no case for any other value, negative ones included.
inline constexpr std::optional<AutomationConsentState> automationConsentStateFromRawValue(qint64 raw)
{
    if (raw < rawValue(AutomationConsentState::notDetermined) || raw > rawValue(AutomationConsentState::unknown))
        return std::nullopt;
    return static_cast<AutomationConsentState>(raw);
}

inline size_t qHash(AutomationConsentState state, size_t seed = 0) noexcept
{
    return ::qHash(rawValue(state), seed);
}
