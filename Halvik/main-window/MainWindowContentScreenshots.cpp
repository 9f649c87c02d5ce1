// Pictures of the main window's content: the Details layout under a
// horizontal and a vertical timeline, a week with the explanation in the
// timeline's place, and a day without data.

#include "main-window/MainWindowContentScreenshots.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/Screenshots.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "kits/DateRangePickerValue.h"
#include "main-window/MainWindowContentViewController.h"
#include "main-window/MainWindowController.h"

#include <QDate>

namespace {

struct Setting {
    std::optional<DateRangePickerValue> range;
    qint64 orientation = 0;
};

QImage renderContent(const Setting& setting)
{
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    const std::optional<QByteArray> previousRange = preferences.getData(MainWindowController::dateRangeKey);
    const qint64 previousOrientation = preferences.timelineOrientation();
    const bool previousHint = preferences.shouldHideHintAboutMissingTimeline();
    if (setting.range) preferences.set(QVariant(setting.range->encoded()), MainWindowController::dateRangeKey);
    preferences.setTimelineOrientation(setting.orientation);
    preferences.setShouldHideHintAboutMissingTimeline(false);

    QImage image;
    registerMainWindowStoryboard();
    if (auto controller = Storyboard::named(MainWindowController::storyboardName())
                              .instantiateController<MainWindowController>(MainWindowController::storyboardIdentifier())) {
        Window* window = controller->window();
        window->makeKeyAndOrderFront();
        controller->finishPreparingData();
        image = screenshots::grab(window, QSize(1360, 820));
        window->close();
    }

    if (previousRange) preferences.set(QVariant(*previousRange), MainWindowController::dateRangeKey);
    else preferences.removeObject(MainWindowController::dateRangeKey);
    preferences.setTimelineOrientation(previousOrientation);
    preferences.setShouldHideHintAboutMissingTimeline(previousHint);
    return image;
}

}  // namespace

void registerMainWindowContentScreenshots()
{
    screenshots::add(QStringLiteral("main-window-details"), [](const screenshots::Context&) {
        return renderContent({DateRangePickerValue::today(), 0});
    }, true);
    screenshots::add(QStringLiteral("main-window-vertical-timeline"), [](const screenshots::Context&) {
        return renderContent({DateRangePickerValue::today(), 1});
    });
    screenshots::add(QStringLiteral("main-window-week-explainer"), [](const screenshots::Context&) {
        return renderContent({DateRangePickerValue::calendarUnit(CalendarUnit::weekOfYear, 0), 0});
    });
    screenshots::add(QStringLiteral("main-window-no-data"), [](const screenshots::Context&) {
        // A day long before the demo profile's fortnight.
        const QDate day(2025, 11, 3);
        return renderContent({DateRangePickerValue::customDays(day, day), 0});
    });
}
