#include "HalvikUI/graphs/GraphScreenshots.h"

#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/activitylists/ActivityHolders.h"
#include "HalvikUI/graphs/ChartBuilders.h"
#include "HalvikUI/graphs/ChartOverlays.h"
#include "HalvikUI/graphs/PieChartViewController.h"

#include "HalvikDatabase/Database.h"
#include "appkit/Screenshots.h"
#include "foundation/Scheduler.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace {

std::shared_ptr<PotentiallyMutableDatabase> demoDatabase()
{
    auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) throw std::runtime_error("no database");
    return wrapper->db();
}

QDateTime startOfToday()
{
    const QDateTime now = Clock::shared().nowDateTime().toLocalTime();
    return QDateTime(now.date(), QTime(0, 0));
}

// The demo profile's recorded fortnight, by day.
QDateTime fortnightStart()
{
    return startOfToday().addDays(-13);
}

ItemDurations durations(const TimeGrouper::Group& group, bool byProject)
{
    const auto db = demoDatabase();
    const DateRangeHolder range(group.start, group.end);
    return byProject ? db->durationsByProject(range) : db->durationsByApplication(range);
}

StackedGraphDataHolder::Group stackedGroup(const TimeGrouper::Group& group, const ItemDurations& times)
{
    StackedGraphDataHolder::Group result;
    result.group = group;
    for (const auto& [item, seconds] : times.times()) result.durations[item] = seconds;
    result.total = times.totalTime();
    return result;
}

StackedGraphDataHolder stackedDays(const QDateTime& from, const QDateTime& to, bool byProject)
{
    StackedGraphDataHolder holder;
    holder.grouper = TimeGrouper(TimeGroupingMode::day);
    std::vector<StackedGraphDataHolder::Group> groups;
    for (const auto& group : holder.grouper.groups(from, to)) groups.push_back(stackedGroup(group, durations(group, byProject)));
    holder.contents = std::move(groups);
    return holder;
}

// A year of days: the recorded fortnight's days laid over the whole year.
StackedGraphDataHolder stackedYear()
{
    const QDateTime end = startOfToday().addDays(1);
    const QDateTime begin = end.addDays(-366);
    std::vector<ItemDurations> fortnight;
    const TimeGrouper days(TimeGroupingMode::day);
    for (const auto& group : days.groups(fortnightStart(), end)) fortnight.push_back(durations(group, true));
    StackedGraphDataHolder holder;
    holder.grouper = days;
    std::vector<StackedGraphDataHolder::Group> groups;
    const auto periods = days.groups(begin, end);
    for (size_t i = 0; i < periods.size(); ++i) {
        const size_t day = (i + fortnight.size() - periods.size() % fortnight.size()) % fortnight.size();
        groups.push_back(stackedGroup(periods[i], fortnight[day]));
    }
    holder.contents = std::move(groups);
    return holder;
}

// Σ rating × time ÷ total time of one range.
std::optional<double> productivityScore(const ItemDurations& times)
{
    if (!(times.totalTime() > 0)) return std::nullopt;
    const auto projects = demoDatabase()->combinedProjectsHolder().value();
    double weighted = 0;
    for (const auto& [id, seconds] : times.concreteTimes()) {
        if (!projects) break;
        auto it = projects->projectWrappersByID.find(Identifier<Project>(id));
        if (it != projects->projectWrappersByID.end() && it->second->backingEntity)
            weighted += it->second->backingEntity->productivityScore * seconds;
    }
    return weighted / times.totalTime();
}

GraphDataHolder<TimeGrouper> productivityPerDay()
{
    GraphDataHolder<TimeGrouper> holder;
    holder.grouper = TimeGrouper(TimeGroupingMode::day);
    std::vector<GraphDataHolder<TimeGrouper>::Group> groups;
    for (const auto& group : holder.grouper.groups(fortnightStart(), startOfToday().addDays(1)))
        groups.push_back({group, productivityScore(durations(group, true))});
    holder.contents = std::move(groups);
    return holder;
}

GraphDataHolder<DateComponentGrouper> averagePerHour()
{
    GraphDataHolder<DateComponentGrouper> holder;
    holder.grouper = DateComponentGrouper(DateComponentGroupingMode::hourOfDay);
    std::vector<double> sums(24, 0.0);
    const TimeGrouper hours(TimeGroupingMode::hour);
    for (const auto& group : hours.groups(fortnightStart(), startOfToday().addDays(1)))
        sums[size_t(group.start.time().hour())] += durations(group, true).totalTime();
    std::vector<GraphDataHolder<DateComponentGrouper>::Group> groups;
    for (const auto& group : holder.grouper.allGroups())
        groups.push_back({group, sums[size_t(group.component)] / 14});
    holder.contents = std::move(groups);
    return holder;
}

GraphDataHolder<DateComponentGrouper> productivityPerWeekday()
{
    GraphDataHolder<DateComponentGrouper> holder;
    holder.grouper = DateComponentGrouper(DateComponentGroupingMode::dayOfWeek);
    std::vector<double> weighted(7, 0.0);
    std::vector<double> totals(7, 0.0);
    const int first = int(QLocale().firstDayOfWeek());
    const TimeGrouper days(TimeGroupingMode::day);
    for (const auto& group : days.groups(fortnightStart(), startOfToday().addDays(1))) {
        const ItemDurations times = durations(group, true);
        const auto score = productivityScore(times);
        if (!score) continue;
        const size_t component = size_t((group.start.date().dayOfWeek() - first + 7) % 7);
        weighted[component] += *score * times.totalTime();
        totals[component] += times.totalTime();
    }
    std::vector<GraphDataHolder<DateComponentGrouper>::Group> groups;
    for (const auto& group : holder.grouper.allGroups()) {
        const size_t c = size_t(group.component);
        groups.push_back({group, totals[c] > 0 ? std::optional(weighted[c] / totals[c]) : std::nullopt});
    }
    holder.contents = std::move(groups);
    return holder;
}

// A card-like host around a chart view.
struct Card {
    QWidget host;
    explicit Card(QWidget* chart, QSize size)
    {
        host.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(chart);
        host.resize(size);
    }
};

QImage barChart(const ChartUpdate& update, QSize size)
{
    ChartController<OverlayBarChartView> controller;
    QWidget* view = controller.view();
    update(*controller.chartView());
    Card card(view, size);
    return screenshots::grab(&card.host);
}

std::shared_ptr<const CombinedProjectsHolder> demoProjects()
{
    return demoDatabase()->combinedProjectsHolder().value();
}

std::shared_ptr<const ApplicationsHolder> demoApplications()
{
    return demoDatabase()->applicationsHolder().value();
}

ChartUpdate weekOfProjects()
{
    return makeStackedTimeChart(stackedDays(startOfToday().addDays(-6), startOfToday().addDays(1), true),
                                LargeChartType::timePerProject, true, demoProjects(), demoApplications());
}

// A letter on the application's colour, as PNG data: the demo profile's
// applications carry no icons, and the gallery shows the icon path.
QByteArray letterIcon(const Application& application)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(application.color.isValid() ? application.color.darker(120) : QColor(Qt::gray));
        painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
        QFont font;
        font.setPixelSize(34);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, application.displayName().left(1).toUpper());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

PieChartUpdate appsPie()
{
    const DateRangeHolder range(fortnightStart(), startOfToday().addDays(1));
    const AppActivitiesHolder activities(demoDatabase()->appActivities(range), range);
    FlatActivityHolder::List list;
    for (const FlatGroupPointer& group : FlatActivityHolder::makeGroups(FlatAppActivityGroupingMode::application,
                                                                        activities, 0, std::nullopt, {}, nullptr)) {
        const auto& app = group->nodeType.application;
        if (!app || !app->icon.isEmpty()) {
            list.items.push_back(group);
            continue;
        }
        auto withIcon = std::make_shared<Application>(*app);
        withIcon->icon = letterIcon(*app);
        auto copy = std::make_shared<FlatActivityGroup>(*group);
        copy->nodeType.application = withIcon;
        list.items.push_back(copy);
    }
    return PieChartDataSetBuilder::fromActivityHolder(list, nullptr, 50, 0.005);
}

PieChartUpdate projectsPie()
{
    const DateRangeHolder range(fortnightStart(), startOfToday().addDays(1));
    return PieChartDataSetBuilder::fromProjects(demoProjects(), demoDatabase()->durationsByProject(range), 50, 0.005);
}

QImage pieChart(const PieChartUpdate& update, QSize size, bool legend)
{
    PieChartViewController controller;
    QWidget* view = controller.view();
    controller.applier()(update);
    if (legend) {
        auto& pie = *controller.pieChartView();
        pie.legend().horizontalAlignment = charts::Legend::HorizontalAlignment::right;
        pie.legend().verticalAlignment = charts::Legend::VerticalAlignment::top;
        pie.legend().orientation = charts::Legend::Orientation::vertical;
        pie.legend().enabled = true;
        pie.legend().textColor = QApplication::palette().color(QPalette::WindowText);
        pie.notifyDataSetChanged();
    }
    Card card(view, size);
    return screenshots::grab(&card.host);
}

// Shows the overlay of the element at `point` (a fraction of the chart's
// size) and paints the card with its popover.
QImage withOverlay(QWidget* chart, charts::ChartView& chartView, ChartOverlayHandler& handler, QPointF fraction,
                   const screenshots::Context& context)
{
    Card card(chart, QSize(520, 300));
    card.host.move(40, 280);
    card.host.show();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // The demo profile may count as sample data: the gallery shows the
    // overlay regardless.
    handler.setEnabledForTesting(true);
    handler.updateTrackingArea(&chartView);
    handler.showOverlay(QPointF(chartView.width() * fraction.x(), chartView.height() * fraction.y()));
    Popover* popover = handler.popover();
    if (!popover || !popover->window()) throw std::runtime_error("no popover");
    QWidget& window = *popover->window();
    window.setPalette(context.palette);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    // The card and the whole popover, wherever it opened.
    const QRect bounds = card.host.geometry().united(window.geometry()).adjusted(-8, -8, 8, 8);
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(context.palette.color(QPalette::Window).darker(104));
    {
        QPainter painter(&image);
        painter.drawImage(card.host.geometry().topLeft() - bounds.topLeft(), card.host.grab().toImage());
        painter.drawImage(window.geometry().topLeft() - bounds.topLeft(), window.grab().toImage());
    }
    handler.closePopover();
    return image;
}

}  // namespace

void registerChartScreenshots()
{
    screenshots::add(QStringLiteral("chart-stacked-week-projects"),
                     [](const screenshots::Context&) { return barChart(weekOfProjects(), QSize(640, 300)); }, true);
    screenshots::add(QStringLiteral("chart-stacked-year-days"), [](const screenshots::Context&) {
        return barChart(makeStackedTimeChart(stackedYear(), LargeChartType::timePerProject, true, demoProjects(),
                                             demoApplications()),
                        QSize(1200, 400));
    });
    screenshots::add(QStringLiteral("chart-productivity-large"), [](const screenshots::Context&) {
        return barChart(makeGroupedBarChart(productivityPerDay(), {ChartStyle::ContentType::productivityScore,
                                                                   ChartStyle::Size::large},
                                            BarChartFactory::bar()),
                        QSize(640, 300));
    });
    screenshots::add(QStringLiteral("chart-average-hours"), [](const screenshots::Context&) {
        return barChart(makeGroupedBarChart(averagePerHour(), {ChartStyle::ContentType::time, ChartStyle::Size::small},
                                            BarChartFactory::bar()),
                        QSize(420, 200));
    });
    screenshots::add(QStringLiteral("chart-productivity-weekdays"), [](const screenshots::Context&) {
        return barChart(makeGroupedBarChart(productivityPerWeekday(),
                                            {ChartStyle::ContentType::productivityScore, ChartStyle::Size::small},
                                            BarChartFactory::bar()),
                        QSize(300, 200));
    });
    screenshots::add(QStringLiteral("chart-pie-apps"),
                     [](const screenshots::Context&) { return pieChart(appsPie(), QSize(320, 320), false); }, true);
    screenshots::add(QStringLiteral("chart-pie-projects-legend"),
                     [](const screenshots::Context&) { return pieChart(projectsPie(), QSize(560, 320), true); });
    screenshots::add(QStringLiteral("chart-no-data"), [](const screenshots::Context&) {
        ChartController<OverlayBarChartView> controller;
        Card card(controller.view(), QSize(300, 180));
        return screenshots::grab(&card.host);
    });
    screenshots::add(QStringLiteral("chart-overlay-bar"), [](const screenshots::Context& context) {
        ChartController<OverlayBarChartView> controller;
        QWidget* view = controller.view();
        weekOfProjects()(*controller.chartView());
        // The last bar (today), low down where it is filled.
        return withOverlay(view, *controller.chartView(), controller.chartView()->overlayHandler(), {0.93, 0.9},
                           context);
    });
    screenshots::add(QStringLiteral("chart-overlay-pie"), [](const screenshots::Context& context) {
        PieChartViewController controller;
        QWidget* view = controller.view();
        controller.applier()(appsPie());
        return withOverlay(view, *controller.pieChartView(), controller.pieChartView()->overlayHandler(), {0.62, 0.2},
                           context);
    });
}
