#include "HalvikUI/AppleCalendarEventSource.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/timeline/TimelineDataSource.h"
#include "HalvikUI/timeline/TimelineView.h"
#include "HalvikUI/timeline/TimelineViewController.h"

#include "../../tests/ViewModelTestSupport.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr double day0 = 800000000;
const DateRangeHolder today(day0, day0 + 86400);
const DateRangeHolder tomorrow(day0 + 86400, day0 + 2 * 86400);

// The fixture day as build input (times relative to `day0`).
TimelineBuildInput fixtureDay()
{
    QFile file(QStringLiteral(HALVIK_TEST_SOURCE_DIR "/timeline/tests/timeline-day.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    TimelineBuildInput input;
    input.dateRange = today;
    input.now = day0 + root.value(QStringLiteral("now")).toDouble();

    std::vector<Project> projects;
    for (const auto& value : root.value(QStringLiteral("projects")).toArray()) {
        const QJsonObject o = value.toObject();
        Project p;
        p.id = Identifier<Project>(o.value(QStringLiteral("id")).toInteger());
        p.title = o.value(QStringLiteral("title")).toString();
        p.color = QColor(o.value(QStringLiteral("color")).toString());
        projects.push_back(p);
    }
    input.projects = CombinedProjectsHolder::make(projects, {});

    std::map<qint64, std::shared_ptr<Application>> applications;
    for (const auto& value : root.value(QStringLiteral("applications")).toArray()) {
        const QJsonObject o = value.toObject();
        auto app = std::make_shared<Application>();
        app->id = Identifier<Application>(o.value(QStringLiteral("id")).toInteger());
        app->bundleIdentifier = o.value(QStringLiteral("bundle")).toString();
        app->title = o.value(QStringLiteral("title")).toString();
        app->color = QColor(o.value(QStringLiteral("color")).toString());
        applications[app->id.rawValue] = app;
    }
    std::vector<AppActivityWithStrings> activities;
    for (const auto& value : root.value(QStringLiteral("activities")).toArray()) {
        const QJsonObject o = value.toObject();
        AppActivityWithStrings a;
        a.id = Identifier<AppActivity>(o.value(QStringLiteral("id")).toInteger());
        a.startDate = day0 + o.value(QStringLiteral("start")).toDouble();
        a.endDate = day0 + o.value(QStringLiteral("end")).toDouble();
        a.applicationID = Identifier<Application>(o.value(QStringLiteral("app")).toInteger());
        a.application = applications[a.applicationID.rawValue];
        if (o.contains(QStringLiteral("project")))
            a.projectID = Identifier<Project>(o.value(QStringLiteral("project")).toInteger());
        activities.push_back(a);
    }
    input.appActivities.unfiltered = AppActivitiesHolder(activities, today);
    std::vector<TaskActivity> entries;
    for (const auto& value : root.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject o = value.toObject();
        TaskActivity t;
        t.id = Identifier<TaskActivity>(o.value(QStringLiteral("id")).toInteger());
        t.startDate = day0 + o.value(QStringLiteral("start")).toDouble();
        if (o.contains(QStringLiteral("end"))) t.endDate = day0 + o.value(QStringLiteral("end")).toDouble();
        t.cachedTitle = o.value(QStringLiteral("title")).toString();
        if (o.contains(QStringLiteral("project")))
            t.projectID = Identifier<Project>(o.value(QStringLiteral("project")).toInteger());
        entries.push_back(t);
    }
    input.taskActivities.unfiltered = TaskActivitiesHolder(entries, today);
    return input;
}

const Timeline& timelineOfKind(const CompleteTimeline& timeline, Timeline::Kind kind)
{
    for (const Timeline& t : timeline.timelines())
        if (t.kind == kind) return t;
    throw std::runtime_error("no such timeline");
}

TEST(TimelineModelTest, BuildsTheRowsOfTheFixtureDay)
{
    const TimelineBuildInput input = fixtureDay();
    const auto timeline = CompleteTimeline::build(input);
    ASSERT_TRUE(timeline);
    EXPECT_EQ(timeline->dateRange(), today);
    ASSERT_EQ(timeline->timelines().size(), 2u) << "activities and time entries; no events";

    // Runs: the 30 s gap joins, the 2 min gap and a change of application or project split.
    const Timeline& apps = timelineOfKind(*timeline, Timeline::Kind::appActivities);
    ASSERT_EQ(apps.elements.size(), 4u);
    EXPECT_EQ(apps.elements[0].asDateRangeHolder(), DateRangeHolder(day0 + 32400, day0 + 34800));
    EXPECT_EQ(apps.elements[0].mergedCount, 2);
    EXPECT_EQ(apps.elements[0].color, QColor(QStringLiteral("#d0453a"))) << "the project's colour";
    EXPECT_EQ(apps.elements[2].color, QColor(QStringLiteral("#2a7de1"))) << "else the application's";
    EXPECT_EQ(apps.elements[3].color, QColor(QStringLiteral("#3aa655")));
    EXPECT_EQ(apps.dimension.rows, 1);

    // Entries: the call overlaps the design work and takes a second row;
    // the running timer reaches until now.
    const Timeline& tasks = timelineOfKind(*timeline, Timeline::Kind::taskActivities);
    ASSERT_EQ(tasks.elements.size(), 3u);
    EXPECT_EQ(tasks.dimension.rows, 2);
    EXPECT_EQ(tasks.elements[0].row, 0);
    EXPECT_EQ(tasks.elements[1].row, 1);
    EXPECT_EQ(tasks.elements[2].row, 0);
    EXPECT_TRUE(tasks.elements[2].isRunning);
    EXPECT_DOUBLE_EQ(tasks.elements[2].effectiveEnd(input.now + 600), input.now + 600) << "a running entry grows";
    EXPECT_EQ(tasks.elements[2].color, QColor(QStringLiteral("#d0453a")));
    EXPECT_EQ(tasks.elements[0].title, QStringLiteral("Design"));
    EXPECT_GE(tasks.dimension.thickness(), 2 * tasks.dimension.rowSize);

    // The merged runs the project guess reads.
    const auto& merged = timeline->mergedAppActivities();
    EXPECT_EQ(merged.unfiltered.items().size(), 4u);
    EXPECT_FALSE(merged.filtered);
    EXPECT_EQ(merged.unfiltered.items()[0].asDateRangeHolder(), apps.elements[0].asDateRangeHolder());
    EXPECT_EQ(merged.unfiltered.items()[0].projectID, Identifier<Project>(1));

    // Visible lookups: what overlaps 9:45–9:51 (the second run ends 9:40).
    const auto [first, last] = apps.indicesOverlapping(day0 + 35100, day0 + 35460, input.now);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 3u);
    // The running entry is found after its stored end.
    const auto [tf, tl] = tasks.indicesOverlapping(input.now + 300, input.now + 400, input.now + 600);
    EXPECT_EQ(tl - tf, 1u);
}

TEST(TimelineModelTest, FiltersDimRunsAndLongRangesAndEmptyRangesCarryNoRows)
{
    struct Case {
        const char* name;
        bool active;
        bool empty;
        bool calendar;
        bool integration;
        std::optional<size_t> timelines;  // none: no complete timeline
    };
    const Case cases[] = {
        {"one day", true, false, false, false, 2},
        {"with calendar and integration events", true, false, true, true, 4},
        {"two days or more", false, false, true, true, 0},
        {"nothing recorded", true, true, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        TimelineBuildInput input = fixtureDay();
        input.timelineIsActive = c.active;
        if (c.empty) {
            input.appActivities = {};
            input.taskActivities = {};
        }
        if (c.calendar) input.calendarEvents.push_back({"e", "Stand-up", day0 + 33000, day0 + 34800, QColor(Qt::blue), false});
        if (c.integration)
            input.integrationEvents.push_back({"i", "Ticket", day0 + 33000, day0 + 33600, QColor(Qt::green), false});
        const auto timeline = CompleteTimeline::build(input);
        if (!c.timelines) {
            EXPECT_FALSE(timeline) << c.name;
            continue;
        }
        ASSERT_TRUE(timeline) << c.name;
        EXPECT_EQ(timeline->timelines().size(), *c.timelines) << c.name;
        EXPECT_EQ(timeline->mergedAppActivities().unfiltered.isEmpty(), !c.active) << c.name << ": runs only for a day";
    }

    // A filter keeping only the browser's activity dims the other runs.
    TimelineBuildInput input = fixtureDay();
    std::vector<AppActivityWithStrings> kept;
    for (const auto& a : input.appActivities.unfiltered.items())
        if (a.id.rawValue == 4) kept.push_back(a);
    input.appActivities.filtered = AppActivitiesHolder(kept, today);
    const auto timeline = CompleteTimeline::build(input);
    ASSERT_TRUE(timeline);
    const Timeline& apps = timelineOfKind(*timeline, Timeline::Kind::appActivities);
    ASSERT_EQ(apps.elements.size(), 4u);
    EXPECT_TRUE(apps.elements[0].dimmed);
    EXPECT_FALSE(apps.elements[2].dimmed);
    ASSERT_TRUE(timeline->mergedAppActivities().filtered);
    EXPECT_EQ(timeline->mergedAppActivities().filtered->items().size(), 1u);
}

TEST(TimelineModelTest, VisibleLookupFindsEveryOverlappingElement)
{
    // Entries of mixed lengths (long ones start early and reach far), one running.
    TimelineBuildInput input;
    input.dateRange = today;
    input.now = day0 + 80000;
    std::vector<TaskActivity> entries;
    quint32 seed = 7;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < 300; ++i) {
        TaskActivity t;
        t.id = Identifier<TaskActivity>(i + 1);
        t.startDate = day0 + double(next() % 80000);
        if (i != 150) t.endDate = t.startDate + double(next() % (i % 10 == 0 ? 20000 : 900));
        entries.push_back(t);
    }
    input.taskActivities.unfiltered = TaskActivitiesHolder(entries, today);
    const auto timeline = CompleteTimeline::build(input);
    ASSERT_TRUE(timeline);
    const Timeline& tasks = timelineOfKind(*timeline, Timeline::Kind::taskActivities);
    const double paintNow = input.now + 3000;  // the running entry has grown since the build
    for (int q = 0; q < 200; ++q) {
        const double from = day0 + double(next() % 86000);
        const double to = from + double(next() % 5000);
        const auto [first, last] = tasks.indicesOverlapping(from, to, paintNow);
        for (size_t k = 0; k < tasks.elements.size(); ++k) {
            const TimelineElement& e = tasks.elements[k];
            const bool overlaps = e.effectiveEnd(paintNow) >= from && e.startDate <= to;
            if (overlaps) EXPECT_TRUE(k >= first && k < last) << "query " << q << " element " << k;
        }
    }
}

// MARK: - The view

class RecordingDelegate : public TimelineViewControllerDelegate {
public:
    std::optional<qint64> guessProject(const DateRange& range, TimelineDataSource&) override
    {
        guessed.push_back(range.asDateRangeHolder());
        return std::nullopt;
    }
    void timelineViewControllerRequestsReveal(TimelineViewController&, double date) override { reveals.push_back(date); }
    void timelineViewControllerRequestsSizeReevaluation(TimelineViewController&) override { ++sizeRequests; }

    std::vector<DateRangeHolder> guessed;
    std::vector<double> reveals;
    int sizeRequests = 0;
};

class TimelineViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        const TimelineBuildInput input = fixtureDay();
        scheduler->setWallTime(double(ReferenceDate::unixSecondsOfReferenceDate) + input.now);
        controller = std::make_shared<TimelineViewController>();
        controller->setDelegate(&delegate);
        // A data source that publishes nothing: the tests show their own timelines.
        controller->prepare(nullptr, dataSource, rx::just(today));
        view = controller->timelineView();
        view->resize(1020, 140);
        view->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        controller.reset();
        Scheduler::reset();
    }
    void show(NSView::Orientation orientation, QSize size)
    {
        TimelineBuildInput input = fixtureDay();
        input.orientation = orientation;
        controller->setOrientation(orientation);
        view->resize(size);
        QApplication::processEvents();
        view->setCompleteTimeline(CompleteTimeline::build(input));
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        TimelineContainerView* container = view->timelineContainer();
        QMouseEvent event(type, at, container->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(container, &event);
    }
    double x(double secondsAfterDayStart) const { return view->timelineContainer()->position(day0 + secondsAfterDayStart); }

    std::shared_ptr<VirtualScheduler> scheduler;
    RecordingDelegate delegate;
    TimelineDataSource dataSource;
    std::shared_ptr<TimelineViewController> controller;
    TimelineView* view = nullptr;
};

TEST_F(TimelineViewTest, MouseEventsMakeTheSelectionStreams)
{
    show(NSView::Orientation::horizontal, QSize(1020, 140));
    Recorder<std::optional<DateRangeHolder>> single(controller->singleEventTimelineViewSelectionRange());
    Recorder<std::optional<DateRangeHolder>> continuous(controller->continuousTimelineViewSelectionRange());
    TimelineContainerView* container = view->timelineContainer();
    const double appRowY = container->timelineOffset(0) + 10;

    // A drag from 9:00 to 10:00 through 9:30: continuous values only.
    mouse(QEvent::MouseButtonPress, {x(32400), appRowY});
    mouse(QEvent::MouseMove, {x(34200), appRowY});
    mouse(QEvent::MouseMove, {x(36000), appRowY});
    mouse(QEvent::MouseButtonRelease, {x(36000), appRowY}, Qt::NoButton);
    ASSERT_EQ(continuous.values.size(), 2u);
    EXPECT_TRUE(single.values.empty());
    ASSERT_TRUE(continuous.values.back());
    EXPECT_NEAR(continuous.values.back()->startSeconds(), day0 + 32400, 120);
    EXPECT_NEAR(continuous.values.back()->endSeconds(), day0 + 36000, 120);
    EXPECT_EQ(view->selectionRange(), continuous.values.back());
    EXPECT_FALSE(delegate.guessed.empty()) << "the selection asks for a project guess";

    // A click on the browser's run selects exactly its range, at once.
    mouse(QEvent::MouseButtonPress, {x(35700), appRowY});
    mouse(QEvent::MouseButtonRelease, {x(35700), appRowY}, Qt::NoButton);
    ASSERT_EQ(single.values.size(), 1u);
    EXPECT_EQ(single.values.back(), DateRangeHolder(day0 + 35400, day0 + 36000));

    // A click on the second row of entries selects the call, not the design work beneath it.
    const auto& rows = view->completeTimeline()->timelines()[1].dimension;
    const double callY = container->timelineOffset(1) + rows.inset + rows.rowSize + rows.spacing + rows.rowSize / 2;
    mouse(QEvent::MouseButtonPress, {x(34500), callY});
    mouse(QEvent::MouseButtonRelease, {x(34500), callY}, Qt::NoButton);
    ASSERT_EQ(single.values.size(), 2u);
    EXPECT_EQ(single.values.back(), DateRangeHolder(day0 + 34200, day0 + 35100));

    // A click beside the elements (on the axis) clears the selection.
    mouse(QEvent::MouseButtonPress, {x(50000), 5});
    mouse(QEvent::MouseButtonRelease, {x(50000), 5}, Qt::NoButton);
    ASSERT_EQ(single.values.size(), 3u);
    EXPECT_FALSE(single.values.back());
    EXPECT_EQ(continuous.values.size(), 2u);

    // A double click asks to reveal that moment.
    mouse(QEvent::MouseButtonDblClick, {x(36000), appRowY});
    ASSERT_EQ(delegate.reveals.size(), 1u);
    EXPECT_NEAR(delegate.reveals.back(), day0 + 36000, 120);

    // Hover shows the element's tooltip, only while hover is on.
    controller->setTimelineHoverEnabled(false);
    mouse(QEvent::MouseMove, {x(35700), appRowY}, Qt::NoButton);
    EXPECT_TRUE(container->toolTip().isEmpty());
    controller->setTimelineHoverEnabled(true);
    mouse(QEvent::MouseMove, {x(35700), appRowY}, Qt::NoButton);
    EXPECT_TRUE(container->toolTip().contains(QStringLiteral("Browser"))) << container->toolTip().toStdString();
    const auto hit = container->elementAt({x(35700), appRowY});
    ASSERT_TRUE(hit);
    const QString tip = container->toolTipText(view->completeTimeline()->timelines()[0].elements[hit->second]);
    EXPECT_TRUE(tip.contains(QStringLiteral("Browser"))) << tip.toStdString();
}

TEST_F(TimelineViewTest, ZoomStaysWithinOneToThirtyTwoAndKeepsTheCentre)
{
    show(NSView::Orientation::horizontal, QSize(1020, 140));
    TimelineContainerView* container = view->timelineContainer();
    EXPECT_FALSE(view->zoomOutAvailable());
    EXPECT_FALSE(view->needsPrimaryScroller());
    container->zoomOut(nullptr);
    EXPECT_EQ(container->zoom(), 1);

    container->setZoom(2, day0 + 36000);
    const auto visible = container->currentlyVisibleDateRange();
    ASSERT_TRUE(visible);
    const double centre = (visible->startSeconds() + visible->endSeconds()) / 2;
    EXPECT_NEAR(centre, day0 + 36000, 120);
    for (int i = 0; i < 6; ++i) {
        container->zoomIn(nullptr);
        const auto now = container->currentlyVisibleDateRange();
        ASSERT_TRUE(now);
        EXPECT_NEAR((now->startSeconds() + now->endSeconds()) / 2, centre, 120) << "step " << i;
    }
    EXPECT_EQ(container->zoom(), 32);
    EXPECT_FALSE(view->zoomInAvailable());
    EXPECT_TRUE(view->needsPrimaryScroller());
    EXPECT_NEAR(container->currentlyVisibleDateRange()->duration(), 86400.0 / 32, 86400.0 / 32 * 0.05);
    for (int i = 0; i < 7; ++i) container->zoomOut(nullptr);
    EXPECT_EQ(container->zoom(), 1);
    EXPECT_GT(delegate.sizeRequests, 0) << "a zoom step may change the need for a scroller";
}

TEST_F(TimelineViewTest, RectForTheVisibleRangeIsTheVisibleRectInBothOrientations)
{
    for (const auto orientation : {NSView::Orientation::horizontal, NSView::Orientation::vertical}) {
        const bool horizontal = orientation == NSView::Orientation::horizontal;
        show(orientation, horizontal ? QSize(1020, 140) : QSize(300, 700));
        TimelineContainerView* container = view->timelineContainer();
        container->setZoom(4, day0 + 40000);
        const auto visibleRange = container->currentlyVisibleDateRange();
        ASSERT_TRUE(visibleRange);
        const auto rect = container->rect(*visibleRange);
        ASSERT_TRUE(rect);
        const QRect visible = container->visibleRect();
        if (horizontal) {
            EXPECT_NEAR(rect->left(), visible.left(), 1);
            EXPECT_NEAR(rect->right(), visible.left() + visible.width(), 1);
            EXPECT_NEAR(rect->height(), container->height(), 0.5);
        } else {
            EXPECT_NEAR(rect->top(), visible.top(), 1);
            EXPECT_NEAR(rect->bottom(), visible.top() + visible.height(), 1);
            EXPECT_NEAR(rect->width(), container->width(), 0.5);
        }
        // A timeline's band; an unknown index and a range outside give nothing.
        const auto band = container->rect(DateRangeHolder(day0 + 36000, day0 + 37800), 1);
        ASSERT_TRUE(band);
        const double thickness = view->completeTimeline()->timelines()[1].dimension.thickness();
        EXPECT_DOUBLE_EQ(horizontal ? band->height() : band->width(), thickness);
        EXPECT_DOUBLE_EQ(horizontal ? band->top() : band->left(), container->timelineOffset(1));
        EXPECT_FALSE(container->rect(DateRangeHolder(day0 + 36000, day0 + 37800), 7));
        EXPECT_FALSE(container->rect(DateRangeHolder(day0 + 2 * 86400 + 10, day0 + 2 * 86400 + 20)));
        // Scrolling a rectangle into view moves the visible range onto it.
        container->scrollRectToVisible(container->rect(DateRangeHolder(day0 + 3600, day0 + 4000))->toAlignedRect());
        EXPECT_TRUE(container->currentlyVisibleDateRange()->contains(day0 + 3800.0));
        container->setZoom(1);
    }
}

TEST_F(TimelineViewTest, PaintsActivitiesInTheirColoursAndTheSelectionAsABand)
{
    show(NSView::Orientation::horizontal, QSize(1020, 140));
    TimelineContainerView* container = view->timelineContainer();
    auto render = [&] {
        QImage image(container->size(), QImage::Format_ARGB32);
        QPainter painter(&image);
        container->paintTimeline(painter, container->rect());
        return image;
    };
    const int appY = int(container->timelineOffset(0) + 10);
    QImage image = render();
    EXPECT_EQ(image.pixelColor(int(x(33000)), appY), QColor(QStringLiteral("#d0453a")));
    EXPECT_EQ(image.pixelColor(int(x(35700)), appY), QColor(QStringLiteral("#2a7de1")));
    const QColor empty = image.pixelColor(int(x(60000)), appY);

    view->setSelectionRange(DateRangeHolder(day0 + 55000, day0 + 65000));
    image = render();
    EXPECT_NE(image.pixelColor(int(x(60000)), appY), empty) << "the selection band shades the rows";

    // The running entry's bar grows with the clock.
    const Timeline& tasks = view->completeTimeline()->timelines()[1];
    const double end = container->rect(tasks.elements[2].asDateRangeHolder())->right();
    scheduler->setWallTime(scheduler->clock().now() + 1800);
    const QRectF grown = *container->rect(DateRangeHolder(tasks.elements[2].startDate,
                                                          tasks.elements[2].effectiveEnd(view->now())));
    EXPECT_GT(grown.right(), end + 10);
}

TEST_F(TimelineViewTest, ATwentyThreeHourDayLabelsTheHoursTheClockShows)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const DateRangeHolder day = DateRangeHolder::day(QDate(2026, 3, 29), berlin);
    ASSERT_DOUBLE_EQ(day.duration(), 23 * 3600.0);
    TimelineBuildInput input;
    input.dateRange = day;
    AppActivityWithStrings a;
    a.id = Identifier<AppActivity>(1);
    // 03:00 local: two hours after midnight on that day.
    a.startDate = day.startSeconds() + 2 * 3600;
    a.endDate = a.startDate + 1800;
    input.appActivities.unfiltered = AppActivitiesHolder({a}, day);
    input.now = day.startSeconds();
    view->setTimeZone(berlin);
    view->resize(23 * 60 + 2 * int(TimelineContainerView::margin), 120);
    QApplication::processEvents();
    view->setCompleteTimeline(CompleteTimeline::build(input));
    TimelineContainerView* container = view->timelineContainer();

    const auto ticks = container->axisTicks(day.startSeconds(), day.endSeconds() - 1);
    QStringList labels;
    for (const auto& tick : ticks) labels << tick.label;
    ASSERT_EQ(labels.size(), 23) << labels.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(labels[0], QStringLiteral("00:00"));
    EXPECT_EQ(labels[1], QStringLiteral("01:00"));
    EXPECT_EQ(labels[2], QStringLiteral("03:00")) << "02:00 does not exist that day";
    EXPECT_EQ(labels[22], QStringLiteral("23:00"));
    // The 03:00 activity sits two of the day's 23 hours along.
    const auto rect = container->rect(DateRangeHolder(a.startDate, a.endDate));
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->left(), TimelineContainerView::margin + 2 * 60, 0.5);
    EXPECT_NEAR(container->position(day.endSeconds()), container->width() - TimelineContainerView::margin, 0.5);
}

TEST_F(TimelineViewTest, ShowsOnlyTimelinesOfItsOrientationAndReturnsToTheLastVisibleRange)
{
    controller->setOrientation(NSView::Orientation::vertical);
    view->resize(300, 700);
    QApplication::processEvents();
    TimelineBuildInput input = fixtureDay();
    dataSource.completeTimeline().accept(CompleteTimeline::build(input));
    EXPECT_FALSE(view->representedRange()) << "built for the other orientation";

    const DateRangeHolder lastVisible(day0 + 10 * 3600, day0 + 13 * 3600);
    controller->setLastVisibleTimelineDateRange(lastVisible);
    input.orientation = NSView::Orientation::vertical;
    const int requestsBefore = delegate.sizeRequests;
    dataSource.completeTimeline().accept(CompleteTimeline::build(input));
    ASSERT_EQ(view->representedRange(), today);
    EXPECT_GT(delegate.sizeRequests, requestsBefore);
    EXPECT_EQ(view->timelineContainer()->zoom(), 8) << "the zoom that fits three hours of a day";
    const auto visible = view->timelineContainer()->currentlyVisibleDateRange();
    ASSERT_TRUE(visible);
    EXPECT_TRUE(visible->contains(lastVisible.startSeconds() + 1.5 * 3600));
    EXPECT_FALSE(controller->lastVisibleTimelineDateRange()) << "used once";

    // Absent again (a new range loading): nothing shown.
    dataSource.completeTimeline().accept(std::nullopt);
    EXPECT_FALSE(view->representedRange());
}

// MARK: - The data source with the view models

class TimelineDataSourceTest : public ViewModelTest {
protected:
    void prepare()
    {
        unfiltered = std::make_unique<UnfilteredActivityListViewModel>(db, dateRange.asObservable(), *queue,
                                                                        *prefetchQueue);
        list = std::make_unique<ActivityListViewModel>();
        list->prepare(unfiltered->normalAppActivities(), unfiltered->normalTaskActivities(),
                      db->applicationsHolder().asObservable(), search.asObservable(), filters.asObservable(),
                      projects.asObservable(), *queue);
        list->prepareTimeFilter(rx::just(std::optional<DateRangeHolder>()), *queue);
        source = std::make_unique<TimelineDataSource>();
        source->prepare(db, *list, AppleCalendarEventSource::sharedInstance(), dateRange.asObservable(),
                        unfiltered->normalAppActivities(), unfiltered->normalTaskActivities(),
                        integrationEvents.asObservable(), orientation.asObservable(), active.asObservable(),
                        rx::just(true), true, true, true, db->combinedProjectsHolder().asObservable(),
                        search.asObservable(), filters.asObservable(), projects.asObservable(),
                        primaryChanged.asObservable(),
                        rx::just(TimelineEventAligner::WidthRecommendation::zero()), *queue);
    }
    void TearDown() override
    {
        source.reset();
        list.reset();
        unfiltered.reset();
        AppleCalendarEventSource::resetForTesting();
        ViewModelTest::TearDown();
    }
    std::optional<CompleteTimeline> current() const { return source->currentCompleteTimeline(); }

    rx::BehaviorRelay<DateRangeHolder> dateRange{today};
    rx::BehaviorRelay<std::optional<QString>> search{std::nullopt};
    rx::BehaviorRelay<std::optional<ActivityPredicate>> filters{std::nullopt};
    rx::BehaviorRelay<std::optional<ActivityPredicate>> projects{std::nullopt};
    rx::BehaviorRelay<std::vector<TimelineEvent>> integrationEvents{{}};
    rx::BehaviorRelay<NSView::Orientation> orientation{NSView::Orientation::horizontal};
    rx::BehaviorRelay<bool> active{true};
    rx::PublishSubject<rx::Unit> primaryChanged;
    std::unique_ptr<UnfilteredActivityListViewModel> unfiltered;
    std::unique_ptr<ActivityListViewModel> list;
    std::unique_ptr<TimelineDataSource> source;
};

TEST_F(TimelineDataSourceTest, FollowsTheRangeTheOrientationTheDatabaseAndTheCalendar)
{
    record(*db, day0 + 100, day0 + 200, QStringLiteral("com.editor"));
    record(*db, day0 + 220, day0 + 400, QStringLiteral("com.editor"));
    entry(*db, day0 + 1000, day0 + 1600, QStringLiteral("Review"));
    prepare();
    EXPECT_FALSE(current()) << "absent while loading";
    settle();
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->dateRange(), today);
    EXPECT_EQ(source->numberOfTimelines(), 2);
    EXPECT_EQ(current()->timelines()[0].elements.size(), 1u) << "the two activities are one run";
    EXPECT_GE(source->timelineView(nullptr, 1).rows, 1);
    ASSERT_TRUE(source->allAppActivitiesMergedTimeline());
    EXPECT_EQ(source->allAppActivitiesMergedTimeline()->unfiltered.items().size(), 1u);

    // Another orientation: rebuilt for it.
    orientation.accept(NSView::Orientation::vertical);
    settle();
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->orientation(), NSView::Orientation::vertical);

    // A write shows.
    record(*db, day0 + 5000, day0 + 5600, QStringLiteral("com.browser"));
    settle();
    EXPECT_EQ(current()->timelines()[0].elements.size(), 2u);

    // The calendar's events get a timeline of their own.
    AppleCalendarEventSource::sharedInstance().setEvents(
        {{QStringLiteral("m"), QStringLiteral("Meeting"), day0 + 3000, day0 + 4800, false, QString(), QColor(Qt::blue)}});
    settle();
    EXPECT_EQ(source->numberOfTimelines(), 3);

    // A range without anything: absent at once and after loading.
    dateRange.accept(tomorrow);
    EXPECT_FALSE(current());
    settle();
    EXPECT_FALSE(current());
    EXPECT_EQ(source->numberOfTimelines(), 0);

    // Two days: present, without rows.
    active.accept(false);
    dateRange.accept(DateRangeHolder(day0, day0 + 2 * 86400));
    settle();
    ASSERT_TRUE(current());
    EXPECT_EQ(source->numberOfTimelines(), 0);

    // The batch preview becomes dashed elements.
    rx::BehaviorRelay<std::optional<BatchCreateTaskPreviewFactory::Preview>> preview{
        BatchCreateTaskPreviewFactory::Preview{0, {DateRangeHolder(day0 + 100, day0 + 400)}}};
    source->connectBatchCreateTaskPreviewObservable(preview.asObservable());
    ASSERT_EQ(source->previewElements().value().size(), 1u);
    EXPECT_EQ(source->previewElements().value()[0].kind, TimelineElement::Kind::preview);
}

// Events from the calendars folder show once calendar events are on, and
// follow the calendar choice and the canceled-events setting.
TEST_F(TimelineDataSourceTest, ShowsTheFolderCalendarsEventsUnderTheCalendarPreferences)
{
    AppleCalendarEventSource& calendars = AppleCalendarEventSource::sharedInstance();
    QDir().mkpath(calendars.calendarsFolder());
    auto stamp = [](double reference) {
        return QDateTime::fromSecsSinceEpoch(qint64(reference) + ReferenceDate::unixSecondsOfReferenceDate, QTimeZone::utc())
            .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
            .toLatin1();
    };
    QFile file(QDir(calendars.calendarsFolder()).filePath(QStringLiteral("work.ics")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nX-WR-CALNAME:Work\r\n"
               "BEGIN:VEVENT\r\nUID:a@test\r\nDTSTART:" + stamp(day0 + 3000) + "\r\nDTEND:" + stamp(day0 + 4800) +
               "\r\nSUMMARY:Meeting\r\nEND:VEVENT\r\n"
               "BEGIN:VEVENT\r\nUID:b@test\r\nDTSTART:" + stamp(day0 + 6000) + "\r\nDTEND:" + stamp(day0 + 7000) +
               "\r\nSUMMARY:Dropped\r\nSTATUS:CANCELLED\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    file.close();
    calendars.setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    record(*db, day0 + 100, day0 + 200, QStringLiteral("com.editor"));
    prepare();
    settle();
    ASSERT_TRUE(current());
    const int withoutCalendar = source->numberOfTimelines();
    auto calendarEvents = [&]() -> size_t {
        if (source->numberOfTimelines() == withoutCalendar) return 0;
        return current()->timelines().back().elements.size();
    };
    EXPECT_EQ(calendarEvents(), 0u) << "off until enabled";

    const struct {
        const char* what;
        std::function<void()> change;
        size_t events;
    } steps[] = {
        {"enabled", [&] { preferences.setCalendarIntegrationEnabled(true); }, 1},
        {"canceled ones shown", [&] { preferences.setCalendarIntegrationExcludeCanceledEvents(false); }, 2},
        {"calendar unticked", [&] { preferences.setHiddenCalendarIdentifiers({QStringLiteral("file:work.ics")}); }, 0},
        {"ticked again, canceled hidden", [&] {
             preferences.setHiddenCalendarIdentifiers({});
             preferences.setCalendarIntegrationExcludeCanceledEvents(true);
         }, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        settle();
        EXPECT_EQ(calendarEvents(), step.events);
    }
    for (const QString& key : {PreferenceKeys::calendarIntegrationEnabled, PreferenceKeys::calendarIntegrationExcludeCanceledEvents,
                               PreferenceKeys::hiddenCalendarIdentifiers})
        preferences.removeObject(key);
    QDir(calendars.calendarsFolder()).removeRecursively();
}

}  // namespace

