#include "ViewModelTestSupport.h"

#include "HalvikUI/LatestComputation.h"

#include <QStringList>

namespace {

// A day of the database's time (seconds since the reference date).
constexpr double day0 = 800000000;
const DateRangeHolder today(day0, day0 + 86400);
const DateRangeHolder tomorrow(day0 + 86400, day0 + 2 * 86400);

QStringList titles(const AppActivitiesHolder& holder)
{
    QStringList out;
    for (const auto& a : holder.items()) out << a.windowTitle.value_or(QString());
    return out;
}

AppActivityWithStrings activity(std::optional<qint64> project, const QString& bundle, const QString& title)
{
    AppActivityWithStrings a;
    if (project) a.projectID = Identifier<Project>(*project);
    auto application = std::make_shared<Application>();
    application->bundleIdentifier = bundle;
    a.application = application;
    a.windowTitle = title;
    return a;
}

TEST(ActivityPredicateTest, MatchesByReportedIdsNoProjectOrRuleOrCombined)
{
    const auto rule = *Predicate::parse(QStringLiteral("application.bundleIdentifier == \"com.mail\""));
    const auto parentOnly = ActivityPredicate::projects({1});
    const auto none = ActivityPredicate::noProject();
    const auto byRule = ActivityPredicate::rule(rule);
    const auto combined = ActivityPredicate::orCombined({parentOnly, none, byRule});

    struct Case {
        const char* name;
        ActivityPredicate predicate;
        AppActivityWithStrings subject;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"listed project", parentOnly, activity(1, "com.editor", "a"), true},
        {"sub-project not listed: no descendants added", parentOnly, activity(2, "com.editor", "a"), false},
        {"no project", none, activity(std::nullopt, "com.editor", "a"), true},
        {"no project vs assigned", none, activity(1, "com.editor", "a"), false},
        {"rule on application", byRule, activity(7, "com.mail", "a"), true},
        {"rule misses", byRule, activity(7, "com.editor", "a"), false},
        {"combined: id", combined, activity(1, "com.editor", "a"), true},
        {"combined: no project", combined, activity(std::nullopt, "com.editor", "a"), true},
        {"combined: rule", combined, activity(9, "com.mail", "a"), true},
        {"combined: none", combined, activity(9, "com.editor", "a"), false},
        {"empty predicate lets nothing through", ActivityPredicate(), activity(std::nullopt, "com.mail", "a"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.predicate.matches(c.subject), c.expected) << c.name;

    TaskActivity assigned;
    assigned.projectID = Identifier<Project>(1);
    TaskActivity unassigned;
    EXPECT_TRUE(combined.matches(assigned));
    EXPECT_TRUE(combined.matches(unassigned));
    EXPECT_FALSE(byRule.matches(assigned)) << "a time entry has none of the fields a rule compares";
    EXPECT_EQ(ActivityPredicate::orCombined({parentOnly, ActivityPredicate::projects({2})}).projectIDs(),
              (std::set<qint64>{1, 2}));
}

TEST_F(ViewModelTest, LatestComputationDropsLateOlderResultsAndRequeuesExternalCancels)
{
    std::vector<int> published;
    auto computation = std::make_shared<LatestComputation<int>>(*queue, [&](const int& v) { published.push_back(v); });

    // The older work ignores its cancellation and finishes after the newer
    // request: its result must not show.
    computation->request([&](const Operation&) -> std::optional<int> {
        computation->request([](const Operation&) -> std::optional<int> { return 2; });
        return 1;
    });
    settle();
    EXPECT_EQ(published, std::vector<int>{2});

    // Someone else cancels the queue (a new date range) without a newer
    // request: the work is still wanted and comes back.
    published.clear();
    computation->request([](const Operation&) -> std::optional<int> { return 3; });
    queue->cancelAllOperations();
    settle();
    EXPECT_EQ(published, std::vector<int>{3});

    // A failed computation publishes nothing and is not retried.
    published.clear();
    int runs = 0;
    computation->request([&](const Operation&) -> std::optional<int> {
        ++runs;
        return std::nullopt;
    });
    settle();
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(runs, 1);
}

class ActivityListTest : public ViewModelTest {
protected:
    void makeLists()
    {
        unfiltered = std::make_unique<UnfilteredActivityListViewModel>(db, dateRange.asObservable(),
                                                                        deviceFilter.asObservable(), *queue, *prefetchQueue);
        list = std::make_unique<ActivityListViewModel>();
        list->prepare(unfiltered->normalAppActivities(), unfiltered->normalTaskActivities(),
                      db->applicationsHolder().asObservable(), search.asObservable(), filters.asObservable(),
                      projects.asObservable(), *queue);
        list->prepareTimeFilter(timeFilter.asObservable(), *queue);
        derived = std::make_unique<ActivityListDerivedValues>(*list, *queue);
    }
    void TearDown() override
    {
        derived.reset();
        list.reset();
        unfiltered.reset();
        ViewModelTest::TearDown();
    }

    rx::BehaviorRelay<DateRangeHolder> dateRange{today};
    rx::BehaviorRelay<DeviceFilter> deviceFilter{DeviceFilter()};
    rx::BehaviorRelay<std::optional<QString>> search{std::nullopt};
    rx::BehaviorRelay<std::optional<ActivityPredicate>> filters{std::nullopt};
    rx::BehaviorRelay<std::optional<ActivityPredicate>> projects{std::nullopt};
    rx::BehaviorRelay<std::optional<DateRangeHolder>> timeFilter{std::nullopt};
    std::unique_ptr<UnfilteredActivityListViewModel> unfiltered;
    std::unique_ptr<ActivityListViewModel> list;
    std::unique_ptr<ActivityListDerivedValues> derived;
};

TEST_F(ActivityListTest, ReadsTheRangeOnTheQueueAndDeliversOnlyTheNewestRange)
{
    record(*db, day0 + 100, day0 + 200, QStringLiteral("com.editor"), QStringLiteral("today"));
    record(*db, day0 + 86400 + 100, day0 + 86400 + 400, QStringLiteral("com.editor"), QStringLiteral("tomorrow"));
    entry(*db, day0 + 1000, day0 + 1600, QStringLiteral("Review"));
    makeLists();
    Recorder<AppActivitiesHolder> apps(unfiltered->normalAppActivities());
    EXPECT_TRUE(apps.values.empty()) << "nothing is read on the main thread";

    // Two ranges before the queue ran: only the newer one is published.
    dateRange.accept(tomorrow);
    settle();
    ASSERT_EQ(apps.values.size(), 1u);
    EXPECT_EQ(apps.values.back().range(), tomorrow);
    EXPECT_EQ(titles(apps.values.back()), QStringList{QStringLiteral("tomorrow")});

    dateRange.accept(today);
    settle();
    EXPECT_EQ(titles(apps.values.back()), QStringList{QStringLiteral("today")});
    Recorder<double> total(derived->total());
    Recorder<double> entriesOnly(derived->total({ActivityType::taskActivities}));
    EXPECT_DOUBLE_EQ(total.values.back(), 100 + 600);
    EXPECT_DOUBLE_EQ(entriesOnly.values.back(), 600);

    // A running timer counts up to now.
    scheduler->setWallTime(double(ReferenceDate::unixSecondsOfReferenceDate) + day0 + 2600);
    entry(*db, day0 + 2000, std::nullopt, QStringLiteral("Running"));
    settle();
    EXPECT_DOUBLE_EQ(entriesOnly.values.back(), 600 + 600);
}

// A list that combines the activities with the entries (debounced, as the
// holders do) groups once per new range, with both of that range, never
// the new activities with the old entries.
TEST_F(ActivityListTest, CombinedListsSeeTheActivitiesAndEntriesOfOneRangeTogether)
{
    record(*db, day0 + 100, day0 + 200, QStringLiteral("com.editor"), QStringLiteral("today"));
    entry(*db, day0 + 1000, day0 + 1600, QStringLiteral("Today's entry"));
    record(*db, day0 + 86400 + 100, day0 + 86400 + 400, QStringLiteral("com.editor"), QStringLiteral("tomorrow"));
    entry(*db, day0 + 86400 + 1000, day0 + 86400 + 1600, QStringLiteral("Tomorrow's entry"));
    makeLists();
    struct Pair {
        DateRangeHolder apps;
        DateRangeHolder entries;
    };
    const auto pairsOf = [](rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> apps,
                            rx::Observable<FilteredTimelineHolder<TaskActivity>> entries) {
        return rx::combineLatest(rx::debounceDependentUpdates, apps, entries)
            .map([](const FilteredTimelineHolder<AppActivityWithStrings>& a, const FilteredTimelineHolder<TaskActivity>& t) {
                return Pair{a.effective().range(), t.effective().range()};
            });
    };
    Recorder<Pair> byTime(pairsOf(list->filteredAppActivitiesByTime(), list->filteredTaskActivitiesByTime()));
    Recorder<Pair> filtered(pairsOf(list->filteredAppActivities(), list->filteredTaskActivities()));
    settle();
    for (Recorder<Pair>* pairs : {&byTime, &filtered}) {
        ASSERT_FALSE(pairs->values.empty());
        EXPECT_EQ(pairs->values.back().apps, today);
    }
    const size_t byTimeBefore = byTime.values.size();
    const size_t filteredBefore = filtered.values.size();

    dateRange.accept(tomorrow);
    settle();
    for (auto [pairs, before] : {std::pair{&byTime, byTimeBefore}, std::pair{&filtered, filteredBefore}}) {
        ASSERT_EQ(pairs->values.size(), before + 1);
        EXPECT_EQ(pairs->values.back().apps, tomorrow);
        EXPECT_EQ(pairs->values.back().entries, tomorrow);
    }
}

TEST_F(ActivityListTest, RedoesTheListsOnOwnAndOtherConnectionsWrites)
{
    makeLists();
    Recorder<AppActivitiesHolder> apps(unfiltered->normalAppActivities());
    Recorder<FilteredTimelineHolder<TaskActivity>> entries(list->filteredTaskActivitiesByTime());
    settle();
    ASSERT_FALSE(apps.values.empty());
    EXPECT_TRUE(apps.values.back().isEmpty());

    record(*db, day0 + 10, day0 + 70, QStringLiteral("com.editor"), QStringLiteral("ours"));
    settle();
    EXPECT_EQ(titles(apps.values.back()), QStringList{QStringLiteral("ours")});

    // The helper process writes through its own connection.
    auto other = open();
    record(*other, day0 + 100, day0 + 160, QStringLiteral("com.mail"), QStringLiteral("theirs"));
    entry(*other, day0 + 200, day0 + 500, QStringLiteral("Call"));
    ASSERT_TRUE(db->reloadHoldersChangedElsewhere());
    settle();
    EXPECT_EQ(titles(apps.values.back()), (QStringList{QStringLiteral("ours"), QStringLiteral("theirs")}));
    ASSERT_FALSE(entries.values.empty());
    ASSERT_EQ(entries.values.back().effective().items().size(), 1u);
    EXPECT_EQ(entries.values.back().effective().items()[0].cachedTitle, QStringLiteral("Call"));
    other.reset();
}

TEST_F(ActivityListTest, SearchPredicatesAndTimeFilterNarrowTheLists)
{
    Project work;
    db->mutate([&](DatabaseMutator& m) {
        work = m.insertProject(std::nullopt, QStringLiteral("Work"), std::nullopt, std::nullopt, QColor(Qt::red), 0,
                               false, std::nullopt, {});
    });
    const auto cafe = record(*db, day0 + 0, day0 + 600, QStringLiteral("com.browser"), QStringLiteral("Café menu"));
    record(*db, day0 + 600, day0 + 1200, QStringLiteral("com.editor"), QStringLiteral("notes.txt"));
    record(*db, day0 + 3600, day0 + 4200, QStringLiteral("com.mail"), QStringLiteral("Inbox"));
    db->mutate([&](DatabaseMutator& m) { AppActivity::SetProjectID(work.id, {cafe.id}).enforcePermissionsAndApply(m); });
    entry(*db, day0 + 3600, day0 + 3900, QStringLiteral("CAFE planning"), work.id);
    makeLists();
    Recorder<FilteredTimelineHolder<AppActivityWithStrings>> filtered(list->filteredAppActivities());
    Recorder<FilteredTimelineHolder<AppActivityWithStrings>> byTime(list->filteredAppActivitiesByTime());
    Recorder<FilteredTimelineHolder<TaskActivity>> entriesByTime(list->filteredTaskActivitiesByTime());
    Recorder<double> total(derived->total());
    settle();
    ASSERT_FALSE(filtered.values.empty());
    EXPECT_FALSE(filtered.values.back().filtered) << "no filter applies";
    EXPECT_EQ(filtered.values.back().unfiltered.items().size(), 3u);
    // The entry lies inside Inbox's time: those seconds count once.
    EXPECT_DOUBLE_EQ(total.values.back(), 1800);

    struct Case {
        const char* name;
        std::optional<QString> query;
        std::optional<ActivityPredicate> projectsPredicate;
        std::optional<ActivityPredicate> filtersPredicate;
        QStringList apps;
        int entries;
    };
    const auto mailRule = ActivityPredicate::rule(*Predicate::parse(QStringLiteral("application.bundleIdentifier == \"com.mail\"")));
    const std::vector<Case> cases = {
        {"case and diacritics ignored", QStringLiteral("  cafe "), std::nullopt, std::nullopt, {QStringLiteral("Café menu")}, 1},
        {"application name", QStringLiteral("EDITOR"), std::nullopt, std::nullopt, {QStringLiteral("notes.txt")}, 0},
        {"white space only: no search", QStringLiteral("  "), std::nullopt, std::nullopt,
         {QStringLiteral("Café menu"), QStringLiteral("notes.txt"), QStringLiteral("Inbox")}, 1},
        {"project", std::nullopt, ActivityPredicate::projects({work.id.rawValue}), std::nullopt, {QStringLiteral("Café menu")}, 1},
        {"no project", std::nullopt, ActivityPredicate::noProject(), std::nullopt,
         {QStringLiteral("notes.txt"), QStringLiteral("Inbox")}, 0},
        {"filter rule and project both apply", std::nullopt, ActivityPredicate::noProject(), mailRule, {QStringLiteral("Inbox")}, 0},
    };
    for (const Case& c : cases) {
        search.accept(c.query);
        projects.accept(c.projectsPredicate);
        filters.accept(c.filtersPredicate);
        settle();
        EXPECT_EQ(titles(byTime.values.back().effective()), c.apps) << c.name;
        EXPECT_EQ(int(entriesByTime.values.back().effective().items().size()), c.entries) << c.name;
    }

    // The timeline selection narrows by time and counts within it.
    search.accept(std::nullopt);
    projects.accept(std::nullopt);
    filters.accept(std::nullopt);
    timeFilter.accept(DateRangeHolder(day0 + 300, day0 + 900));
    settle();
    ASSERT_TRUE(byTime.values.back().filtered);
    EXPECT_EQ(titles(byTime.values.back().effective()), (QStringList{QStringLiteral("Café menu"), QStringLiteral("notes.txt")}));
    EXPECT_TRUE(entriesByTime.values.back().effective().isEmpty());
    EXPECT_DOUBLE_EQ(total.values.back(), 600);

    timeFilter.accept(std::nullopt);
    settle();
    EXPECT_FALSE(byTime.values.back().filtered);
    EXPECT_DOUBLE_EQ(total.values.back(), 1800);
}

TEST_F(ActivityListTest, DeviceFilterKeepsTheChosenDevicesActivities)
{
    Device there;
    db->mutate([&](DatabaseMutator& m) { there = m.insertDevice(QStringLiteral("other-mac"), QStringLiteral("Other"), false); });
    record(*db, day0, day0 + 60, QStringLiteral("com.editor"), QStringLiteral("here"));
    record(*db, day0 + 100, day0 + 160, QStringLiteral("com.editor"), QStringLiteral("there"), there.id);
    makeLists();
    Recorder<AppActivitiesHolder> prefiltered(unfiltered->prefilteredAppActivities());
    Recorder<AppActivitiesHolder> normal(unfiltered->normalAppActivities());
    settle();
    EXPECT_EQ(normal.values.back().items().size(), 2u) << "no device filter: every device";
    EXPECT_TRUE(normal.values.back().isSameSnapshot(prefiltered.values.back()))
        << "without a device filter both streams carry one snapshot, not a copy";
    deviceFilter.accept(DeviceFilter(std::vector<Device>{there}));
    settle();
    EXPECT_EQ(prefiltered.values.back().items().size(), 2u);
    EXPECT_EQ(titles(normal.values.back()), QStringList{QStringLiteral("there")});
}

}  // namespace
