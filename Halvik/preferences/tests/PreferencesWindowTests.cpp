#include "HalvikUI/DatabaseWrapper.h"
#include "appkit/Screenshots.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Toolbar.h"
#include "appkit/Window.h"
#include "foundation/Profile.h"
#include "preferences/PreferencesPanes.h"
#include "preferences/PreferencesWindowControllerWithUndo.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {

class PreferencesWindowTest : public ::testing::Test {
protected:
    void TearDown() override { DatabaseWrapper::setSharedInstance(nullptr); }

    std::shared_ptr<DatabaseWrapper> openSharedDatabase()
    {
        static int counter = 0;
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = QDir(Profile::dataDirectory()).filePath(QStringLiteral("prefs-%1.sqlite").arg(++counter));
        auto wrapper = std::make_shared<DatabaseWrapper>(PotentiallyMutableDatabase::open(configuration));
        DatabaseWrapper::setSharedInstance(wrapper);
        return wrapper;
    }
};

TEST_F(PreferencesWindowTest, TheEightPanesInToolbarOrderWithIdentifiersTitlesAndIcons)
{
    struct Row {
        const char* identifier;
        const char* title;
        const char* icon;
    };
    const Row expected[] = {
        {"info.kestrova.Halvik2.preferences.general", "General", "gearshape"},
        {"info.kestrova.Halvik2.preferences.menuItem", "Tracking", "eye.circle"},
        {"info.kestrova.Halvik2.preferences.advanced", "Advanced", "gearshape.2"},
        {"info.kestrova.Halvik2.preferences.integrations", "Integrations", "integrationPreferences_template"},
        {"info.kestrova.Halvik2.preferences.calendar", "Calendar", "calendar"},
        {"info.kestrova.Halvik2.preferences.projectRuleOrder", "Rule Order", "list.bullet.rectangle"},
        {"info.kestrova.Halvik2.preferences.exclusions", "Exclusions", "nosign"},
        {"info.kestrova.Halvik2.preferences.sync", "Account", "cloud"},
    };
    auto wrapper = openSharedDatabase();
    const auto panes = makePreferencesPanes(nullptr);
    ASSERT_EQ(panes.size(), std::size(expected));
    for (size_t i = 0; i < panes.size(); ++i) {
        PreferencePane* pane = PreferencesWindowController::paneInterface(panes[i].get());
        ASSERT_NE(pane, nullptr) << i;
        EXPECT_EQ(pane->preferencePaneIdentifier(), QString::fromUtf8(expected[i].identifier));
        EXPECT_EQ(pane->preferencePaneTitle(), QString::fromUtf8(expected[i].title));
        EXPECT_TRUE(SystemSymbols::exists(QString::fromUtf8(expected[i].icon))) << expected[i].icon;
        EXPECT_FALSE(pane->toolbarItemImage().isNull()) << expected[i].icon;
        // Each pane paints something (its icon and title until it has content).
        EXPECT_EQ(screenshots::problemWithImage(screenshots::grab(panes[i]->view(), panes[i]->preferredContentSize())),
                  QString())
            << expected[i].title;
        panes[i]->view()->hide();
    }
    EXPECT_TRUE(dynamic_cast<CalendarPreferencesViewController*>(panes[4].get()));
    EXPECT_TRUE(dynamic_cast<StackedElementsViewController*>(panes[4].get()));
    EXPECT_TRUE(dynamic_cast<StackedElementsViewController*>(panes[7].get()));
    EXPECT_EQ(dynamic_cast<ProjectRuleOrderViewController*>(panes[5].get())->db(), wrapper->db());
    EXPECT_EQ(dynamic_cast<ExclusionsPreferencesViewController*>(panes[6].get())->db(), wrapper->db());
    EXPECT_EQ(dynamic_cast<SyncPreferencesController*>(panes[7].get())->syncCoordinator(),
              &wrapper->syncManager().syncCoordinator());
}

TEST_F(PreferencesWindowTest, ShowingAndActivatingAPaneSelectsItsToolbarItem)
{
    auto controller = PreferencesWindowControllerWithUndo::makeConfigured(makePreferencesPanes(nullptr));
    Window* window = controller->window();
    EXPECT_EQ(window->toolbarStyle(), WindowToolbarStyle::preference);
    ASSERT_TRUE(window->toolbar());
    EXPECT_FALSE(window->toolbar()->centersItems());
    EXPECT_EQ(window->delegate(), controller.get());
    ASSERT_EQ(window->toolbar()->items().size(), 8u);
    EXPECT_EQ(window->toolbar()->items().front()->itemIdentifier(), QStringLiteral("info.kestrova.Halvik2.preferences.general"));

    controller->showPreferencesWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller->activePane(), controller->preferencePanes().front().get());
    EXPECT_EQ(window->toolbar()->selectedItemIdentifier(), QStringLiteral("info.kestrova.Halvik2.preferences.general"));
    EXPECT_EQ(window->title(), QStringLiteral("General"));

    for (const bool animated : {false, true}) {
        ViewController* exclusions = controller->preferencePanes()[6].get();
        controller->activatePane(exclusions, animated);
        EXPECT_EQ(controller->activePane(), exclusions);
        EXPECT_EQ(window->toolbar()->selectedItemIdentifier(), QStringLiteral("info.kestrova.Halvik2.preferences.exclusions"));
        EXPECT_TRUE(exclusions->view()->isVisible());
        EXPECT_FALSE(controller->preferencePanes().front()->view()->isVisible());
        controller->activatePaneWithIdentifier(QStringLiteral("info.kestrova.Halvik2.preferences.general"), animated);
    }

    // Clicking a toolbar item activates its pane.
    auto account = window->toolbar()->itemWithIdentifier(QStringLiteral("info.kestrova.Halvik2.preferences.sync"));
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->sendAction());
    EXPECT_EQ(controller->activePane(), controller->preferencePanes().back().get());
    EXPECT_EQ(window->toolbar()->selectedItemIdentifier(), QStringLiteral("info.kestrova.Halvik2.preferences.sync"));

    // A controller that is not one of the panes is ignored.
    auto stranger = std::make_shared<GeneralPreferencesViewController>();
    controller->activatePane(stranger.get(), false);
    EXPECT_EQ(controller->activePane(), controller->preferencePanes().back().get());
    EXPECT_FALSE(controller->activatePaneWithIdentifier(QStringLiteral("nothing"), false));
    window->close();
}

TEST_F(PreferencesWindowTest, TheUndoManagerIsTheDatabasesOrNone)
{
    auto controller = PreferencesWindowControllerWithUndo::makeConfigured(makePreferencesPanes(nullptr));
    Window* window = controller->window();
    EXPECT_EQ(controller->windowWillReturnUndoManager(*window), nullptr);
    auto wrapper = openSharedDatabase();
    ASSERT_NE(wrapper->db()->undoManager(), nullptr);
    EXPECT_EQ(controller->windowWillReturnUndoManager(*window), wrapper->db()->undoManager());
    EXPECT_EQ(window->undoManager(), wrapper->db()->undoManager());
    DatabaseWrapper::setSharedInstance(nullptr);
    EXPECT_EQ(controller->windowWillReturnUndoManager(*window), nullptr);
}

TEST_F(PreferencesWindowTest, TheAccountPaneHoldsItsDelegateWeakly)
{
    class Delegate final : public SyncPreferencesControllerDelegate {
    public:
        void showSyncLoginForm(const QString&) override {}
    };
    auto delegate = std::make_unique<Delegate>();
    SyncPreferencesController pane(nullptr, delegate.get());
    EXPECT_EQ(pane.delegate(), delegate.get());
    delegate.reset();
    EXPECT_EQ(pane.delegate(), nullptr);
}

class RecordingPane final : public ViewController, public PreferencePane {
public:
    RecordingPane(QString name, QStringList& log) : m_name(std::move(name)), m_log(log) {}
    QString preferencePaneIdentifier() const override { return m_name; }
    QString preferencePaneTitle() const override { return m_name; }
    QIcon toolbarItemImage() const override { return SystemSymbols::image(QStringLiteral("gearshape"), m_name); }
    void viewDidLoad() override { m_log << m_name + QStringLiteral(" load"); }
    void viewWillAppear() override { m_log << m_name + QStringLiteral(" willAppear"); }
    void viewDidAppear() override { m_log << m_name + QStringLiteral(" didAppear"); }
    void viewWillDisappear() override { m_log << m_name + QStringLiteral(" willDisappear"); }
    void viewDidDisappear() override { m_log << m_name + QStringLiteral(" didDisappear"); }

private:
    QString m_name;
    QStringList& m_log;
};

TEST_F(PreferencesWindowTest, PanesLoadWhenFirstSelectedAndAppearAndDisappearOnceInOrder)
{
    QStringList log;
    auto a = std::make_shared<RecordingPane>(QStringLiteral("a"), log);
    auto b = std::make_shared<RecordingPane>(QStringLiteral("b"), log);
    auto controller = PreferencesWindowControllerWithUndo::makeConfigured({a, b});
    Window* window = controller->window();
    window->setAttribute(Qt::WA_DontShowOnScreen, true);
    const auto settle = [] { for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(); };

    controller->showPreferencesWindow();
    settle();
    EXPECT_EQ(log, (QStringList{"a load", "a willAppear", "a didAppear"}));
    EXPECT_FALSE(b->isViewLoaded());

    log.clear();
    controller->selectPane(b.get(), false);
    settle();
    EXPECT_EQ(log, (QStringList{"a willDisappear", "a didDisappear", "b load", "b willAppear", "b didAppear"}));
    EXPECT_EQ(window->toolbar()->selectedItemIdentifier(), QStringLiteral("b"));
    EXPECT_EQ(window->title(), QStringLiteral("b"));

    // Closing hides the window; showing it again shows the same pane.
    log.clear();
    window->close();
    settle();
    EXPECT_EQ(log, (QStringList{"b willDisappear", "b didDisappear"}));
    log.clear();
    controller->showPreferencesWindow();
    settle();
    EXPECT_EQ(log, (QStringList{"b willAppear", "b didAppear"}));
    EXPECT_EQ(controller->activePane(), b.get());
    window->close();
}

}  // namespace
