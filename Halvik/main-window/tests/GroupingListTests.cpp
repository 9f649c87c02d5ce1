// The grouping lists' model and controller as the main window uses them:
// sections in, elements and rows out, the selection and the predicate it
// carries.

#include "HalvikUI/GroupingListViewModel.h"
#include "appkit/Storyboard.h"
#include "main-window/GroupingListViewController.h"

#include <QAbstractScrollArea>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

GroupingListElement project(qint64 id, const char* title = "P")
{
    GroupingListElement e;
    e.kind = GroupingListElement::Kind::project;
    e.identifier = id;
    e.title = QString::fromLatin1(title);
    return e;
}

GroupingListElement filter(qint64 id, std::optional<ActivityPredicate> predicate)
{
    GroupingListElement e;
    e.kind = GroupingListElement::Kind::filter;
    e.identifier = id;
    e.title = QStringLiteral("F");
    e.predicate = std::move(predicate);
    return e;
}

class Section : public GroupingListViewModel {
public:
    explicit Section(std::vector<GroupingListElement> elements) : m_elements(std::move(elements)) {}
    std::vector<GroupingListElement> elements() const override { return m_elements; }

private:
    std::vector<GroupingListElement> m_elements;
};

TEST(GroupingListModelTest, TheSelectionsPredicate)
{
    GroupingListElement all;
    const ActivityPredicate noProject = ActivityPredicate::noProject();
    struct Row {
        const char* what;
        std::vector<GroupingListElement> selection;
        std::optional<ActivityPredicate> predicate;
    };
    const Row rows[] = {
        {"nothing selected: no filtering", {}, std::nullopt},
        {"all activities: no filtering", {project(1), all}, std::nullopt},
        {"projects by id", {project(3), project(1)}, ActivityPredicate::projects({1, 3})},
        {"a filter's own predicate", {filter(9, noProject)}, noProject},
        {"or-combined", {project(2), filter(9, noProject)},
         ActivityPredicate::orCombined({noProject, ActivityPredicate::projects({2})})},
    };
    for (const Row& row : rows) EXPECT_EQ(CombinedGroupingListViewModel::predicateFor(row.selection), row.predicate) << row.what;
}

TEST(GroupingListModelTest, SectionsBecomeElementsAndRepeatedSelectionsAreDropped)
{
    CombinedGroupingListViewModel model(GroupingListContentType::projects);
    EXPECT_TRUE(model.elements().empty());
    int changes = 0;
    rx::DisposeBag bag;
    model.didChange().subscribe([&changes](rx::Unit) { ++changes; }).disposed(bag);
    rx::BehaviorRelay<std::vector<std::shared_ptr<GroupingListViewModel>>> sections(
        {std::make_shared<Section>(std::vector{project(1), project(2)})});
    model.prepare(sections);
    ASSERT_EQ(model.elements().size(), 3u);
    EXPECT_EQ(model.elements().front().kind, GroupingListElement::Kind::allActivities);
    EXPECT_EQ(changes, 1);
    model.setDisplaysArchivedElements(true);
    model.setDisplaysArchivedElements(true);
    EXPECT_EQ(changes, 2);

    std::vector<std::vector<GroupingListElement>> selections;
    std::vector<std::optional<ActivityPredicate>> predicates;
    model.selectedElements().subscribe([&](const auto& s) { selections.push_back(s); }).disposed(bag);
    model.predicateForSelectedElements().subscribe([&](const auto& p) { predicates.push_back(p); }).disposed(bag);
    model.selectionDidChange({project(1)});
    model.selectionDidChange({project(1)});
    model.selectionDidChange({project(1, "Renamed")});
    EXPECT_EQ(selections.size(), 3u) << "the initial empty one, the first and the renamed one";
    EXPECT_EQ(predicates.size(), 2u) << "a rename keeps the predicate";
}

TEST(GroupingListControllerTest, PreparedListShowsTheModelAndReportsItsSelection)
{
    auto list = GroupingListViewController::fromStoryboard();
    ASSERT_TRUE(list);
    auto model = std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::filters);
    rx::BehaviorRelay<bool> loaded(false);
    list->loadViewIfNeeded();
    list->prepare(nullptr, model, loaded, GroupingListContentType::filters, nullptr, QStringLiteral("FilterList"), true);
    EXPECT_EQ(list->identifierName(), QStringLiteral("FilterList"));
    EXPECT_TRUE(list->inPopover());
    loaded.accept(true);
    EXPECT_TRUE(list->hasFinishedLoadingActivitiesRelay.value());
    EXPECT_EQ(list->scrollView(), static_cast<QAbstractScrollArea*>(list->outlineView()));

    rx::BehaviorRelay<std::vector<std::shared_ptr<GroupingListViewModel>>> sections(
        {std::make_shared<Section>(std::vector{filter(4, std::nullopt), filter(5, std::nullopt)})});
    model->prepare(sections);
    // The filter list has no row standing for all activities.
    ASSERT_EQ(list->outlineView()->numberOfRows(), 2);
    list->outlineView()->selectRowIndexes({1}, false);
    ASSERT_EQ(model->currentSelectedElements().size(), 1u);
    EXPECT_EQ(model->currentSelectedElements().front().identifier, 5);

    // New sections reload the list and keep the selection by element.
    sections.accept({std::make_shared<Section>(std::vector{filter(5, std::nullopt), filter(6, std::nullopt)})});
    EXPECT_EQ(list->outlineView()->selectedRowIndexes(), RowIndexes{0});
    Storyboard::resetForTesting();
}

TEST(GroupingListControllerTest, InAPopoverTheListAsksForItsRowsWithinBounds)
{
    struct Case {
        int filters;
        bool inPopover;
        QSize expected;  // empty: no preferred size
    };
    const int row = GroupingListViewController::groupingListRowHeight;
    const Case cases[] = {
        {2, true, QSize(320, 200)},
        {20, false, QSize()},
        {300, true, QSize(320, 800)},
    };
    for (const Case& c : cases) {
        auto list = GroupingListViewController::fromStoryboard();
        auto model = std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::filters);
        list->loadViewIfNeeded();
        list->prepare(nullptr, model, rx::Observable<bool>::just(true), GroupingListContentType::filters, nullptr,
                      QStringLiteral("FilterList"), c.inPopover);
        std::vector<QSize> announced;
        QObject::connect(list.get(), &ViewController::preferredContentSizeChanged,
                         [&announced](const QSize& size) { announced.push_back(size); });
        std::vector<GroupingListElement> elements;
        for (int i = 1; i <= c.filters; ++i) elements.push_back(filter(i, std::nullopt));
        rx::BehaviorRelay<std::vector<std::shared_ptr<GroupingListViewModel>>> sections({std::make_shared<Section>(elements)});
        model->prepare(sections);
        ASSERT_EQ(list->outlineView()->numberOfRows(), c.filters);
        EXPECT_EQ(list->preferredContentSize(), c.expected) << c.filters;
        EXPECT_EQ(announced.empty(), !c.inPopover || c.expected == QSize(320, 200)) << c.filters;
        if (c.inPopover) EXPECT_EQ(list->view()->maximumHeight(), 800);
    }
    // In between, the height follows the rows (and the popover with it).
    auto list = GroupingListViewController::fromStoryboard();
    auto model = std::make_shared<CombinedGroupingListViewModel>(GroupingListContentType::filters);
    list->loadViewIfNeeded();
    list->prepare(nullptr, model, rx::Observable<bool>::just(true), GroupingListContentType::filters, nullptr,
                  QStringLiteral("FilterList"), true);
    std::vector<GroupingListElement> elements;
    for (int i = 1; i <= 15; ++i) elements.push_back(filter(i, std::nullopt));
    rx::BehaviorRelay<std::vector<std::shared_ptr<GroupingListViewModel>>> sections({std::make_shared<Section>(elements)});
    model->prepare(sections);
    const int fifteen = list->preferredContentSize().height();
    EXPECT_GE(fifteen, 15 * row);
    EXPECT_LT(fifteen, 15 * row + 20);
    elements.push_back(filter(16, std::nullopt));
    sections.accept({std::make_shared<Section>(elements)});
    EXPECT_EQ(list->preferredContentSize().height(), fifteen + row);
    Storyboard::resetForTesting();
}

}  // namespace
