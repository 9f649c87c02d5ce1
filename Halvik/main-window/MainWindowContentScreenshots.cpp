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
    std::optional<screenshots::ScopedPreference> range;
    if (setting.range) range.emplace(MainWindowController::dateRangeKey, QVariant(setting.range->encoded()));
    const qint64 previousOrientation = preferences.timelineOrientation();
    const bool previousHint = preferences.shouldHideHintAboutMissingTimeline();
    preferences.setTimelineOrientation(setting.orientation);
    preferences.setShouldHideHintAboutMissingTimeline(false);
    const QImage image = screenshots::renderMainWindow(QSize(1360, 820));
    preferences.setTimelineOrientation(previousOrientation);
    preferences.setShouldHideHintAboutMissingTimeline(previousHint);
    return image;
}

}  // namespace

namespace screenshots {

ScopedPreference::ScopedPreference(QString key, std::optional<QVariant> value)
    : m_key(std::move(key)), m_previous(MainAppPreferences::sharedInstance().getObject(m_key))
{
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    if (value) preferences.set(*value, m_key);
    else preferences.removeObject(m_key);
}

ScopedPreference::~ScopedPreference()
{
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    if (m_previous) preferences.set(*m_previous, m_key);
    else preferences.removeObject(m_key);
}

QImage renderMainWindow(QSize size, const std::function<void(MainWindowController&)>& prepare,
                        const std::function<QImage(MainWindowController&, Window&)>& picture)
{
    registerMainWindowStoryboard();
    auto controller = Storyboard::named(MainWindowController::storyboardName())
                          .instantiateController<MainWindowController>(MainWindowController::storyboardIdentifier());
    if (!controller) return {};
    Window* window = controller->window();
    window->resize(size);
    window->makeKeyAndOrderFront();
    if (prepare) prepare(*controller);
    controller->finishPreparingData();
    QImage image = picture ? picture(*controller, *window) : grab(window, size);
    window->close();
    return image;
}

}  // namespace screenshots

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
