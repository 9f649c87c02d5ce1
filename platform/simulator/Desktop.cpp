#include "simulator/Desktop.h"

#include "simulator/Scenario.h"

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <atomic>

// --- Log entries -----------------------------------------------------------

QString DesktopLogEntry::kindName(Kind kind)
{
    switch (kind) {
    case Kind::setAttributeValue: return QStringLiteral("setAttributeValue");
    case Kind::performAction: return QStringLiteral("performAction");
    case Kind::setMessagingTimeout: return QStringLiteral("setMessagingTimeout");
    case Kind::writePreference: return QStringLiteral("writePreference");
    case Kind::synchronizePreferences: return QStringLiteral("synchronizePreferences");
    case Kind::openURL: return QStringLiteral("openURL");
    case Kind::revealInFileManager: return QStringLiteral("revealInFileManager");
    case Kind::openApplication: return QStringLiteral("openApplication");
    case Kind::activateApplication: return QStringLiteral("activateApplication");
    case Kind::terminateApplication: return QStringLiteral("terminateApplication");
    case Kind::hideApplication: return QStringLiteral("hideApplication");
    case Kind::accessibilityPrompt: return QStringLiteral("accessibilityPrompt");
    case Kind::screenCaptureRequest: return QStringLiteral("screenCaptureRequest");
    }
    return QStringLiteral("?");
}

QString DesktopLogEntry::description() const
{
    QStringList parts{kindName(kind)};
    if (pid) parts << QStringLiteral("pid=%1").arg(pid);
    if (!elementId.isEmpty()) parts << elementId;
    if (!target.isEmpty()) parts << target;
    if (!name.isEmpty()) {
        QString text = name;
        if (value.isValid()) text += QLatin1Char('=') + value.description();
        else if (preferenceValue.isValid()) text += QLatin1Char('=') + preferenceValue.toString();
        parts << text;
    }
    if (!arguments.isEmpty()) parts << QLatin1Char('[') + arguments.join(QLatin1Char(' ')) + QLatin1Char(']');
    if (kind == Kind::setMessagingTimeout || kind == Kind::terminateApplication) parts << QString::number(number);
    if (result != AXError::success) parts << AXErrorName(result);
    return parts.join(QLatin1Char(' '));
}

bool isAcceptablePreferenceDomainName(const QString& bundleIdentifier)
{
    if (bundleIdentifier.isEmpty() || bundleIdentifier.size() > 255) return false;
    if (bundleIdentifier.startsWith(QLatin1Char('-'))) return false;
    if (bundleIdentifier.contains(QLatin1Char('/')) || bundleIdentifier.contains(QLatin1Char('\\'))) return false;
    if (bundleIdentifier.contains(QLatin1String(".."))) return false;
    if (bundleIdentifier == QLatin1String(".")) return false;
    for (const QChar c : bundleIdentifier) {
        if (c.category() == QChar::Other_Control || c.isSpace()) return false;
    }
    return true;
}

// --- Provider base ---------------------------------------------------------

namespace {
std::atomic<std::uint64_t> g_nextProviderId{1};
}

DesktopProvider::DesktopProvider() : m_providerId(g_nextProviderId.fetch_add(1)) {}

DesktopProvider::~DesktopProvider() = default;

int DesktopProvider::addObserver(EventObserver observer)
{
    std::lock_guard lock(m_observersMutex);
    const int token = m_nextToken++;
    m_observers.insert(token, std::make_shared<EventObserver>(std::move(observer)));
    return token;
}

void DesktopProvider::removeObserver(int token)
{
    std::lock_guard lock(m_observersMutex);
    m_observers.remove(token);
}

void DesktopProvider::emitEvent(const DesktopEvent& event)
{
    QList<std::pair<int, std::shared_ptr<EventObserver>>> observers;
    {
        std::lock_guard lock(m_observersMutex);
        for (auto it = m_observers.cbegin(); it != m_observers.cend(); ++it) observers.append({it.key(), it.value()});
    }
    for (const auto& [token, observer] : observers) {
        {
            // Skip observers removed by an earlier callback of this event.
            std::lock_guard lock(m_observersMutex);
            if (!m_observers.contains(token)) continue;
        }
        (*observer)(event);
    }
}

// --- Null desktop ----------------------------------------------------------

AXUIElement NullDesktop::systemWideElement()
{
    return AXUIElement(providerId(), 0, 1);
}

// Nothing answers: the system-wide element exists but every request about it
// (or any element) cannot complete.
AXError NullDesktop::copyAttributeValue(const AXUIElement& e, const QString&, AXValue*)
{
    return e.isNull() ? AXError::illegalArgument : AXError::cannotComplete;
}
AXError NullDesktop::copyAttributeNames(const AXUIElement& e, QStringList*)
{
    return e.isNull() ? AXError::illegalArgument : AXError::cannotComplete;
}
AXError NullDesktop::attributeValueCount(const AXUIElement& e, const QString&, std::int64_t*)
{
    return e.isNull() ? AXError::illegalArgument : AXError::cannotComplete;
}
AXError NullDesktop::isAttributeSettable(const AXUIElement& e, const QString&, bool*)
{
    return e.isNull() ? AXError::illegalArgument : AXError::cannotComplete;
}
AXError NullDesktop::setAttributeValue(const AXUIElement& e, const QString&, const AXValue&)
{
    return e.isNull() ? AXError::illegalArgument : AXError::cannotComplete;
}
AXError NullDesktop::copyActionNames(const AXUIElement& e, QStringList*)
{
    return e.isNull() ? AXError::illegalArgument : AXError::cannotComplete;
}
AXError NullDesktop::copyActionDescription(const AXUIElement& e, const QString&, QString*)
{
    return e.isNull() ? AXError::illegalArgument : AXError::cannotComplete;
}
AXError NullDesktop::performAction(const AXUIElement& e, const QString&)
{
    return e.isNull() ? AXError::illegalArgument : AXError::cannotComplete;
}
AXError NullDesktop::elementAtPosition(const AXUIElement& e, float, float, AXUIElement*)
{
    return e.isNull() ? AXError::illegalArgument : AXError::cannotComplete;
}
AXError NullDesktop::pidOfElement(const AXUIElement& e, pid_t* pid)
{
    if (e.isNull() || e.providerId() != providerId()) return AXError::illegalArgument;
    *pid = e.pid();
    return AXError::success;
}
AXError NullDesktop::setMessagingTimeout(const AXUIElement& e, float)
{
    return e.isNull() ? AXError::illegalArgument : AXError::success;
}

// --- The process-wide provider --------------------------------------------

namespace {

Log::Logger desktopLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("Desktop"));
}

// Everything Desktop keeps for the process, in one place.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<DesktopProvider> provider;
    // The scenario the provider came from, when it came from one.
    std::optional<Scenario> scenario;
    std::unique_ptr<ScenarioPlayer> player;
    // The provider's events become workspace notifications.
    int observerToken = 0;
    // The program's real desktop (registerRealDesktop).
    QString realName;
    Desktop::ProviderFactory realFactory;
};

QString notificationName(DesktopEvent::Kind kind)
{
    switch (kind) {
    case DesktopEvent::Kind::applicationActivated: return QStringLiteral("NSWorkspaceDidActivateApplicationNotification");
    case DesktopEvent::Kind::applicationDeactivated: return QStringLiteral("NSWorkspaceDidDeactivateApplicationNotification");
    case DesktopEvent::Kind::applicationLaunched: return QStringLiteral("NSWorkspaceDidLaunchApplicationNotification");
    case DesktopEvent::Kind::applicationTerminated: return QStringLiteral("NSWorkspaceDidTerminateApplicationNotification");
    case DesktopEvent::Kind::activeSpaceChanged: return QStringLiteral("NSWorkspaceActiveSpaceDidChangeNotification");
    }
    return {};
}

// Called with the registry locked.
void attachLocked(Registry& r)
{
    if (!r.provider) return;
    r.observerToken = r.provider->addObserver([](const DesktopEvent& event) {
        QVariantMap userInfo;
        if (event.kind != DesktopEvent::Kind::activeSpaceChanged)
            userInfo.insert(QStringLiteral("NSWorkspaceApplicationKey"), static_cast<qint64>(event.pid));
        NotificationCenter::workspaceCenter().post(notificationName(event.kind), nullptr, userInfo);
    });
}

void detachLocked(Registry& r)
{
    if (r.provider && r.observerToken) r.provider->removeObserver(r.observerToken);
    r.observerToken = 0;
}

Registry& registry()
{
    static Registry instance;  // the module's one process-wide value
    return instance;
}

struct Made {
    std::shared_ptr<DesktopProvider> provider;
    std::optional<Scenario> scenario;
};

// Called with the registry locked.
std::optional<Made> makeFromValue(const Registry& r, const QString& value, QString* error)
{
    const QString trimmed = value.trimmed().isEmpty() ? r.realName : value.trimmed();
    if (trimmed == QLatin1String("null")) return Made{std::make_shared<NullDesktop>(), std::nullopt};
    if (!r.realName.isEmpty() && trimmed == r.realName && r.realFactory) {
        auto provider = r.realFactory();
        if (!provider) {
            if (error) *error = QStringLiteral("the %1 desktop could not be made").arg(trimmed);
            return std::nullopt;
        }
        return Made{std::move(provider), std::nullopt};
    }

    QString path;
    if (trimmed.isEmpty()) {
        const auto bundled = Desktop::bundledScenarioPath();
        if (!bundled) {
            if (error) *error = QStringLiteral("the bundled working-day scenario was not found");
            return std::nullopt;
        }
        path = *bundled;
    } else if (trimmed.startsWith(QLatin1String("simulator:"))) {
        path = trimmed.mid(int(qstrlen("simulator:")));
        if (path.isEmpty()) {
            if (error) *error = QStringLiteral("HALVIK_DESKTOP \"simulator:\" needs a fixture or scenario path");
            return std::nullopt;
        }
    } else {
        if (error) {
            *error = QStringLiteral("unknown HALVIK_DESKTOP value \"%1\" (use \"null\", \"simulator:<path>\"%2)")
                         .arg(trimmed, r.realName.isEmpty() ? QString() : QStringLiteral(" or \"%1\"").arg(r.realName));
        }
        return std::nullopt;
    }

    const auto read = Scenario::readJsonObject(path, error);
    if (!read) return std::nullopt;
    const QJsonObject& root = *read;
    auto desktop = std::make_shared<SimulatedDesktop>();
    QString loadError;
    if (Scenario::isScenario(root)) {
        auto scenario = Scenario::fromJson(root, &loadError);
        if (!scenario || !desktop->loadFixture(scenario->initial, &loadError)) {
            if (error) *error = QStringLiteral("%1: %2").arg(path, loadError);
            return std::nullopt;
        }
        return Made{desktop, std::move(scenario)};
    }
    if (!desktop->loadFixture(root, &loadError)) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, loadError);
        return std::nullopt;
    }
    return Made{desktop, std::nullopt};
}

}  // namespace

std::shared_ptr<DesktopProvider> Desktop::current()
{
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    if (r.provider) return r.provider;

    QString error;
    const QString value = qEnvironmentVariable("HALVIK_DESKTOP");
    auto made = makeFromValue(r, value, &error);
    if (!made) {
        desktopLog().error(QStringLiteral("desktop provider unavailable, nothing will be tracked: %1").arg(error));
        made = Made{std::make_shared<NullDesktop>(), std::nullopt};
    }
    r.provider = made->provider;
    r.scenario = std::move(made->scenario);
    attachLocked(r);
    auto provider = r.provider;
    const bool play = r.scenario.has_value();
    lock.unlock();
    if (play) startPlayback();
    return provider;
}

std::shared_ptr<SimulatedDesktop> Desktop::simulator()
{
    return std::dynamic_pointer_cast<SimulatedDesktop>(current());
}

void Desktop::install(std::shared_ptr<DesktopProvider> provider)
{
    std::unique_ptr<ScenarioPlayer> oldPlayer;
    std::shared_ptr<DesktopProvider> oldProvider;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        oldPlayer = std::move(r.player);
        detachLocked(r);
        oldProvider = std::move(r.provider);
        r.provider = std::move(provider);
        r.scenario.reset();
        attachLocked(r);
    }
    // Destroyed outside the lock (the player cancels its jobs).
}

std::shared_ptr<DesktopProvider> Desktop::makeProvider(const QString& value, QString* error)
{
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    auto made = makeFromValue(r, value, error);
    if (!made) return nullptr;
    return made->provider;
}

void Desktop::registerRealDesktop(const QString& name, ProviderFactory factory)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.realName = factory ? name.trimmed() : QString();
    r.realFactory = std::move(factory);
}

QString Desktop::realDesktopName()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.realName;
}

QString Desktop::effectiveValue(const QString& value)
{
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? realDesktopName() : trimmed;
}

std::optional<QString> Desktop::bundledScenarioPath()
{
    return bundledResourcePath(QStringLiteral("scenarios/working-day.json"));
}

std::optional<QString> Desktop::bundledResourcePath(const QString& relative)
{
    QStringList candidates;
    // The running bundle and the bundles around or inside it: the main
    // application holds the helper, the helper holds the service.
    QString bundle = Bundle::main().bundlePath();
    for (int level = 0; level < 6 && !bundle.isEmpty(); ++level) {
        if (bundle.endsWith(QLatin1String(".app")) || bundle.endsWith(QLatin1String(".xpc"))) {
            candidates << bundle + QStringLiteral("/Contents/Resources/") + relative;
            candidates << bundle + QStringLiteral("/Contents/Library/LoginItems/HalvikHelper.app/Contents/Resources/") + relative;
        }
        const QString parent = QFileInfo(bundle).absolutePath();
        if (parent == bundle) break;
        bundle = parent;
    }
#ifdef HALVIK_SOURCE_DIR
    candidates << QStringLiteral(HALVIK_SOURCE_DIR "/resources/") + relative;
#endif
    for (const auto& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate);
    }
    return std::nullopt;
}

void Desktop::startPlayback(std::optional<double> timeScale)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.player || !r.scenario) return;
    auto desktop = std::dynamic_pointer_cast<SimulatedDesktop>(r.provider);
    if (!desktop) return;
    r.player = std::make_unique<ScenarioPlayer>(desktop, *r.scenario);
    r.player->start(timeScale);
}

void Desktop::stopPlayback()
{
    std::unique_ptr<ScenarioPlayer> player;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        player = std::move(r.player);
    }
    if (player) player->stop();
}
