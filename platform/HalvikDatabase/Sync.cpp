#include "HalvikDatabase/Sync.h"

#include <mutex>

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
std::function<SyncAvailability()>& availabilityOverride()
{
    static std::function<SyncAvailability()>* answer = new std::function<SyncAvailability()>;
    return *answer;
}
}  // namespace

SyncAvailability SyncCoordinator::getAvailability() const
{
    if (const auto& answer = availabilityOverride()) return answer();
    return SyncAvailability::notSignedIn;
}

void SyncCoordinator::setAvailabilityOverrideForTesting(std::function<SyncAvailability()> answer)
{
    availabilityOverride() = std::move(answer);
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
    if (completion)
        completion(DatabaseError(DatabaseError::Kind::Unsupported,
                                 QStringLiteral("The sync service cannot be reached. Please try again later.")));
}
