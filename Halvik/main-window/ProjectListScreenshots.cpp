// Screenshots of the project and filter list, its context menu, the
// editors and the migration confirmation, over the demo profile.

#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/GroupingEditorController.h"
#include "HalvikUI/PredicateEditorViewController.h"
#include "appkit/Alert.h"
#include "appkit/Menu.h"
#include "appkit/Screenshots.h"
#include "appkit/Window.h"
#include "foundation/OperationQueue.h"
#include "foundation/Scheduler.h"
#include "main-window/GroupingListViewController.h"
#include "main-window/MainWindowFilters.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

void rightPress(QWidget* viewport, const QPoint& point, bool press)
{
    QMouseEvent event(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, QPointF(point),
                      viewport->mapToGlobal(QPointF(point)), Qt::RightButton, press ? Qt::RightButton : Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
}

struct Fixture {
    std::shared_ptr<PotentiallyMutableDatabase> db;
    std::shared_ptr<CombinedGroupingListViewModel> model;
    std::shared_ptr<GroupingListViewController> list;
    std::unique_ptr<OperationQueue> queue;
};

ItemDurations lastWeeksDurations(const Database& db)
{
    const double now = Clock::shared().now() - double(ReferenceDate::unixSecondsOfReferenceDate);
    const DateRangeHolder range(now - 14 * 86400.0, now);
    return totalDurationsByElement(AppActivitiesHolder(db.appActivities(range), range),
                                   TaskActivitiesHolder(db.taskActivities(range), range), now);
}

std::optional<Fixture> makeList(GroupingListContentType type, const QSize& size)
{
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) return std::nullopt;
    Fixture f;
    f.db = wrapper->db();
    f.queue = std::make_unique<OperationQueue>(QStringLiteral("Screenshot queue"));
    f.model = std::make_shared<CombinedGroupingListViewModel>(type);
    f.list = GroupingListViewController::fromStoryboard();
    const QString name = type == GroupingListContentType::projects ? QStringLiteral("ScreenshotTaskList")
                                                                  : QStringLiteral("ScreenshotFilterList");
    f.list->prepare(f.db, f.model, rx::Observable<bool>::just(true), type, nullptr, name, type == GroupingListContentType::filters);
    if (type == GroupingListContentType::projects) {
        f.model->prepare(rx::Observable<std::vector<std::shared_ptr<GroupingListViewModel>>>::just(projectGroupingListSections(
            f.db, f.db->combinedProjectsHolder().value(), f.db->teamMembershipsHolder().value(),
            rx::Observable<ItemDurations>::just(lastWeeksDurations(*f.db)), rx::Observable<TaskActivitiesHolder>::never())));
    } else {
        const double now = Clock::shared().now() - double(ReferenceDate::unixSecondsOfReferenceDate);
        const DateRangeHolder range(now - 14 * 86400.0, now);
        f.model->prepare(rx::Observable<std::vector<std::shared_ptr<GroupingListViewModel>>>::just(
            {std::make_shared<FilterGroupingListViewModel>(f.db, f.db->filtersHolder().value(),
                                                           rx::Observable<AppActivitiesHolder>::just(
                                                               AppActivitiesHolder(f.db->appActivities(range), range)),
                                                           rx::Observable<bool>::just(true), *f.queue)}));
        f.queue->waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    f.list->view()->resize(size);
    return f;
}

QImage projectList()
{
    auto f = makeList(GroupingListContentType::projects, QSize(280, 620));
    if (!f) return QImage();
    if (auto c = f->model->element(QStringLiteral("projects:personal")); c && c->fullChildren().size() > 1)
        f->list->selectItems({c->fullChildren()[0].fullChildren().empty() ? c->fullChildren()[0] : c->fullChildren()[0].fullChildren()[0]}, true);
    return screenshots::grab(f->list->view(), QSize(280, 620));
}

QImage contextMenu()
{
    auto f = makeList(GroupingListContentType::projects, QSize(280, 620));
    if (!f) return QImage();
    Window host;
    host.setContentView(f->list->view());
    host.resize(280, 620);
    host.show();
    OutlineView* outline = f->list->outlineView();
    const int row = std::min(2, outline->numberOfRows() - 1);
    const QPoint point = outline->rectOfRow(row).center();
    rightPress(outline->viewport(), point, true);
    Menu menu;
    f->list->menuNeedsUpdate(menu);
    // Validated from the list, as its own context menu is.
    menu.setContextWidget(outline);
    menu.update();
    QMenu* qmenu = menu.qmenu();
    if (!qmenu) return QImage();
    const QImage image = screenshots::grab(qmenu, qmenu->sizeHint());
    rightPress(outline->viewport(), point, false);
    return image;
}

QImage filterPopover()
{
    auto f = makeList(GroupingListContentType::filters, QSize(320, 240));
    if (!f) return QImage();
    f->list->updatePreferredContentSize();
    return screenshots::grab(f->list->view(), f->list->preferredContentSize());
}

QImage projectEditor()
{
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) return QImage();
    const auto holder = wrapper->db()->combinedProjectsHolder().value();
    const ProjectWrapper* ruled = nullptr;
    for (const ProjectWrapper* w : holder->allByRuleListPosition())
        if (w->backingEntity && w->backingEntity->predicate && !ruled) ruled = w;
    if (!ruled) return QImage();
    GroupingEditorController editor(*ruled->backingEntity, false, wrapper->db());
    return screenshots::grab(editor.view(), editor.view()->sizeHint().expandedTo(QSize(460, 260)));
}

QImage filterEditorWithInvalidRule()
{
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) return QImage();
    const auto filters = wrapper->db()->filtersHolder().value();
    if (!filters || filters->rootWrapper->children.empty()) return QImage();
    GroupingEditorController editor(*filters->rootWrapper->children.front()->backingEntity, wrapper->db());
    editor.loadViewIfNeeded();
    editor.predicateEditor()->setRuleText(QStringLiteral("windowTitle CONTAINS[c] \"report\" AND"));
    return screenshots::grab(editor.view(), editor.view()->sizeHint().expandedTo(QSize(460, 220)));
}

QImage migrateConfirmation()
{
    Window host;
    host.resize(480, 200);
    auto alert = std::make_shared<Alert>();
    alert->setMessageText(QStringLiteral("Do you want to migrate these projects to the team 'Aurora Studio'?"));
    alert->setInformativeText(
        QStringLiteral("This will copy all selected projects and their sub-projects to this team. All corresponding app usage "
                       "and time entries will be moved to the new projects.\n\nNote that this migration should be done by "
                       "only one team member; other team members can then manually drag their own app usage and time "
                       "entries onto these projects instead."));
    alert->addButtonWithTitle(QStringLiteral("Migrate"));
    alert->addButtonWithTitle(QStringLiteral("Cancel"));
    Alert::beginSheet(alert, &host);
    return screenshots::grabOpenMessageBoxes();
}

}  // namespace

namespace {

// A renderer that leaves no widget waiting for deletion behind it: the next
// renderer may walk every widget while it processes events.
screenshots::Renderer tidy(QImage (*render)())
{
    return [render](const screenshots::Context&) {
        QImage image = render();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return image;
    };
}

}  // namespace

void registerProjectListScreenshots()
{
    screenshots::add(QStringLiteral("project-list"), tidy(projectList), true);
    screenshots::add(QStringLiteral("project-list-context-menu"), tidy(contextMenu));
    screenshots::add(QStringLiteral("filter-popover"), tidy(filterPopover));
    screenshots::add(QStringLiteral("project-editor"), tidy(projectEditor));
    screenshots::add(QStringLiteral("filter-editor-invalid-rule"), tidy(filterEditorWithInvalidRule));
    screenshots::add(QStringLiteral("migrate-confirmation"), tidy(migrateConfirmation));
}
