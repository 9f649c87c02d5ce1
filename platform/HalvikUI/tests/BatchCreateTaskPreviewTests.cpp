#include "ViewModelTestSupport.h"

#include "HalvikUI/BatchCreateTaskPreviewFactory.h"

namespace {

constexpr double t0 = 800000000;

AppActivityWithStrings span(double start, double end)
{
    AppActivityWithStrings a;
    a.startDate = t0 + start;
    a.endDate = t0 + end;
    return a;
}

TaskActivity covering(double start, std::optional<double> end)
{
    TaskActivity t;
    t.startDate = t0 + start;
    if (end) t.endDate = t0 + *end;
    return t;
}

std::vector<std::pair<double, double>> relative(const std::vector<DateRangeHolder>& runs)
{
    std::vector<std::pair<double, double>> out;
    for (const auto& r : runs) out.emplace_back(r.startSeconds() - t0, r.endSeconds() - t0);
    return out;
}

TEST(BatchCreateTaskPreviewTest, RunsOfActivitiesNoTimeEntryCovers)
{
    const DateRangeHolder day(t0, t0 + 86400);
    using Runs = std::vector<std::pair<double, double>>;
    struct Case {
        const char* name;
        std::vector<AppActivityWithStrings> activities;
        std::vector<TaskActivity> entries;
        Runs expected;
    };
    const std::vector<Case> cases = {
        {"short gaps join, long gaps split", {span(0, 600), span(700, 1200), span(2000, 2600)}, {}, Runs{{0, 1200}, {2000, 2600}}},
        {"an entry cuts a run", {span(0, 1200)}, {covering(300, 600)}, Runs{{0, 300}, {600, 1200}}},
        {"a covered run disappears", {span(0, 1200)}, {covering(-10, 1300)}, Runs{}},
        {"leftovers under a minute dropped", {span(0, 1200)}, {covering(30, 1170)}, Runs{}},
        {"a running entry covers up to now", {span(0, 1200)}, {covering(600, std::nullopt)}, Runs{{0, 600}}},
        {"clipped to the range", {span(-500, 300)}, {}, Runs{{0, 300}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relative(BatchCreateTaskPreviewFactory::uncoveredRuns(c.activities, c.entries, day, t0 + 1500)), c.expected)
            << c.name;
}

TEST_F(ViewModelTest, PreviewOnlyForOneSelectedProjectOnTheQueue)
{
    rx::BehaviorRelay<std::vector<GroupingListElement>> selected{{}};
    rx::BehaviorRelay<std::vector<AppActivityWithStrings>> apps{{span(0, 600)}};
    rx::BehaviorRelay<std::vector<TaskActivity>> tasks{{}};
    rx::BehaviorRelay<DateRangeHolder> range{DateRangeHolder(t0, t0 + 86400)};
    Recorder<std::optional<BatchCreateTaskPreviewFactory::Preview>> previews(
        BatchCreateTaskPreviewFactory::previewObservable(selected, apps, tasks, range, *queue));
    settle();
    ASSERT_EQ(previews.values.size(), 1u);
    EXPECT_FALSE(previews.values.back()) << "nothing selected";

    GroupingListElement project;
    project.kind = GroupingListElement::Kind::project;
    project.identifier = 7;
    selected.accept({project});
    EXPECT_EQ(previews.values.size(), 1u) << "computed on the queue, not at once";
    settle();
    ASSERT_TRUE(previews.values.back());
    EXPECT_EQ(previews.values.back()->projectID, 7);
    EXPECT_EQ(previews.values.back()->count(), 1);

    tasks.accept({covering(0, 600)});
    settle();
    EXPECT_FALSE(previews.values.back()) << "everything covered";
}

}  // namespace
