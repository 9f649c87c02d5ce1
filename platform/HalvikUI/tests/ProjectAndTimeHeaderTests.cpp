#include "HalvikUI/ProjectAndTimeHeaderView.h"

#include "ViewModelTestSupport.h"

#include "HalvikUI/ProjectAndTimeHeaderScreenshots.h"

#include "appkit/Button.h"
#include "appkit/Screenshots.h"
#include "foundation/NotificationCenter.h"

#include <QLabel>

namespace {

class ProjectAndTimeHeaderTest : public ViewModelTest {
protected:
    void prepare(ProjectAndTimeHeaderView& view)
    {
        view.prepare(db, total, selection, range, timeFilter, selectedRanges, batchEnabled, preview, accessory, nullptr,
                     *queue);
    }

    rx::BehaviorRelay<ProjectAndTimeHeaderView::VisibleTotal> total{{}};
    rx::BehaviorRelay<std::vector<GroupingListElement>> selection{{}};
    rx::BehaviorRelay<DateRangeHolder> range{DateRangeHolder(0, 86400)};
    rx::BehaviorRelay<std::optional<DateRangeHolder>> timeFilter{std::nullopt};
    rx::BehaviorRelay<std::vector<DateRangeHolder>> selectedRanges{{}};
    rx::BehaviorRelay<bool> batchEnabled{false};
    rx::BehaviorRelay<std::optional<BatchCreateTaskPreviewFactory::Preview>> preview{std::nullopt};
    rx::BehaviorRelay<QPointer<QWidget>> accessory{QPointer<QWidget>()};
};

GroupingListElement element(GroupingListElement::Kind kind, std::optional<std::int64_t> id, const char* title)
{
    GroupingListElement e;
    e.kind = kind;
    e.identifier = id;
    e.title = QString::fromUtf8(title);
    return e;
}

}  // namespace

TEST_F(ProjectAndTimeHeaderTest, ShowsSelectionRangeAndTotal)
{
    ProjectAndTimeHeaderView view;
    prepare(view);
    EXPECT_EQ(view.titleText(), QStringLiteral("All Activities"));
    EXPECT_FALSE(view.dateRangeText().isEmpty());
    EXPECT_TRUE(view.totalText().isEmpty());

    selection.accept({element(GroupingListElement::Kind::allActivities, std::nullopt, "All")});
    EXPECT_EQ(view.titleText(), QStringLiteral("All Activities"));
    selection.accept({element(GroupingListElement::Kind::project, 1, "Writing"),
                      element(GroupingListElement::Kind::filter, 2, "Mail")});
    EXPECT_EQ(view.titleText(), QStringLiteral("Writing, Mail"));

    total.accept({3725, {ActivityType::appActivities}});
    EXPECT_EQ(view.totalText(), QStringLiteral("1h 2m"));
    selectedRanges.accept({DateRangeHolder(0, 60), DateRangeHolder(100, 160)});
    EXPECT_EQ(view.totalText(), QStringLiteral("2m of 1h 2m"));
    total.accept({std::nullopt, {}});
    EXPECT_TRUE(view.totalText().isEmpty());

    const QString dayText = view.dateRangeText();
    timeFilter.accept(DateRangeHolder(3600, 5400));
    EXPECT_NE(view.dateRangeText(), dayText);
    timeFilter.accept(std::nullopt);
    EXPECT_EQ(view.dateRangeText(), dayText);
    // A range's end is exclusive: one day and two days read differently.
    range.accept(DateRangeHolder(0, 2 * 86400));
    EXPECT_NE(view.dateRangeText(), dayText);
}

TEST_F(ProjectAndTimeHeaderTest, BatchButtonOnlyWhileOfferedAndItCreatesThePreviewsEntries)
{
    Project project;
    db->mutate([&](DatabaseMutator& m) {
        project = m.insertProject(std::nullopt, QStringLiteral("Writing"), std::nullopt, std::nullopt, QColor(Qt::red), 0,
                                  false, std::nullopt, {});
    });
    ProjectAndTimeHeaderView view;
    prepare(view);
    BatchCreateTaskPreviewFactory::Preview offer;
    offer.projectID = project.id.rawValue;
    offer.entries = {DateRangeHolder(1000, 2000), DateRangeHolder(3000, 4000)};

    preview.accept(offer);
    EXPECT_TRUE(view.batchButtonTitle().isEmpty());  // the layout does not offer it
    EXPECT_FALSE(view.createTimeEntriesFromPreview());
    batchEnabled.accept(true);
    EXPECT_EQ(view.batchButtonTitle(), QStringLiteral("Create 2 time entries"));
    preview.accept(BatchCreateTaskPreviewFactory::Preview{project.id.rawValue, {DateRangeHolder(1000, 2000)}});
    EXPECT_EQ(view.batchButtonTitle(), QStringLiteral("Create 1 time entry"));
    preview.accept(BatchCreateTaskPreviewFactory::Preview{project.id.rawValue, {}});
    EXPECT_TRUE(view.batchButtonTitle().isEmpty());

    preview.accept(offer);
    view.batchButton()->click();
    EXPECT_TRUE(view.batchButtonTitle().isEmpty());  // used up until the next preview
    view.batchButton()->click();
    EXPECT_FALSE(view.createTimeEntriesFromPreview());
    const auto entries = db->taskActivities(DateRangeHolder(0, 10000));
    ASSERT_EQ(entries.size(), 2u);
    for (const TaskActivity& entry : entries) {
        EXPECT_EQ(entry.projectID, project.id);
        EXPECT_TRUE(entry.endDate.has_value());
    }
    EXPECT_EQ(entries[0].startDate + entries[1].startDate, 4000);
}

TEST_F(ProjectAndTimeHeaderTest, AccessoryViewIsPlacedAndSizeChangesArePosted)
{
    auto view = std::make_unique<ProjectAndTimeHeaderView>();
    int posts = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        ProjectAndTimeHeaderView::sizeChangedNotification, view.get(), std::nullopt, [&](const Notification&) { ++posts; });
    prepare(*view);
    view->resize(600, view->sizeHint().height());
    const int before = posts;

    QWidget accessoryWidget;
    accessoryWidget.setMinimumSize(80, 120);  // taller than the header's texts
    accessory.accept(QPointer<QWidget>(&accessoryWidget));
    EXPECT_EQ(view->accessoryView(), &accessoryWidget);
    EXPECT_EQ(accessoryWidget.parentWidget(), view.get());
    EXPECT_GT(posts, before);

    // Replacing the accessory gives the old one back to its owner; the
    // header never deletes a layout's view.
    QWidget other;
    accessory.accept(QPointer<QWidget>(&other));
    EXPECT_EQ(accessoryWidget.parentWidget(), nullptr);
    EXPECT_EQ(other.parentWidget(), view.get());
    view.reset();
    EXPECT_EQ(other.parentWidget(), nullptr);
}

TEST_F(ProjectAndTimeHeaderTest, AFailedWriteKeepsTheOffer)
{
    std::vector<QString> presented;
    db->setErrorPresenter([&](const DatabaseError& error, const QString&, int) { presented.push_back(error.message()); });
    ProjectAndTimeHeaderView view;
    prepare(view);
    batchEnabled.accept(true);
    preview.accept(BatchCreateTaskPreviewFactory::Preview{424242, {DateRangeHolder(1000, 2000)}});  // no such project
    EXPECT_FALSE(view.createTimeEntriesFromPreview());
    EXPECT_EQ(presented.size(), 1u);
    EXPECT_EQ(view.batchButtonTitle(), QStringLiteral("Create 1 time entry"));
    EXPECT_TRUE(db->taskActivities(DateRangeHolder(0, 10000)).empty());
}

TEST(ProjectAndTimeHeaderScreenshotTest, RendersInBothPalettes)
{
    screenshots::resetForTesting();
    registerProjectAndTimeHeaderScreenshots();
    const auto entries = screenshots::entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front().name, QStringLiteral("project-and-time-header"));
    EXPECT_TRUE(entries.front().alsoDark);
    for (bool dark : {false, true}) {
        const screenshots::Context context{dark, dark ? screenshots::darkPalette() : screenshots::lightPalette()};
        const QImage image = entries.front().render(context);
        EXPECT_EQ(screenshots::problemWithImage(image), QString()) << dark;
        EXPECT_EQ(image.width(), 900 * image.devicePixelRatio());
    }
    screenshots::resetForTesting();
}
