#include "shell/URLCommands.h"

#include "HalvikDatabase/Integrations.h"
#include "HalvikIntegrations/ScreenTimeIntegrationNotificationHandler.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/EditTimeEntryFromURLCommand.h"
#include "HalvikUI/ProjectHelpers.h"
#include "HalvikUI/TimeRecapNotifier.h"
#include "HalvikUI/URLHandler.h"
#include "foundation/Dispatch.h"
#include "shell/AppDelegate.h"
#include "shell/ApplicationScripting.h"

#include <QUrl>
#include <QUrlQuery>

#include <limits>

namespace {

struct URLState {
    std::optional<PendingMainWindowDateRange> pendingRange;
    // The one pending selectProjects retry.
    ScheduledJobHandle retry;
    QString retryURL;
};

URLState& urlState()
{
    static URLState s;  // main thread only
    return s;
}

// "+"/"-" then digits only; none when empty, other characters or overflow.
std::optional<qint64> signedDecimal(const QString& text)
{
    if (text.isEmpty() || text.size() > 21) return std::nullopt;
    qsizetype start = (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')) ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i)
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qint64 value = (text.at(0) == QLatin1Char('+') ? text.mid(1) : text).toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// The largest offset a unit reads (beyond it the previous period is shown).
qint64 offsetLimit(quint64 unit)
{
    switch (unit) {
    case TimeRecapNotifier::weekUnit: return 10'000;
    case TimeRecapNotifier::monthUnit: return 1'000;
    case TimeRecapNotifier::yearUnit: return 100;
    default: return 100'000;
    }
}

bool isReadableUnit(qint64 unit)
{
    return unit == qint64(TimeRecapNotifier::dayUnit) || unit == qint64(TimeRecapNotifier::weekUnit)
           || unit == qint64(TimeRecapNotifier::monthUnit) || unit == qint64(TimeRecapNotifier::yearUnit);
}

void storeRange(PendingMainWindowDateRange range)
{
    urlState().pendingRange = range;
    if (AppDelegate* delegate = AppDelegate::shared())
        if (MainWindowShellAccess* window = delegate->mainWindowShellAccess())
            window->setPickerDateRange({range.offset, range.unit, MainAppPreferences::sharedInstance().hourShift()});
}

struct PaneName {
    const char* name;
    const char* suffix;
};
// URL names in the order they are tested.
constexpr PaneName paneNames[] = {
    {"general", "general"},          {"menuItem", "menuItem"},   {"tracking", "menuItem"},
    {"advanced", "advanced"},        {"calendar", "calendar"},   {"ruleOrder", "projectRuleOrder"},
    {"accessibility", "exclusions"}, {"exclusions", "exclusions"}, {"sync", "sync"},
    {"integrations", "integrations"},
};

void showPreferencesWindowOnly(AppDelegate& delegate)
{
    if (PreferencesWindowShellAccess* preferences = delegate.preferencesController()) preferences->showWindowAndCenter();
}

}  // namespace

std::optional<PendingMainWindowDateRange> pendingMainWindowDateRange()
{
    return urlState().pendingRange;
}

void resetPendingMainWindowDateRangeForTesting()
{
    urlState().pendingRange.reset();
}

// ---- GetURLCommand ----

void GetURLCommand::performDefaultImplementation(const QVariant& directParameter)
{
    if (directParameter.typeId() == QMetaType::QString) handleGetURL(directParameter.toString());
}

PendingMainWindowDateRange GetURLCommand::recapRange(const QList<QPair<QString, QString>>& queryItems)
{
    const quint64 notificationUnit = TimeRecapNotifier::sharedInstance().notificationFrequencyUnit();
    PendingMainWindowDateRange range{notificationUnit, -1};
    for (const auto& item : queryItems) {
        if (item.first != QLatin1String("unit")) continue;
        const auto unit = signedDecimal(item.second);
        if (unit && isReadableUnit(*unit)) range.unit = quint64(*unit);
        break;
    }
    for (const auto& item : queryItems) {
        if (item.first != QLatin1String("offset")) continue;
        const auto offset = signedDecimal(item.second);
        const qint64 limit = offsetLimit(range.unit);
        if (offset && *offset >= -limit && *offset <= limit) range.offset = *offset;
        break;
    }
    return range;
}

QString GetURLCommand::paneIdentifier(const QString& suffix)
{
    return QStringLiteral("info.kestrova.Halvik2.preferences.") + suffix;
}

std::optional<QString> GetURLCommand::paneIdentifierForURLName(const QString& name)
{
    for (const PaneName& pane : paneNames)
        if (name == QLatin1String(pane.name)) return paneIdentifier(QLatin1String(pane.suffix));
    return std::nullopt;
}

ViewController* GetURLCommand::showPreferencePane(const QString& identifier)
{
    AppDelegate* delegate = AppDelegate::shared();
    if (!delegate) return nullptr;
    PreferencesWindowShellAccess* preferences = delegate->preferencesController();
    if (!preferences) return nullptr;
    preferences->showWindowAndCenter();
    for (const auto& pane : delegate->preferencesControllerPanes()) {
        if (!pane || preferences->paneIdentifier(*pane) != identifier) continue;
        preferences->selectPane(*pane);
        return pane.get();
    }
    return nullptr;
}

void GetURLCommand::handleGetURL(const QString& s)
{
    // 1. The scheme, exactly.
    if (!s.startsWith(QLatin1String("halvik2://"))) return;

    // 2. The usage event (kept on this machine).
    const QUrl url(s, QUrl::StrictMode);
    const bool parses = url.isValid();
    if (parses) {
        AnalyticsWrapper::logEvent(QStringLiteral("GetURLCommand.handleGetURL"),
                                   {{QStringLiteral("fullURL"), s},
                                    {QStringLiteral("primaryAction"), url.host().isEmpty() ? QVariant() : QVariant(url.host())},
                                    {QStringLiteral("subAction"), url.path()}},
                                   AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::none);
    }

    // 3. The outside handler.
    if (URLHandler::handle(s, URLHandler::Environment::mainApplication)) return;

    AppDelegate* delegate = AppDelegate::shared();

    // 4. The time recap.
    if (s.startsWith(TimeRecapNotifier::showRecapURL)) {
        QList<QPair<QString, QString>> items;
        if (parses && url.hasQuery()) items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        storeRange(recapRange(items));
        return;
    }

    // 5. Screen Time: today's Details layout, first grouping.
    if (s == ScreenTimeIntegrationNotificationHandler::presentScreenTimeURL) {
        storeRange({TimeRecapNotifier::dayUnit, 0});
        if (delegate)
            if (MainWindowShellAccess* window = delegate->mainWindowShellAccess()) {
                window->selectLayout(0);
                window->selectDetailGroupingMode(0);
            }
        return;
    }

    // 6. Editing a time entry.
    if (parses && EditTimeEntryFromURLCommand::handle(url, [](qint64 id) {
            if (AppDelegate* d = AppDelegate::shared())
                if (MainWindowShellAccess* window = d->mainWindowShellAccess()) window->editTaskActivity(id);
        }))
        return;

    // 7. Selecting projects.
    if (handleSelectProjectsURL(s)) return;

    // 8. A preference pane.
    if (s.startsWith(QLatin1String("halvik2://showPreferencePane/")) && delegate) {
        const QStringList components = s.split(QLatin1Char('/'));
        if (components.size() < 4) {
            showPreferencesWindowOnly(*delegate);
            return;
        }
        const auto identifier = paneIdentifierForURLName(components.at(3));
        if (!identifier) {
            showPreferencesWindowOnly(*delegate);
            return;
        }
        ViewController* pane = showPreferencePane(*identifier);
        if (pane && components.at(3) == QLatin1String("integrations") && components.size() > 4) {
            if (const auto descriptor = IntegrationDescriptor::fromRawValue(components.at(4)))
                if (PreferencesWindowShellAccess* preferences = delegate->preferencesController())
                    preferences->selectOrAddIntegration(*pane, *descriptor);
        }
        return;
    }

    // 9. The onboarding.
    if (s.startsWith(QLatin1String("halvik2://showOnboarding"))) {
        if (delegate && !delegate->onboardingController())
            delegate->showOnboardingWindow(QStringLiteral("showOnboardingAction"), true, std::nullopt);
        return;
    }

    // 10. The sign-in form.
    if (s.startsWith(QLatin1String("halvik2://showSyncLogin"))) {
        if (delegate) delegate->showSyncLoginForm(QStringLiteral("GetURLCommand_showSyncLogin"));
        return;
    }
}

// ---- Selecting projects ----

namespace {

ProjectListShellAccess* projectList()
{
    AppDelegate* delegate = AppDelegate::shared();
    if (!delegate) return nullptr;
    MainWindowShellAccess* window = delegate->mainWindowShellAccess();
    return window ? window->projectListController() : nullptr;
}

bool handleSelectProjects(const QString& s, bool isRetry)
{
    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.host().toLower() != QLatin1String("selectprojects")) return false;

    // A newer selectProjects URL replaces the retry of an older one.
    auto& state = urlState();
    if (!isRetry && state.retry) {
        state.retry->cancel();
        state.retry.reset();
        state.retryURL.clear();
    }

    QStringList components = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);

    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) return true;
    const auto holder = wrapper->db()->combinedProjectsHolder().value();
    if (!holder) return true;

    ProjectListShellAccess* list = projectList();
    if (!list) return true;

    if (list->hasOutlineView() && list->numberOfRows() == 0) {
        state.retryURL = s;
        state.retry = DispatchQueue::main().asyncAfter(0.1, [s] {
            urlState().retry.reset();
            urlState().retryURL.clear();
            handleSelectProjects(s, true);
        });
        return true;
    }

    std::vector<std::shared_ptr<const ProjectWrapper>> found;
    for (const QString& component : components)
        if (const ProjectWrapper* project = holder->projectWithIDOrName(component))
            if (const auto id = project->projectID())
                if (auto kept = holder->wrapper(*id)) found.push_back(std::move(kept));
    if (!found.empty())
        list->selectProjects(found);
    else
        list->selectAllActivitiesElement();
    return true;
}

}  // namespace

bool handleSelectProjectsURL(const QString& urlText)
{
    return handleSelectProjects(urlText, false);
}

bool hasPendingSelectProjectsRetryForTesting()
{
    return urlState().retry != nullptr;
}

void resetSelectProjectsRetryForTesting()
{
    if (urlState().retry) urlState().retry->cancel();
    urlState().retry.reset();
    urlState().retryURL.clear();
}

void installCurrentSelectionProvider()
{
    ApplicationScripting::setSelectionProvider([]() -> std::optional<ApplicationScripting::CurrentSelection> {
        ProjectListShellAccess* list = projectList();
        if (!list) return std::nullopt;
        return ApplicationScripting::CurrentSelection{list->describeClickedOrSelectedItems(), list->clickedOrSelectedProjectIDs()};
    });
}
