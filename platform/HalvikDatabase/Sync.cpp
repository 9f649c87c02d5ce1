#include "HalvikDatabase/Sync.h"

#include "foundation/Dispatch.h"

#include <mutex>
#include <utility>

const QString SyncAccount::didLogInNotification = QStringLiteral("SyncAccountDidLogInNotification");
const QString SyncAccount::didLogOutNotification = QStringLiteral("SyncAccountDidLogOutNotification");
const QString SyncSettings::didChangeNotification = QStringLiteral("SyncSettingsDidChangeNotification");

namespace {
std::mutex& openerMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::function<void(const QUrl&)>& opener()
{
    static std::function<void(const QUrl&)> value;
    return value;
}
}  // namespace

namespace {
std::mutex& serviceMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<SyncService>& serviceSlot()
{
    static std::shared_ptr<SyncService> service;
    return service;
}

// A service that knows only who is signed in.
class AvailabilityOnlySyncService final : public SyncService {
public:
    explicit AvailabilityOnlySyncService(std::function<SyncAvailability()> answer) : m_answer(std::move(answer)) {}
    SyncAvailability getAvailability() override { return m_answer(); }
    std::optional<QString> getUsername() override { return std::nullopt; }
    void logOut(Completion completion) override
    {
        if (completion) completion(cannotBeReached());
    }
    Halvik_UpdateDataAnalysisConsentResponse updateDataAnalysisConsent(const Halvik_UpdateDataAnalysisConsentRequest&) override
    {
        throw cannotBeReached();
    }
    std::optional<QString> syncStatusDescription(std::optional<SyncState>, bool) override { return std::nullopt; }

private:
    std::function<SyncAvailability()> m_answer;
};
}  // namespace

std::shared_ptr<SyncService> SyncService::installed()
{
    std::lock_guard lock(serviceMutex());
    return serviceSlot();
}

void SyncService::install(std::shared_ptr<SyncService> service)
{
    std::shared_ptr<SyncService> previous;
    {
        std::lock_guard lock(serviceMutex());
        previous = std::exchange(serviceSlot(), std::move(service));
    }
    // `previous` ends outside the lock.
}

DatabaseError SyncService::cannotBeReached()
{
    return DatabaseError(DatabaseError::Kind::Unsupported,
                         QStringLiteral("The sync service cannot be reached. Please try again later."));
}

SyncAvailability SyncCoordinator::getAvailability() const
{
    if (const auto service = SyncService::installed()) return service->getAvailability();
    return SyncAvailability::notSignedIn;
}

void SyncCoordinator::setAvailabilityOverrideForTesting(std::function<SyncAvailability()> answer)
{
    SyncService::install(answer ? std::make_shared<AvailabilityOnlySyncService>(std::move(answer)) : nullptr);
}

void SyncCoordinator::logOutAsynchronously(Completion completion)
{
    auto deliver = [completion = std::move(completion)](const std::optional<DatabaseError>& error) {
        DispatchQueue::main().async([completion, error] {
            if (completion) completion(error);
        });
    };
    const auto service = SyncService::installed();
    if (!service) {
        deliver(SyncService::cannotBeReached());
        return;
    }
    try {
        service->logOut(deliver);
    } catch (const DatabaseError& error) {
        deliver(error);
    } catch (const std::exception& error) {
        deliver(DatabaseError(DatabaseError::Kind::Unsupported, QString::fromUtf8(error.what())));
    }
}

std::optional<QString> SyncAccount::getUsername() const
{
    if (const auto service = SyncService::installed()) return service->getUsername();
    return std::nullopt;
}

Halvik_UpdateDataAnalysisConsentResponse SyncAccount::updateDataAnalysisConsent(
    const Halvik_UpdateDataAnalysisConsentRequest& request) const
{
    if (const auto service = SyncService::installed()) return service->updateDataAnalysisConsent(request);
    throw SyncService::cannotBeReached();
}

QUrl SyncCoordinator::defaultWebAppURL()
{
    return QUrl(QStringLiteral("https://app.halvik.example/"));
}

QUrl SyncAccount::openWebAppURL(const std::optional<QUrl>& targetURL) const
{
    // Only addresses of the web app itself are opened.
    const QUrl base = SyncCoordinator::defaultWebAppURL();
    QUrl url = base;
    if (targetURL && targetURL->isValid() && targetURL->scheme() == base.scheme() && targetURL->host() == base.host())
        url = *targetURL;
    std::function<void(const QUrl&)> open;
    {
        std::lock_guard lock(openerMutex());
        open = opener();
    }
    if (open) open(url);
    return url;
}

void SyncAccount::setURLOpener(std::function<void(const QUrl&)> value)
{
    std::lock_guard lock(openerMutex());
    opener() = std::move(value);
}

void SyncCoordinator::signIn(const QString&, const QString&, const Completion& completion)
{
    if (completion) completion(SyncService::cannotBeReached());
}

// MARK: - The scripted service

SyncAvailability ScriptedSyncService::getAvailability()
{
    std::function<SyncAvailability()> answer;
    {
        std::lock_guard lock(m_mutex);
        if (m_loggedOut) return SyncAvailability::notSignedIn;
        answer = availability;
    }
    return answer ? answer() : SyncAvailability::notSignedIn;
}

std::optional<QString> ScriptedSyncService::getUsername()
{
    std::lock_guard lock(m_mutex);
    if (usernameError) throw *usernameError;
    return username;
}

void ScriptedSyncService::logOut(Completion completion)
{
    std::optional<DatabaseError> error;
    {
        std::lock_guard lock(m_mutex);
        ++m_logOuts;
        error = logOutError;
        if (!error) m_loggedOut = true;
    }
    if (completion) completion(error);
}

Halvik_UpdateDataAnalysisConsentResponse ScriptedSyncService::updateDataAnalysisConsent(
    const Halvik_UpdateDataAnalysisConsentRequest& request)
{
    ConsentAnswer answer = lastConsent;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        if (!consentAnswers.empty()) {
            answer = consentAnswers.front();
            consentAnswers.pop_front();
        }
    }
    if (const auto* error = std::get_if<DatabaseError>(&answer)) throw *error;
    return std::get<Halvik_UpdateDataAnalysisConsentResponse>(answer);
}

std::optional<QString> ScriptedSyncService::syncStatusDescription(std::optional<SyncState>, bool)
{
    std::lock_guard lock(m_mutex);
    return statusDescription;
}

std::vector<Halvik_UpdateDataAnalysisConsentRequest> ScriptedSyncService::consentRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int ScriptedSyncService::logOutCount() const
{
    std::lock_guard lock(m_mutex);
    return m_logOuts;
}

void ScriptedSyncService::queueConsentAnswer(ConsentAnswer answer)
{
    std::lock_guard lock(m_mutex);
    consentAnswers.push_back(std::move(answer));
}
