#pragma once

// The sync account and coordinator. They answer from the installed
// `SyncService`. No service exists for this build: without one the
// coordinator answers "not signed in", no user name and no status text,
// and signing in or out and the consent exchange fail with "cannot be
// reached". Tests and the screenshot mode install a scripted service. The
// notification names are real, so observers work once a service exists.
//
// Nothing here logs or keeps a password or a token: they pass straight to
// the service.

#include "HalvikDatabase/DatabaseError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

// Raw values as the callers read them: 1 and 2 mean signed in.
enum class SyncAvailability : int {
    notSignedIn = 0,
    signedIn = 1,
    signedInWithoutSubscription = 2,
};

// The AI approval stored with the account. Values beyond these may come
// from the server; only `approved` counts as granted.
enum class Halvik_AIApproval : int {
    noAnswer = 0,
    notApproved = 1,
    approved = 2,
};

// Reads (shouldUpdate false) or stores the account's data-analysis consent.
struct Halvik_UpdateDataAnalysisConsentRequest {
    QString clientContext;  // sent empty
    bool shouldUpdate = false;
    // The wording the user agreed to; empty when consent is off or when
    // only reading.
    QString consentText;
    Halvik_AIApproval aiApproval = Halvik_AIApproval::noAnswer;
    // Fields of the wire form this build does not know, kept as they came.
    QByteArray unknownFields;
    friend bool operator==(const Halvik_UpdateDataAnalysisConsentRequest&,
                           const Halvik_UpdateDataAnalysisConsentRequest&) = default;
};

struct Halvik_UpdateDataAnalysisConsentResponse {
    bool consent = false;
    Halvik_AIApproval aiApproval = Halvik_AIApproval::noAnswer;
    QByteArray unknownFields;
    friend bool operator==(const Halvik_UpdateDataAnalysisConsentResponse&,
                           const Halvik_UpdateDataAnalysisConsentResponse&) = default;
};

// The state of the last sync run, as the status texts describe it.
enum class SyncState : int { idle = 0, syncing = 1, failed = 2 };

// Where the coordinator and the account get their answers. Every member
// may be called on any thread; a failure throws DatabaseError (or any
// std::exception).
class SyncService {
public:
    using Completion = std::function<void(const std::optional<DatabaseError>& error)>;
    virtual ~SyncService() = default;

    virtual SyncAvailability getAvailability() = 0;
    // The signed-in user's name (an e-mail address), when there is one.
    virtual std::optional<QString> getUsername() = 0;
    // Ends the session; `completion` may run on any thread.
    virtual void logOut(Completion completion) = 0;
    virtual Halvik_UpdateDataAnalysisConsentResponse updateDataAnalysisConsent(
        const Halvik_UpdateDataAnalysisConsentRequest& request) = 0;
    // A short text on the sync status (with the last successful sync when
    // asked), none when there is nothing to say.
    virtual std::optional<QString> syncStatusDescription(std::optional<SyncState> state, bool includeLastSuccessfulSync) = 0;

    // The installed service (none here unless a test or the screenshot
    // mode installed one). Thread-safe.
    static std::shared_ptr<SyncService> installed();
    static void install(std::shared_ptr<SyncService> service);
    // What every call without a service reports.
    static DatabaseError cannotBeReached();
};

// A service that answers from a script: the tests' and the screenshot
// mode's. Set its fields before installing it; answers are taken under a
// lock, so any thread may ask.
class ScriptedSyncService final : public SyncService {
public:
    using ConsentAnswer = std::variant<Halvik_UpdateDataAnalysisConsentResponse, DatabaseError>;

    // Called for every availability question (it may throw).
    std::function<SyncAvailability()> availability = [] { return SyncAvailability::signedIn; };
    std::optional<QString> username;
    std::optional<DatabaseError> usernameError;
    // What signing out reports (none: success, and the service then answers
    // "not signed in").
    std::optional<DatabaseError> logOutError;
    std::optional<QString> statusDescription;
    // Answers to the consent exchange, first first; once they are used up,
    // every exchange answers `lastConsent`.
    std::deque<ConsentAnswer> consentAnswers;
    Halvik_UpdateDataAnalysisConsentResponse lastConsent;

    SyncAvailability getAvailability() override;
    std::optional<QString> getUsername() override;
    void logOut(Completion completion) override;
    Halvik_UpdateDataAnalysisConsentResponse updateDataAnalysisConsent(
        const Halvik_UpdateDataAnalysisConsentRequest& request) override;
    std::optional<QString> syncStatusDescription(std::optional<SyncState> state, bool includeLastSuccessfulSync) override;

    // What was asked.
    std::vector<Halvik_UpdateDataAnalysisConsentRequest> consentRequests() const;
    int logOutCount() const;
    void queueConsentAnswer(ConsentAnswer answer);

private:
    mutable std::mutex m_mutex;
    std::vector<Halvik_UpdateDataAnalysisConsentRequest> m_requests;
    int m_logOuts = 0;
    bool m_loggedOut = false;
};

class SyncAccount {
public:
    static const QString didLogInNotification;
    static const QString didLogOutNotification;

    bool isSignedIn() const { return false; }
    std::optional<QString> emailAddress() const { return std::nullopt; }
    // The signed-in user's name; none without a service. May throw. Any thread.
    std::optional<QString> getUsername() const;
    // Reads or stores the consent values; throws "cannot be reached"
    // without a service. Blocks while the service works: call it off the
    // main thread.
    Halvik_UpdateDataAnalysisConsentResponse updateDataAnalysisConsent(
        const Halvik_UpdateDataAnalysisConsentRequest& request) const;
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

    // The service's answer (which may throw); signed out without one.
    SyncAvailability getAvailability() const;
    // Tests: a service that answers only the availability (others as
    // without a service); an empty answer removes the installed service.
    static void setAvailabilityOverrideForTesting(std::function<SyncAvailability()> answer);
    const SyncAccount& account() const { return m_account; }
    const SyncAccount& syncAccount() const { return m_account; }
    // Always completes (on the calling thread) with "cannot be reached".
    void signIn(const QString& emailAddress, const QString& password, const Completion& completion);
    void signOut() {}
    // Signs out through the service; `completion` runs on the main queue
    // (with "cannot be reached" without a service).
    void logOutAsynchronously(Completion completion);

private:
    SyncAccount m_account;
};
