// Pictures of the Overview layout and of what its cards share.

#include "main-window/OverviewScreenshots.h"
#include "main-window/MainWindowContentScreenshots.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include "appkit/OutlineView.h"
#include "appkit/Screenshots.h"
#include "appkit/SharingService.h"
#include "appkit/Storyboard.h"
#include "appkit/Window.h"
#include "kits/DateRangePickerValue.h"
#include "main-window/MainWindowController.h"
#include "main-window/OverviewLayout.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QThread>

#include <chrono>
#include <functional>

namespace {

struct Options {
    QSize size = QSize(1360, 820);
    std::optional<qint64> chartMode;
    DateRangePickerValue range = DateRangePickerValue::pastDays(7);
};

// Opens the main window on the Overview, lets `withLayout` change it, and
// answers what `picture` makes of it (the window by default).
QImage renderOverview(const Options& options, const std::function<void(MainWindowController&, OverviewLayout&)>& withLayout = {},
                      const std::function<QImage(MainWindowController&, OverviewLayout&, Window&)>& picture = {})
{
    const screenshots::ScopedPreference range(MainWindowController::dateRangeKey, QVariant(options.range.encoded()));
    // Read when the layout is made: each picture's own mode, unset afterwards.
    const screenshots::ScopedPreference chartMode(
        OverviewLayout::chartModeKey, options.chartMode ? std::optional<QVariant>(QVariant(*options.chartMode)) : std::nullopt);
    return screenshots::renderMainWindow(
        options.size, [](MainWindowController& controller) { controller.selectLayout(MainWindowController::overview); },
        [&](MainWindowController& controller, Window& window) {
            OverviewLayout& layout = *controller.overviewLayout;
            if (withLayout) {
                withLayout(controller, layout);
                controller.finishPreparingData();
            }
            return picture ? picture(controller, layout, window) : screenshots::grab(&window, options.size);
        });
}

// Expands the first collapsed project row that holds subprojects.
void expandCollapsedProject(OverviewLayout& layout)
{
    const auto& list = layout.perProjectController()->projectListController();
    OutlineView* outline = list->outlineView();
    if (!outline) return;
    for (int row = 0; row < outline->numberOfRows(); ++row) {
        const OutlineItem item = outline->itemAtRow(row);
        auto node = std::dynamic_pointer_cast<const ActivityListHierarchyNode>(ActivityListController::displayableOf(item));
        if (!node || outline->isItemExpanded(item)) continue;
        for (const auto& child : node->children)
            if (child && !child->types.empty() &&
                child->types.front().specifier().kind() == DetailedGroupSpecifier::Kind::project) {
                outline->expandItem(item);
                return;
            }
    }
}

void chooseLargeChart(OverviewLayout& layout, LargeChartType type)
{
    QComboBox* menu = layout.largeChartController()->chartTypeSelector();
    menu->setCurrentIndex(int(type));
    emit menu->activated(int(type));
}

QImage sharedPicture(const std::optional<SharingItems>& items)
{
    if (!items || !items->image) return QImage();
    QImage image = *items->image;
    image.setDevicePixelRatio(1);
    return image;
}

// A card's shared picture once its pie has data: the pie follows its list
// on the main thread, which on a busy machine may be after the queues went
// idle. Waits a bounded while.
QImage sharedPictureOnceReady(MainWindowController& controller, const std::function<std::optional<SharingItems>()>& items)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<SharingItems> shared = items();
    while ((!shared || !shared->image) && std::chrono::steady_clock::now() < until) {
        QThread::msleep(5);
        controller.finishPreparingData();
        shared = items();
    }
    return sharedPicture(shared);
}

}  // namespace

void registerOverviewScreenshots()
{
    screenshots::add(QStringLiteral("overview"), [](const screenshots::Context&) { return renderOverview({}); }, true);
    screenshots::add(QStringLiteral("overview-average-chart"), [](const screenshots::Context&) {
        Options options;
        options.chartMode = 0;
        return renderOverview(options);
    });
    screenshots::add(QStringLiteral("overview-large-chart"), [](const screenshots::Context&) {
        Options options;
        options.chartMode = 2;
        return renderOverview(options);
    });
    screenshots::add(QStringLiteral("overview-narrow"), [](const screenshots::Context&) {
        Options options;
        options.size = QSize(820, 1100);
        return renderOverview(options);
    });
    screenshots::add(QStringLiteral("overview-project-expanded"), [](const screenshots::Context&) {
        return renderOverview({}, [](MainWindowController&, OverviewLayout& layout) { expandCollapsedProject(layout); });
    });
    screenshots::add(QStringLiteral("overview-large-chart-apps"), [](const screenshots::Context&) {
        Options options;
        options.chartMode = 2;
        return renderOverview(options, [](MainWindowController&, OverviewLayout& layout) {
            chooseLargeChart(layout, LargeChartType::timePerApp);
        });
    });
    screenshots::add(QStringLiteral("overview-large-chart-productivity"), [](const screenshots::Context&) {
        Options options;
        options.chartMode = 2;
        options.range = DateRangePickerValue::pastDays(14);
        return renderOverview(options, [](MainWindowController&, OverviewLayout& layout) {
            chooseLargeChart(layout, LargeChartType::productivityScore);
        });
    });
    screenshots::add(QStringLiteral("overview-share-menu"), [](const screenshots::Context&) {
        const Options options;
        return renderOverview(options, {}, [options](MainWindowController&, OverviewLayout& layout, Window& window) {
            QImage image = screenshots::grab(&window, options.size);
            Button* anchor = layout.perAppController()->shareButton();
            QImage menuPicture;
            QPoint at;
            {
                ScopedSharingMenuPresenter presenter([&](QMenu& menu, const QPoint& globalPosition) {
                    menu.ensurePolished();
                    menu.adjustSize();
                    menuPicture = screenshots::grab(&menu);
                    at = globalPosition;
                });
                layout.perAppController()->shareButtonClicked();
                for (int i = 0; i < 5 && menuPicture.isNull(); ++i) QCoreApplication::processEvents();
            }
            if (menuPicture.isNull() || !anchor) return image;
            const QPoint inWindow = window.mapFromGlobal(at);
            QPainter painter(&image);
            painter.drawImage(inWindow, menuPicture);
            painter.end();
            return image;
        });
    });
    screenshots::add(QStringLiteral("share-apps"), [](const screenshots::Context&) {
        return renderOverview({}, {}, [](MainWindowController& controller, OverviewLayout& layout, Window&) {
            return sharedPictureOnceReady(controller, [&] { return layout.perAppController()->sharedItems(); });
        });
    });
    screenshots::add(QStringLiteral("share-projects"), [](const screenshots::Context&) {
        return renderOverview({}, {}, [](MainWindowController& controller, OverviewLayout& layout, Window&) {
            return sharedPictureOnceReady(controller, [&] { return layout.perProjectController()->sharedItems(); });
        });
    });
    screenshots::add(QStringLiteral("share-productivity"), [](const screenshots::Context&) {
        Options options;
        options.range = DateRangePickerValue::pastDays(14);
        return renderOverview(options, {}, [](MainWindowController&, OverviewLayout& layout, Window&) {
            QImage image = layout.productivityChartsImage();
            image.setDevicePixelRatio(1);
            return image;
        });
    });
}
