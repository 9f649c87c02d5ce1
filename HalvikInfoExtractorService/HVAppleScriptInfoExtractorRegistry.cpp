#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"

#include "applevents/AEDescriptor.h"
#include "appkit/Workspace.h"
#include "foundation/Bundle.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"

#include <QUrl>

#include <atomic>
#include <mutex>

namespace {

// The registry's process-wide state. The table and the set are touched on
// the main queue only; the mutex keeps the copies handed to tests and
// diagnostics consistent. The consent flag has its own lock (the class
// lock of the design), taken only around the flag.
struct RegistryState {
    std::mutex mutex;
    QHash<QString, HVAppleScriptInfoExtractorClass> table;
    QSet<QString> noExtractor;
    std::optional<HVAppleScriptInfoExtractorClass> customExtractor;  // set explicitly
    std::optional<HVAppleScriptInfoExtractorClass> customByName;     // first registered under its name
    void (*registrationTable)() = nullptr;
    bool loaded = false;

    std::mutex consentMutex;
    bool consentCheckInFlight = false;
};

RegistryState& state()
{
    static RegistryState s;
    return s;
}

// What one consent check shares between the waiter and the background job.
// The job keeps it alive, so a waiter that gave up (timed out) leaves
// nothing dangling behind.
struct ConsentCheck {
    DispatchSemaphore semaphore{0};
    std::atomic<AutomationConsentState> result{AutomationConsentState::unknown};
};

AutomationConsentState consentStateForStatus(OSStatus status)
{
    switch (status) {
    case noErr: return AutomationConsentState::granted;
    case errAEEventNotPermitted: return AutomationConsentState::denied;
    case errAEEventWouldRequireUserConsent: return AutomationConsentState::requiresUserConsent;
    default: return AutomationConsentState::failed;  // procNotFound and everything else
    }
}

QString lastPathComponent(const QString& path)
{
    if (path == QLatin1String("/")) return path;
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

// The path without its last component; nothing when none can be formed.
std::optional<QString> parentPath(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    if (trimmed.isEmpty() || trimmed == QLatin1String("/")) return std::nullopt;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return std::nullopt;
    if (slash == 0) return QStringLiteral("/");
    return trimmed.left(slash);
}

// The walk from an executable up to its ".app" folder (at most 21 URLs).
std::optional<QUrl> bundleURLForExecutableURL(const QUrl& executableURL)
{
    QUrl url = executableURL;
    for (int examined = 1; examined <= HVAppleScriptInfoExtractorRegistry::maximumBundleSearchSteps; ++examined) {
        const QString path = url.path();
        const QString last = lastPathComponent(path);
        if (last.endsWith(QLatin1String(".app"))) return url;
        if (last == QLatin1String("/")) return std::nullopt;
        const QString absolute = url.toString();
        if (absolute.startsWith(QLatin1String("..")) || absolute.startsWith(QLatin1String("/.."))) return std::nullopt;
        const auto parent = parentPath(path);
        if (!parent) return std::nullopt;
        url.setPath(*parent);
    }
    return std::nullopt;
}

// The platform's object equality with the true value as receiver: the
// Boolean true, or a number equal to 1.
bool isTrueValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return value.toLongLong() == 1;
    case QMetaType::Double: return value.toDouble() == 1.0;
    default: return false;
    }
}

std::optional<HVAppleScriptInfoExtractorClass> currentCustomExtractor()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.customExtractor) return s.customExtractor;
    return s.customByName;
}

// Steps 5 to 8 of the dispatch: the opt-in search. Answers the extractor
// registered for the identifier when the application opts in.
std::optional<HVAppleScriptInfoExtractorClass> searchOptIn(const HVActivity& activity, const QString& bundleIdentifier)
{
    std::optional<QUrl> bundleURL;
    if (const auto& executable = activity.applicationExecutableURL()) bundleURL = bundleURLForExecutableURL(*executable);
    if (!bundleURL) bundleURL = Workspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(bundleIdentifier);
    if (!bundleURL || !bundleURL->isLocalFile()) return std::nullopt;

    const auto bundle = Bundle::withPath(bundleURL->toLocalFile());
    if (!bundle) return std::nullopt;
    if (!isTrueValue(bundle->objectForInfoDictionaryKey(HVAppleScriptInfoExtractorRegistry::supportsAppleEventsBasedTrackingKey())))
        return std::nullopt;

    const auto custom = currentCustomExtractor();
    if (!custom || !custom->isValid()) {
        Log::write(Log::Level::error, QStringLiteral("info.kestrova.HalvikHelper.InfoExtractorService"),
                   QStringLiteral("Registry"),
                   QStringLiteral("%1 opts in to Apple-Event tracking, but no get-paths extractor is loaded")
                       .arg(bundleIdentifier));
        return std::nullopt;
    }
    HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor(*custom, bundleIdentifier);
    return custom;
}

}  // namespace

void HVAppleScriptInfoExtractorRegistry::setRegistrationTable(void (*table)())
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.registrationTable = table;
}

void HVAppleScriptInfoExtractorRegistry::load()
{
    auto& s = state();
    void (*table)() = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (s.loaded || !s.registrationTable) return;
        s.loaded = true;
        table = s.registrationTable;
    }
    table();  // registers through addApplicationInfoExtractor, outside the lock
}

void HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor(const HVAppleScriptInfoExtractorClass& extractorClass,
                                                                      const QString& bundleIdentifier)
{
    if (!extractorClass.isValid() || bundleIdentifier.isEmpty()) return;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.table.insert(bundleIdentifier, extractorClass);
    if (!s.customByName && extractorClass.name == customInfoExtractorClassName()) s.customByName = extractorClass;
}

void HVAppleScriptInfoExtractorRegistry::setCustomInfoExtractor(const HVAppleScriptInfoExtractorClass& extractorClass)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (extractorClass.isValid()) s.customExtractor = extractorClass;
}

std::optional<HVAppleScriptInfoExtractorClass> HVAppleScriptInfoExtractorRegistry::customInfoExtractor()
{
    return currentCustomExtractor();
}

std::optional<HVAppleScriptInfoExtractorClass>
HVAppleScriptInfoExtractorRegistry::infoExtractorForBundleIdentifier(const QString& bundleIdentifier)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const auto it = s.table.constFind(bundleIdentifier);
    if (it == s.table.constEnd()) return std::nullopt;
    return *it;
}

QHash<QString, HVAppleScriptInfoExtractorClass> HVAppleScriptInfoExtractorRegistry::extractorRegistry()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.table;
}

QSet<QString> HVAppleScriptInfoExtractorRegistry::noInfoExtractorBundleIdentifiers()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.noExtractor;
}

void HVAppleScriptInfoExtractorRegistry::callInfoExtractorForActivity(HVActivity& activity)
{
    load();
    const auto& bundleIdentifier = activity.applicationBundleIdentifier();
    if (!bundleIdentifier) return;
    const QString identifier = *bundleIdentifier;
    auto& details = *activity.details();

    std::optional<HVAppleScriptInfoExtractorClass> extractor = infoExtractorForBundleIdentifier(identifier);
    if (!extractor) {
        {
            auto& s = state();
            std::lock_guard lock(s.mutex);
            if (s.noExtractor.contains(identifier)) {
                details.setNoInfoExtractorFound(true);
                return;
            }
            s.noExtractor.insert(identifier);
        }
        extractor = searchOptIn(activity, identifier);
        if (!extractor) {
            details.setNoInfoExtractorFound(true);
            return;
        }
    }

    extractor->writeDetailsForActivity(activity);
    if (extractor->name != chromeInfoExtractorClassName()) recordAutomationConsentForActivity(activity);
}

void HVAppleScriptInfoExtractorRegistry::recordAutomationConsentForActivity(HVActivity& activity)
{
    auto& details = *activity.details();
    if (details.automationConsentState() != AutomationConsentState::notDetermined) return;
    const auto& bundleIdentifier = activity.applicationBundleIdentifier();
    if (!bundleIdentifier) return;
    details.setAutomationConsentState(automationConsentForBundleIdentifier(*bundleIdentifier, false));
}

AutomationConsentState HVAppleScriptInfoExtractorRegistry::automationConsentForBundleIdentifier(const QString& bundleIdentifier,
                                                                                              bool promptIfNeeded)
{
    auto& s = state();
    {
        std::lock_guard lock(s.consentMutex);
        if (s.consentCheckInFlight) return AutomationConsentState::notDetermined;
        s.consentCheckInFlight = true;
    }

    auto check = std::make_shared<ConsentCheck>();
    const QByteArray identifier = bundleIdentifier.toUtf8();
    DispatchQueue::global(QualityOfService::Default).async([check, identifier, promptIfNeeded] {
        AEAddressDesc target;
        AECreateDesc(typeApplicationBundleID, identifier.constData(), std::size_t(identifier.size()), &target);
        AutomationConsentState result = AutomationConsentState::failed;
        if (AEGetDescDataSize(&target) > 0) {
            const OSStatus status = AEDeterminePermissionToAutomateTarget(&target, typeWildCard, typeWildCard, promptIfNeeded);
            AEDisposeDesc(&target);
            result = consentStateForStatus(status);
        }
        check->result.store(result);
        {
            auto& st = state();
            std::lock_guard lock(st.consentMutex);
            st.consentCheckInFlight = false;
        }
        check->semaphore.signal();
    });

    if (check->semaphore.wait(consentCheckTimeoutSeconds) == DispatchTimeoutResult::TimedOut)
        return AutomationConsentState::timedOut;
    const AutomationConsentState result = check->result.load();
    // The job writes its result before it signals; `unknown` cannot come
    // back from here.
    return result == AutomationConsentState::unknown ? AutomationConsentState::failed : result;
}

bool HVAppleScriptInfoExtractorRegistry::isConsentCheckInFlight()
{
    auto& s = state();
    std::lock_guard lock(s.consentMutex);
    return s.consentCheckInFlight;
}

std::optional<QString> HVAppleScriptInfoExtractorRegistry::bundlePathForExecutable(const QString& executablePath)
{
    const auto url = bundleURLForExecutableURL(QUrl::fromLocalFile(executablePath));
    if (!url) return std::nullopt;
    return url->toLocalFile();
}

void HVAppleScriptInfoExtractorRegistry::resetForTesting()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.table.clear();
    s.noExtractor.clear();
    s.customExtractor.reset();
    s.customByName.reset();
    s.registrationTable = nullptr;
    s.loaded = false;
}
