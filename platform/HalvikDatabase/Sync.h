#pragma once

// The sync account and coordinator. No sync service exists for this build:
// the coordinator always answers "not signed in", and signing in reports
// that the service cannot be reached. The notification names are real, so
// observers work once a service exists.

#include "HalvikDatabase/DatabaseError.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Raw values as the callers read them: 1 and 2 mean signed in.
enum class SyncAvailability : int {
    notSignedIn = 0,
    signedIn = 1,
    signedInWithoutSubscription = 2,
};

class SyncAccount {
public:
    static const QString didLogInNotification;
    static const QString didLogOutNotification;

    bool isSignedIn() const { return false; }
    std::optional<QString> emailAddress() const { return std::nullopt; }
    // Opens the web app (at `targetURL`, else its start page) in the browser.
    // Answers the address it would open; the opening itself is the
    // application's (a desktop service), so it is handed to `opener` when set.
    QUrl openWebAppURL(const std::optional<QUrl>& targetURL = std::nullopt) const;
    static void setURLOpener(std::function<void(const QUrl&)> opener);
};

class SyncSettings {
public:
    static const QString didChangeNotification;
};

class SyncCoordinator {
public:
    using Completion = std::function<void(const std::optional<DatabaseError>& error)>;

    // The web app's address.
    static QUrl defaultWebAppURL();

    // Throws nothing here; a future service may throw DatabaseError. Real
    // runs are signed out; tests may install an answer (which may throw).
    SyncAvailability getAvailability() const;
    static void setAvailabilityOverrideForTesting(std::function<SyncAvailability()> answer);
    const SyncAccount& account() const { return m_account; }
    // Always completes (on the calling thread) with "cannot be reached".
    void signIn(const QString& emailAddress, const QString& password, const Completion& completion);
    void signOut() {}

private:
    SyncAccount m_account;
};
