#include "shell/WelcomeView.h"

#include "HalvikDatabase/Database.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "appkit/Button.h"
#include "appkit/Layout.h"
#include "appkit/Panels.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "foundation/ProcessInfo.h"
#include "foundation/Scheduler.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QShortcut>

#include <gtest/gtest.h>

namespace {

QStringList loggedEvents()
{
    QFile file(AnalyticsWrapper::logFilePath());
    QStringList names;
    if (!file.open(QIODevice::ReadOnly)) return names;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int at = line.indexOf("\"name\":\"");
        if (at < 0) continue;
        const int start = at + 8;
        names.append(QString::fromUtf8(line.mid(start, line.indexOf('"', start) - start)));
    }
    return names;
}

struct RecordingDelegate : ProjectCreationAreaDelegate {
    QList<QList<QUrl>> created;
    int manual = 0;
    void createProjects(const QList<QUrl>& fromFolders) override { created.append(fromFolders); }
    void createProjectManually() override { ++manual; }
};

class WelcomeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainAppPreferences::resetSharedInstanceForTesting();
        MainAppPreferences::sharedInstance().removeObject(QStringLiteral("runCount"));
        MainAppPreferences::sharedInstance().removeObject(QStringLiteral("WelcomeView_hasHiddenWelcomeLayout"));
        QFile::remove(AnalyticsWrapper::logFilePath());
        WelcomeLayout::resetForTesting();
        ASSERT_TRUE(folders.isValid());
        for (const char* name : {"Website", "Thesis", "Ops"}) QDir(folders.path()).mkdir(QString::fromUtf8(name));
        QFile file(folders.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void TearDown() override
    {
        WelcomeLayout::resetForTesting();
        DatabaseWrapper::setSharedInstance(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QUrl folder(const char* name) const { return QUrl::fromLocalFile(folders.filePath(QString::fromUtf8(name))); }

    std::shared_ptr<PotentiallyMutableDatabase> openDatabase()
    {
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = folders.filePath(QStringLiteral("Halvik.sqlite"));
        auto db = PotentiallyMutableDatabase::open(configuration);
        DatabaseWrapper::setSharedInstance(std::make_shared<DatabaseWrapper>(db));
        return db;
    }

    QTemporaryDir folders;
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scopedScheduler{scheduler};
};

}  // namespace

TEST_F(WelcomeViewTest, TheObservableOffersAViewUntilDismissedAndNoneFromTheFourthLaunch)
{
    MainAppPreferences::sharedInstance().setRunCount(4);
    {
        std::vector<bool> values;
        auto d = WelcomeLayout::observable().subscribe([&](const std::shared_ptr<WelcomeView>& v) { values.push_back(bool(v)); });
        EXPECT_EQ(values, std::vector<bool>{false}) << "one empty value, whatever the flag says";
    }
    WelcomeLayout::resetForTesting();
    MainAppPreferences::sharedInstance().removeObject(QStringLiteral("runCount"));

    std::vector<std::shared_ptr<WelcomeView>> values;
    auto first = WelcomeLayout::observable().subscribe([&](const std::shared_ptr<WelcomeView>& v) { values.push_back(v); });
    ASSERT_EQ(values.size(), 1u);
    ASSERT_TRUE(values[0]);
    std::vector<std::shared_ptr<WelcomeView>> late;
    auto second = WelcomeLayout::observable().subscribe([&](const std::shared_ptr<WelcomeView>& v) { late.push_back(v); });
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0], values[0]) << "the last view is replayed, not made again";
    EXPECT_EQ(loggedEvents().count(QStringLiteral("MainWindowController.WelcomeLayout.show")), 1);

    values[0]->dismissButton()->performClick();
    scheduler->runUntilIdle();
    EXPECT_EQ(MainAppPreferences::sharedInstance().getBool(QStringLiteral("WelcomeView_hasHiddenWelcomeLayout")), true);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_FALSE(values[1]) << "dismissed: the screen goes";
    EXPECT_TRUE(loggedEvents().contains(QStringLiteral("MainWindowController.WelcomeLayout.hide")));
    MainAppPreferences::sharedInstance().setBool(true, QStringLiteral("WelcomeView_hasHiddenWelcomeLayout"));
    scheduler->runUntilIdle();
    EXPECT_EQ(values.size(), 2u) << "the same value again emits nothing";
}

TEST_F(WelcomeViewTest, DroppedFoldersBecomeProjectsAndFilesAreRefused)
{
    auto db = openDatabase();
    WelcomeView view;
    auto* area = view.projectCreationArea();

    QMimeData onlyFiles;
    onlyFiles.setUrls({QUrl::fromLocalFile(folders.filePath(QStringLiteral("notes.txt")))});
    const DraggingInfo filesDrag(&onlyFiles, Qt::CopyAction, QPoint(5, 5), Qt::NoModifier, nullptr);
    EXPECT_EQ(area->draggingEntered(filesDrag), DragOperations::none);
    EXPECT_FALSE(area->isDragging()) << "an unacceptable drag never sets the dragging look";
    EXPECT_FALSE(area->performDragOperation(filesDrag));

    QMimeData mixed;
    QUrl withSlash = folder("Thesis");
    withSlash.setPath(withSlash.path() + QStringLiteral("/"));
    mixed.setUrls({folder("Website"), QUrl::fromLocalFile(folders.filePath(QStringLiteral("notes.txt"))), withSlash, folder("Ops")});
    const DraggingInfo mixedDrag(&mixed, Qt::CopyAction, QPoint(5, 5), Qt::NoModifier, nullptr);
    const QColor idle = area->borderStrokeColor();
    EXPECT_EQ(area->draggingEntered(mixedDrag), DragOperations::copy);
    EXPECT_TRUE(area->isDragging());
    EXPECT_NE(area->borderStrokeColor(), idle);
    EXPECT_EQ(area->draggingUpdated(mixedDrag), DragOperations::copy);
    EXPECT_TRUE(area->performDragOperation(mixedDrag));
    EXPECT_FALSE(area->isDragging());

    auto holder = db->combinedProjectsHolder().value();
    ASSERT_TRUE(holder);
    QStringList titles;
    for (const ProjectWrapper* p : holder->rootWrapper->children) {
        titles.append(p->title());
        EXPECT_DOUBLE_EQ(p->backingEntity->productivityScore, 1.0);
        ASSERT_TRUE(p->backingEntity->predicate);
        PredicateFields inside;
        inside.documentPath = folders.filePath(p->title()) + QStringLiteral("/a.txt");
        EXPECT_TRUE(p->backingEntity->predicate->evaluate(inside)) << p->title().toStdString();
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Ops"), QStringLiteral("Thesis"), QStringLiteral("Website")}));
    EXPECT_EQ(loggedEvents().count(QStringLiteral("MainWindowController.WelcomeLayout.projectCreated.fromFolder")), 3);

    // Without a database the folders are skipped silently.
    DatabaseWrapper::setSharedInstance(nullptr);
    view.createProjects({folder("Website")});
    EXPECT_EQ(loggedEvents().count(QStringLiteral("MainWindowController.WelcomeLayout.projectCreated.fromFolder")), 3);
}

TEST_F(WelcomeViewTest, TitlesRadiusOpenPanelAndReturn)
{
    EXPECT_EQ(WelcomeView::projectTitle(QUrl::fromLocalFile(QStringLiteral("/home/a/Client Work/"))), QStringLiteral("Client Work"));
    EXPECT_EQ(WelcomeView::projectTitle(QUrl::fromLocalFile(QStringLiteral("/home/a/Client Work"))), QStringLiteral("Client Work"));
    EXPECT_EQ(WelcomeView::projectTitle(QUrl::fromLocalFile(QStringLiteral("/"))), QStringLiteral("/"));

    for (auto [major, radius] : {std::pair{25, 8.0}, std::pair{26, 18.0}}) {
        ProcessInfo::setOperatingSystemVersionForTesting({major, 0, 0});
        ProjectCreationArea::resetCornerRadiusForTesting();
        EXPECT_EQ(ProjectCreationArea::cornerRadius(), radius);
    }
    ProcessInfo::resetForTesting();
    ProjectCreationArea::resetCornerRadiusForTesting();

    RecordingDelegate delegate;
    ProjectCreationArea area;
    area.resize(400, 200);
    area.setDelegate(&delegate);
    const QRectF border = area.borderPath().boundingRect();
    EXPECT_EQ(border, QRectF(1, 1, 398, 198)) << "inset by one point";
    EXPECT_EQ(registeredDraggedTypes(&area), QStringList{PasteboardTypes::fileURL});

    auto panels = std::make_shared<ScriptedPanelResponder>();
    ScopedPanelPresenter scopedPanels(panels);
    panels->enqueue(NSModalResponseOK, {folder("Website"), folder("Ops")});
    area.chooseFoldersClicked();
    panels->enqueue(NSModalResponseCancel);
    area.chooseFoldersClicked();
    ASSERT_EQ(panels->shown().size(), 2);
    EXPECT_TRUE(panels->shown()[0].canChooseDirectories);
    EXPECT_FALSE(panels->shown()[0].canChooseFiles);
    EXPECT_TRUE(panels->shown()[0].allowsMultipleSelection);
    EXPECT_EQ(panels->shown()[0].message, QStringLiteral("Choose folders to create projects from"));
    ASSERT_EQ(delegate.created.size(), 1) << "a cancelled panel does nothing";
    EXPECT_EQ(delegate.created[0].size(), 2);

    // Return presses "Create Project Manually".
    QWidget window;
    area.setParent(&window);
    window.show();
    auto* button = area.createProjectManuallyButton();
    EXPECT_EQ(button->keyEquivalent(), QStringLiteral("\r"));
    auto shortcuts = button->findChildren<QShortcut*>();
    ASSERT_FALSE(shortcuts.isEmpty());
    EXPECT_EQ(shortcuts.first()->key(), QKeySequence(Qt::Key_Return));
    emit shortcuts.first()->activated();
    EXPECT_EQ(delegate.manual, 1);
    area.setParent(nullptr);
}

TEST_F(WelcomeViewTest, TheLayoutKeepsTheAreaAndButtonInsideTheView)
{
    WelcomeView view;
    view.resize(900, 760);
    view.show();
    QApplication::processEvents();
    layoutSubtreeIfNeeded(&view);
    const QRect area = QRect(view.projectCreationArea()->mapTo(&view, QPoint(0, 0)), view.projectCreationArea()->size());
    const QRect button = QRect(view.dismissButton()->mapTo(&view, QPoint(0, 0)), view.dismissButton()->size());
    EXPECT_EQ(area.width(), 400);
    EXPECT_TRUE(view.rect().adjusted(19, 19, -19, -19).contains(area)) << area.x() << "," << area.y();
    EXPECT_TRUE(view.rect().contains(button));
    EXPECT_GE(button.top() - area.bottom(), 16);
    EXPECT_GE(button.width(), 140);

    view.resize(420, 760);
    QApplication::processEvents();
    layoutSubtreeIfNeeded(&view);
    EXPECT_LE(view.projectCreationArea()->width(), view.width() - 80) << "narrow views give the area 80 to spare";
}

TEST_F(WelcomeViewTest, ThePresenterCoversItsHostWhileAViewIsEmittedAndOutlivesItsWindow)
{
    auto host = std::make_unique<QWidget>();
    host->resize(800, 600);
    host->show();
    auto presenter = std::make_unique<WelcomeViewPresenter>(host.get());
    WelcomeView* shown = presenter->welcomeView();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->parentWidget(), host.get());
    EXPECT_EQ(shown->geometry(), host->rect());
    host->resize(900, 650);
    QApplication::processEvents();
    EXPECT_EQ(shown->geometry(), host->rect()) << "follows the host's size";

    shown->noThanksClicked();
    scheduler->runUntilIdle();
    EXPECT_EQ(presenter->welcomeView(), nullptr) << "an empty value removes it";

    // A window that goes first takes its view along; nothing dangles.
    MainAppPreferences::sharedInstance().removeObject(QStringLiteral("WelcomeView_hasHiddenWelcomeLayout"));
    scheduler->runUntilIdle();
    ASSERT_NE(presenter->welcomeView(), nullptr);
    host.reset();
    EXPECT_EQ(presenter->welcomeView(), nullptr);
    presenter.reset();
}

TEST_F(WelcomeViewTest, CreateProjectManuallyLogsAndAsksTheWindowsControllerToAddAProject)
{
    struct Controller : WindowController {
        int addProjects = 0;
        QObject* sender = nullptr;
        Controller()
        {
            registerAction("addProject:", [this](QObject* from) {
                ++addProjects;
                sender = from;
            });
        }
    };
    auto controller = std::make_shared<Controller>();
    auto* window = new Window;
    controller->setWindow(window);
    auto* host = new QWidget;
    window->setContentView(host);
    auto presenter = std::make_unique<WelcomeViewPresenter>(host);
    ASSERT_NE(presenter->welcomeView(), nullptr);
    presenter->welcomeView()->projectCreationArea()->createProjectManuallyButton()->performClick();
    EXPECT_EQ(controller->addProjects, 1);
    EXPECT_EQ(controller->sender, presenter->welcomeView());
    EXPECT_TRUE(loggedEvents().contains(QStringLiteral("MainWindowController.WelcomeLayout.projectCreated")));
    presenter.reset();
    controller.reset();
}
