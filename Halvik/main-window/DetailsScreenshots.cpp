// Pictures of the Details layout in its three modes, an activity list's
// context menu and inline renaming, the Unified settings and the Teams page.

#include "main-window/DetailsScreenshots.h"
#include "main-window/MainWindowContentScreenshots.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/AppleCalendarEventSource.h"
#include "HalvikUI/DemoData.h"
#include "HalvikUI/activitylists/UnifiedGroupingSettingsController.h"
#include "activity-lists/ActivityListController.h"
#include "appkit/Popover.h"
#include "appkit/Screenshots.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "kits/DateRangePickerValue.h"
#include "main-window/DetailLayout.h"
#include "main-window/MainWindowController.h"
#include "main-window/MainWindowLayoutSelection.h"
#include "main-window/TeamsLayout.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>

namespace {

// Opens the main window on today in `mode`, runs `withWindow` and answers
// what it painted.
QImage renderDetails(int mode, QSize size, const std::function<QImage(MainWindowController&, Window&)>& withWindow = {})
{
    const screenshots::ScopedPreference section(DetailLayout::selectedSectionKey, QVariant(qint64(mode)));
    const screenshots::ScopedPreference range(MainWindowController::dateRangeKey,
                                              QVariant(DateRangePickerValue::today().encoded()));
    return screenshots::renderMainWindow(size, {}, withWindow);
}

std::shared_ptr<HierarchicalActivityListController> unifiedList(MainWindowController& controller)
{
    if (!controller.detailLayout) return nullptr;
    return controller.detailLayout->hierarchicalActivityListControllers().front();
}

// The first row at the given level that has a title group of time entries.
int firstRow(OutlineView& outline, const std::function<bool(const ActivityListDisplayable&)>& test)
{
    for (int row = 0; row < outline.numberOfRows(); ++row)
        if (auto item = ActivityListController::displayableOf(outline.itemAtRow(row)); item && test(*item)) return row;
    return -1;
}

QImage withMenu(QImage window, QMenu& menu, QPoint at)
{
    menu.ensurePolished();
    menu.adjustSize();
    const QImage picture = screenshots::grab(&menu);
    QPainter painter(&window);
    painter.drawImage(at, picture);
    painter.end();
    return window;
}

}  // namespace

void registerDetailsScreenshots()
{
    const QSize full(1360, 820);
    screenshots::add(QStringLiteral("details-unified"), [full](const screenshots::Context&) {
        return renderDetails(DetailLayout::unified, full);
    });
    screenshots::add(QStringLiteral("details-chronological"), [full](const screenshots::Context&) {
        return renderDetails(DetailLayout::chronological, full);
    });
    screenshots::add(QStringLiteral("details-split"), [full](const screenshots::Context&) {
        return renderDetails(DetailLayout::split, full);
    });
    screenshots::add(QStringLiteral("details-split-narrow"), [](const screenshots::Context&) {
        return renderDetails(DetailLayout::split, QSize(760, 900));
    });
    // The timeline with the demo calendars' events of the day.
    screenshots::add(QStringLiteral("details-calendar-events"), [full](const screenshots::Context&) {
        AppleCalendarEventSource& source = AppleCalendarEventSource::sharedInstance();
        DemoData::writeDemoCalendars(source.calendarsFolder());
        MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
        preferences.setCalendarAccessGranted(true);
        preferences.setCalendarIntegrationEnabled(true);
        source.refreshSourcesIfNecessary();
        const QImage image = renderDetails(DetailLayout::unified, full);
        preferences.setCalendarIntegrationEnabled(false);
        return image;
    });
    screenshots::add(QStringLiteral("activity-list-context-menu"), [full](const screenshots::Context&) {
        return renderDetails(DetailLayout::unified, full, [full](MainWindowController& controller, Window& window) {
            auto list = unifiedList(controller);
            QImage image = screenshots::grab(&window, full);
            if (!list || !list->outlineView()) return image;
            OutlineView& outline = *list->outlineView();
            const int row = firstRow(outline, [](const ActivityListDisplayable& item) {
                return !item.allActivities().empty() && dynamic_cast<const ProjectRepresentable*>(&item) &&
                       dynamic_cast<const ProjectRepresentable*>(&item)->projectWrapper();
            });
            if (row < 0) return image;
            outline.selectRowIndexes({row}, false);
            image = screenshots::grab(&window, full);
            Menu menu;
            menu.setContextWidget(&outline);
            list->buildContextMenu(menu);
            menu.update();
            const QPoint at = outline.viewport()->mapTo(&window, outline.rectOfRow(row).center());
            return withMenu(image, *menu.qmenu(), at);
        });
    });
    screenshots::add(QStringLiteral("activity-list-rename"), [full](const screenshots::Context&) {
        return renderDetails(DetailLayout::unified, full, [full](MainWindowController& controller, Window& window) {
            // Laid out and painted once first, so that the list has its rows
            // and its size before the editor opens on one of them.
            QImage image = screenshots::grab(&window, full);
            auto list = unifiedList(controller);
            if (list && list->outlineView()) {
                OutlineView& outline = *list->outlineView();
                outline.expandItem(OutlineItem(), true);
                const int row = firstRow(outline, [](const ActivityListDisplayable& item) {
                    const auto* node = dynamic_cast<const ActivityListHierarchyNode*>(&item);
                    return node && node->types.size() == 1 &&
                           node->types.front().specifier().kind() == DetailedGroupSpecifier::Kind::taskActivityTitle;
                });
                if (row >= 0) {
                    outline.selectRowIndexes({row}, false);
                    outline.scrollRowToVisible(row);
                    list->editClickedTaskActivityTitle();
                }
            }
            // Painted as it stands: laying the window out again would end the editing.
            QCoreApplication::processEvents();
            if (list && list->isRenaming()) image = window.grab().toImage();
            if (list && list->outlineView() && list->isRenaming()) list->outlineView()->endEditing(false);
            return image;
        });
    });
    screenshots::add(QStringLiteral("unified-grouping-settings"), [](const screenshots::Context&) {
        UnifiedGroupingSettingsController settings(UnifiedGrouping::boundToSharedPreferences(), true);
        return screenshots::grab(settings.view());
    });
    screenshots::add(QStringLiteral("teams-signed-out"), [](const screenshots::Context&) {
        TeamsLayout teams;
        auto page = teams.controller()->teamsLayoutController();
        page->prepare(nullptr, teams.active);
        teams.activate();
        QWidget* view = teams.controller()->view();
        return screenshots::grab(view, QSize(1000, 760));
    }, true);
}
