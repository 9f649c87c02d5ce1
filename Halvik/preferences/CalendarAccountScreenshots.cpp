#include "preferences/CalendarAccountScreenshots.h"

#include "HalvikDatabase/Sync.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/AppleCalendarEventSource.h"
#include "HalvikUI/DemoData.h"
#include "appkit/Screenshots.h"
#include "appkit/Window.h"
#include "preferences/PreferencesPanes.h"
#include "preferences/PreferencesWindowControllerWithUndo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

constexpr size_t calendarPane = 4;
constexpr size_t accountPane = 7;

// The window with one pane active, as it opens.
QImage renderPane(size_t index, const std::function<bool(ViewController&)>& ready = {})
{
    auto controller = PreferencesWindowControllerWithUndo::makeConfigured(makePreferencesPanes(nullptr));
    ViewController* pane = controller->preferencePanes()[index].get();
    controller->activatePane(pane, false);
    Window* window = controller->window();
    (void)screenshots::grab(window);
    // Answers that come from other threads (the account's reads) get a
    // moment to arrive.
    if (ready) {
        QElapsedTimer waited;
        waited.start();
        while (!ready(*pane) && waited.elapsed() < 3000) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
    }
    controller->activatePane(pane, false);
    const QImage image = screenshots::grab(window);
    window->close();
    return image;
}

}  // namespace


void registerCalendarAndAccountScreenshots()
{
    screenshots::add(QStringLiteral("preferences-calendar-no-access"), [](const screenshots::Context&) {
        AppleCalendarEventSource::sharedInstance().setAuthorizationStatusForTesting(CalendarAuthorizationStatus::notDetermined);
        const QImage image = renderPane(calendarPane);
        AppleCalendarEventSource::sharedInstance().setAuthorizationStatusForTesting(std::nullopt);
        return image;
    });
    screenshots::add(QStringLiteral("preferences-calendar"), [](const screenshots::Context&) {
        AppleCalendarEventSource& source = AppleCalendarEventSource::sharedInstance();
        DemoData::writeDemoCalendars(source.calendarsFolder());
        MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
        preferences.setCalendarAccessGranted(true);
        preferences.setCalendarIntegrationEnabled(true);
        preferences.setHiddenCalendarIdentifiers({QStringLiteral("file:holidays.ics")});
        source.refreshSourcesIfNecessary();
        const QImage image = renderPane(calendarPane);
        // Later pictures show no calendar events.
        preferences.setCalendarIntegrationEnabled(false);
        return image;
    }, true);
    screenshots::add(QStringLiteral("preferences-account"), [](const screenshots::Context&) {
        SyncService::install(nullptr);
        return renderPane(accountPane);
    }, true);
    screenshots::add(QStringLiteral("preferences-account-signed-in"), [](const screenshots::Context&) {
        auto service = std::make_shared<ScriptedSyncService>();
        service->username = QStringLiteral("robin.lake@example.org");
        service->statusDescription = QStringLiteral("Last synchronized: today at 15:18");
        service->lastConsent.consent = true;
        SyncService::install(service);
        const QImage image = renderPane(accountPane, [](ViewController& pane) {
            auto* account = dynamic_cast<SyncPreferencesController*>(&pane);
            return !account || (account->syncAccountUsername() && account->dataAnalysisConsentCheckbox()->isEnabled() &&
                                account->syncStatusDescription().length() > 0);
        });
        SyncService::install(nullptr);
        return image;
    });
}
