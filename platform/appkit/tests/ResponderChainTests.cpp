#include "applevents/AppleEventManager.h"
#include "appkit/Application.h"
#include "appkit/Menu.h"
#include "appkit/TargetAction.h"
#include "appkit/Toolbar.h"
#include "appkit/ViewController.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"
#include "foundation/DistributedNotificationCenter.h"
#include "foundation/Scheduler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>

namespace {

const Selector act("act:");

// Every responder of the fixture: named, handling "act:" only when told to.
template <class Base>
class Named : public Base {
public:
    template <class... Args>
    explicit Named(QString name, Args&&... args) : Base(std::forward<Args>(args)...), name(std::move(name))
    {
    }
    QString name;
    bool handles = false;
    QStringList* received = nullptr;

    bool respondsToSelector(const Selector& action) const override
    {
        return (action == act && handles) || Base::respondsToSelector(action);
    }
    bool performAction(const Selector& action, QObject* sender) override
    {
        if (action == act && handles) {
            if (received) received->append(name);
            return true;
        }
        return Base::performAction(action, sender);
    }
};

class NamedResponder : public Responder {};
class NamedLineEdit : public QLineEdit, public Responder {};

class ContentController : public Named<ViewController> {
public:
    using Named<ViewController>::Named;
    Responder* supplemental = nullptr;
    Responder* supplementalTargetForAction(const Selector& action, QObject*) override
    {
        return action == act ? supplemental : nullptr;
    }
};

class DelegateResponder : public Named<NamedResponder>, public WindowDelegate {
public:
    using Named<NamedResponder>::Named;
};

class AppDelegate : public Named<NSApplicationDelegate> {
public:
    using Named<NSApplicationDelegate>::Named;
    bool quitAfterLastWindow = true;
    QStringList urls;
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication&) override { return quitAfterLastWindow; }
    void applicationWillFinishLaunching(const Notification&) override
    {
        AppleEventManager::sharedAppleEventManager().setEventHandler(
            [this](const AppleEvent& event, AERecord*) {
                if (const auto direct = event.directParameter()) urls << direct->text().value_or(QString());
            },
            kInternetEventClass, kAEGetURL);
    }
};

// Two windows: the main window M and, as a sheet of it, the key window K.
// Each has a content controller holding a focusable widget; K's content
// has a child controller whose view holds the focus.
class ResponderChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NSApplication::resetForTesting();
        AppleEventManager::resetForTesting();
        app().setDelegate(&appDelegate);
        app().setQuitHandler([this](int code) { quits.push_back(code); });

        mainContent = std::make_shared<ContentController>(QStringLiteral("mainContent"));
        auto* mainLayout = new QVBoxLayout(mainContent->view());
        mainFocus = new QLineEdit;
        mainLayout->addWidget(mainFocus);
        mainButton = new QPushButton(QStringLiteral("Go"));
        mainLayout->addWidget(mainButton);
        mainWindow = new Named<Window>(QStringLiteral("mainWindow"));
        mainController = std::make_shared<Named<WindowController>>(QStringLiteral("mainController"), mainWindow);
        mainWindow->setContentViewController(mainContent);
        mainWindow->setDelegate(&mainDelegate);
        mainWindow->makeKeyAndOrderFront();
        mainFocus->setFocus();

        keyContent = std::make_shared<ContentController>(QStringLiteral("keyContent"));
        keyContent->supplemental = &supplemental;
        keyChild = std::make_shared<ContentController>(QStringLiteral("keyChild"));
        keyContent->addChildViewController(keyChild);
        auto* keyLayout = new QVBoxLayout(keyContent->view());
        keyLayout->addWidget(keyChild->view());
        auto* childLayout = new QVBoxLayout(keyChild->view());
        keyFocus = new Named<NamedLineEdit>(QStringLiteral("keyFocus"));
        childLayout->addWidget(keyFocus);
        keyWindow = new Named<Window>(QStringLiteral("keyWindow"));
        keyController = std::make_shared<Named<WindowController>>(QStringLiteral("keyController"), keyWindow);
        keyWindow->setContentViewController(keyContent);
        keyWindow->setDelegate(&keyDelegate);
        mainWindow->beginSheet(keyWindow);
        keyFocus->setFocus();
        app().setFirstResponder(&first);

        for (auto& e : entries()) *e.received = &received;
    }
    void TearDown() override
    {
        keyController.reset();
        mainController.reset();
        AppleEventManager::resetForTesting();
        NSApplication::resetForTesting();
    }

    static NSApplication& app() { return NSApplication::shared(); }

    struct Entry {
        QString name;
        Responder* responder;
        bool* handles;
        QStringList** received;
    };
    std::vector<Entry> entries()
    {
        std::vector<Entry> list;
        auto add = [&](auto& r) { list.push_back({r.name, &r, &r.handles, &r.received}); };
        add(first);
        add(*keyFocus);
        add(*keyChild);
        add(*keyContent);
        add(supplemental);
        add(*keyWindow);
        add(*keyController);
        add(keyDelegate);
        add(*mainContent);
        add(*mainWindow);
        add(*mainController);
        add(mainDelegate);
        add(appDelegate);
        return list;
    }
    QString nameOf(Responder* r)
    {
        if (r == &app()) return QStringLiteral("application");
        for (const auto& e : entries()) {
            if (e.responder == r) return e.name;
        }
        return r ? QStringLiteral("?") : QStringLiteral("none");
    }
    void handleOnly(const QStringList& names)
    {
        for (const auto& e : entries()) *e.handles = names.contains(e.name);
    }

    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped{scheduler};
    AppDelegate appDelegate{QStringLiteral("appDelegate")};
    Named<NamedResponder> first{QStringLiteral("first")};
    Named<NamedResponder> supplemental{QStringLiteral("supplemental")};
    DelegateResponder mainDelegate{QStringLiteral("mainDelegate")};
    DelegateResponder keyDelegate{QStringLiteral("keyDelegate")};
    std::shared_ptr<ContentController> mainContent;
    std::shared_ptr<ContentController> keyContent;
    std::shared_ptr<ContentController> keyChild;
    QLineEdit* mainFocus = nullptr;
    QPushButton* mainButton = nullptr;
    Named<NamedLineEdit>* keyFocus = nullptr;
    Named<Window>* mainWindow = nullptr;  // owned by mainController
    Named<Window>* keyWindow = nullptr;  // owned by keyController
    std::shared_ptr<Named<WindowController>> mainController;
    std::shared_ptr<Named<WindowController>> keyController;
    QStringList received;
    std::vector<int> quits;
};

TEST_F(ResponderChainTest, TheChainRunsFromTheFirstResponderThroughBothWindowsToTheApplication)
{
    ASSERT_EQ(app().keyWindow(), keyWindow);
    ASSERT_EQ(app().mainWindow(), mainWindow);
    QStringList names;
    for (Responder* r : app().responderChain(nullptr, act)) names << nameOf(r);
    EXPECT_EQ(names, (QStringList{"first", "keyFocus", "keyChild", "keyContent", "supplemental", "keyWindow",
                                  "keyController", "keyDelegate", "mainContent", "mainWindow", "mainController",
                                  "mainDelegate", "application", "appDelegate"}));
}

TEST_F(ResponderChainTest, TheFirstHandlerAlongTheChainReceivesTheAction)
{
    struct Row {
        QStringList handlers;
        QString expected;
    };
    const std::vector<Row> table = {
        {{"first", "keyFocus", "appDelegate"}, "first"},
        {{"keyFocus", "keyChild"}, "keyFocus"},
        {{"keyChild", "keyContent"}, "keyChild"},
        {{"supplemental", "keyWindow"}, "supplemental"},
        {{"keyController", "keyDelegate"}, "keyController"},
        {{"keyDelegate", "mainContent"}, "keyDelegate"},
        {{"mainContent", "mainWindow"}, "mainContent"},
        {{"mainController", "mainDelegate"}, "mainController"},
        {{"mainDelegate", "appDelegate"}, "mainDelegate"},
        {{"appDelegate"}, "appDelegate"},
        {{}, "none"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.handlers.join(',').toStdString());
        handleOnly(row.handlers);
        received.clear();
        EXPECT_EQ(nameOf(app().targetForAction(act)), row.expected);
        const bool sent = app().sendAction(act, nullptr, nullptr);
        EXPECT_EQ(sent, row.expected != QStringLiteral("none"));
        EXPECT_EQ(received, row.expected == QStringLiteral("none") ? QStringList{} : QStringList{row.expected});
    }
    // An explicit target answers only for itself.
    handleOnly({"appDelegate"});
    EXPECT_EQ(app().targetForAction(act, &first), nullptr);
    handleOnly({"first"});
    EXPECT_EQ(app().targetForAction(act, &first), &first);
}

TEST_F(ResponderChainTest, AContextMenuDispatchesFromItsWidgetsControllerUpwards)
{
    handleOnly({"keyContent", "mainContent"});
    auto menu = Menu::make();
    auto item = menu->addItemWithTitle(QStringLiteral("Act"), act);
    menu->update();
    EXPECT_TRUE(item->isEnabled());
    item->performAction();
    EXPECT_EQ(received, QStringList{"keyContent"}) << "without a context widget: the key window's focus";

    received.clear();
    menu->setContextWidget(mainFocus);
    item->performAction();
    EXPECT_EQ(received, QStringList{"mainContent"});
    // Submenus follow their supermenu.
    auto sub = Menu::make();
    auto subItem = sub->addItemWithTitle(QStringLiteral("Deeper"), act);
    menu->addItemWithTitle(QStringLiteral("More"))->setSubmenu(sub);
    received.clear();
    subItem->performAction();
    EXPECT_EQ(received, QStringList{"mainContent"});

    handleOnly({"keyContent"});
    menu->update();
    EXPECT_FALSE(item->isEnabled()) << "nobody from the list upwards handles it";
}

TEST_F(ResponderChainTest, WithoutAKeyWindowTheFocusOfAnotherWindowOfOursComesFirst)
{
    // A popover's window: not a Window, yet its controller handles actions.
    auto popoverContent = std::make_shared<ContentController>(QStringLiteral("popoverContent"));
    popoverContent->received = &received;
    auto* field = new QLineEdit(popoverContent->view());
    popoverContent->view()->show();
    QApplication::setActiveWindow(popoverContent->view());
    field->setFocus();
    keyWindow->orderOut();
    mainWindow->orderOut();
    if (QApplication::focusWidget() != field) GTEST_SKIP() << "the platform gives no focus here";
    ASSERT_EQ(app().keyWindow(), nullptr);
    handleOnly({"appDelegate"});
    popoverContent->handles = true;
    EXPECT_EQ(app().targetForAction(act), popoverContent.get());
    popoverContent->view()->hide();
}

TEST_F(ResponderChainTest, MenusFallBackToTheGeneralValidation)
{
    class Validating : public Responder, public UserInterfaceValidations {
    public:
        bool answer = false;
        QList<std::int64_t> tags;
        Validating() { registerAction("act:", [](QObject*) {}); }
        bool validateUserInterfaceItem(const ValidatedUserInterfaceItem& item) override
        {
            tags << item.tag();
            return answer;
        }
    } validating;
    app().setFirstResponder(&validating);
    handleOnly({});
    auto menu = Menu::make();
    auto item = menu->addItemWithTitle(QStringLiteral("Act"), act);
    item->setTag(7);
    menu->update();
    EXPECT_FALSE(item->isEnabled());
    validating.answer = true;
    menu->update();
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(validating.tags, (QList<std::int64_t>{7, 7}));
}

TEST_F(ResponderChainTest, ControlsReachTheirOwnControllerWhenTheFocusChainHasNoHandler)
{
    handleOnly({"mainContent"});
    TargetAction control;
    control.setAction(act);
    // The focus chain reaches the main window's content.
    EXPECT_TRUE(control.sendAction(mainButton));
    EXPECT_EQ(received, QStringList{"mainContent"});

    // A control in a window outside both chains still reaches its own
    // controller.
    auto lonely = std::make_shared<ContentController>(QStringLiteral("lonely"));
    lonely->received = &received;
    lonely->handles = true;
    auto* button = new QPushButton(lonely->view());
    Window other;
    other.setContentViewController(lonely);
    other.show();
    handleOnly({});
    received.clear();
    EXPECT_EQ(control.receiver(button), lonely.get());
    EXPECT_TRUE(control.sendAction(button));
    EXPECT_EQ(received, QStringList{"lonely"});

    // An explicit target that is gone swallows the action.
    {
        Named<NamedResponder> gone(QStringLiteral("gone"));
        control.setTarget(&gone);
    }
    handleOnly({"appDelegate"});
    EXPECT_FALSE(control.sendAction(button));
    EXPECT_EQ(received, QStringList{"lonely"});
}

TEST_F(ResponderChainTest, ToolbarItemsValidateOnBecomingKeyAfterActionsAndOnRequest)
{
    class Validator : public Responder, public ToolbarItemValidation {
    public:
        int validations = 0;
        bool answer = true;
        int performed = 0;
        Validator() { registerAction("tool:", [this](QObject*) { ++performed; }); }
        bool validateToolbarItem(ToolbarItem&) override
        {
            ++validations;
            return answer;
        }
    } validator;
    app().setFirstResponder(&validator);

    auto toolbar = std::make_shared<Toolbar>(QStringLiteral("tools"));
    auto item = std::make_shared<ToolbarItem>(QStringLiteral("tool"));
    item->setLabel(QStringLiteral("Tool"));
    item->setAction("tool:");
    toolbar->insertItem(item, 0);
    Window window;
    window.setToolbar(toolbar);
    const int afterSet = validator.validations;
    EXPECT_GE(afterSet, 1);

    window.makeKeyAndOrderFront();
    EXPECT_GT(validator.validations, afterSet) << "becoming key validates";

    int before = validator.validations;
    validator.answer = false;
    app().sendAction(act, nullptr, nullptr);  // any action, handled or not
    handleOnly({"appDelegate"});
    app().sendAction(act, nullptr, nullptr);
    EXPECT_GT(validator.validations, before) << "after an action";
    EXPECT_FALSE(item->isEnabled());

    validator.answer = true;
    before = validator.validations;
    toolbar->validateVisibleItems();
    EXPECT_EQ(validator.validations, before + 1);
    EXPECT_TRUE(item->isEnabled());

    // Clicking the rendered button sends the action along the chain.
    auto* button = qobject_cast<QToolButton*>(toolbar->widgetForItem(item.get()));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_EQ(validator.performed, 1);

    // Without a receiver the item is disabled.
    app().setFirstResponder(nullptr);
    toolbar->validateVisibleItems();
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(ResponderChainTest, SelectableToolbarItemsFollowTheSelectedIdentifier)
{
    class Delegate : public ToolbarDelegate {
    public:
        std::shared_ptr<ToolbarItem> toolbarItemForIdentifier(Toolbar&, const QString& identifier, bool) override
        {
            auto item = std::make_shared<ToolbarItem>(identifier);
            item->setLabel(identifier);
            return item;
        }
        QStringList toolbarDefaultItemIdentifiers(Toolbar&) override
        {
            return {QStringLiteral("a"), QString(ToolbarFlexibleSpaceItemIdentifier), QStringLiteral("b")};
        }
        QStringList toolbarSelectableItemIdentifiers(Toolbar&) override { return {QStringLiteral("a"), QStringLiteral("b")}; }
    } delegate;
    auto toolbar = std::make_shared<Toolbar>();
    toolbar->setDelegate(&delegate);
    ASSERT_EQ(toolbar->items().size(), 3u);
    Window window;
    window.setToolbar(toolbar);
    window.show();
    toolbar->setSelectedItemIdentifier(QStringLiteral("b"));
    auto* a = qobject_cast<QToolButton*>(toolbar->widgetForItem(toolbar->itemWithIdentifier("a").get()));
    auto* b = qobject_cast<QToolButton*>(toolbar->widgetForItem(toolbar->itemWithIdentifier("b").get()));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(b->isChecked());
    EXPECT_FALSE(a->isChecked());
    a->click();
    EXPECT_EQ(toolbar->selectedItemIdentifier(), QStringLiteral("a"));
    EXPECT_FALSE(b->isChecked());
}

TEST_F(ResponderChainTest, MainMenuKeyEquivalentsWorkInEveryWindow)
{
    handleOnly({"appDelegate"});
    auto main = Menu::make();
    auto file = Menu::make(QStringLiteral("File"));
    file->addItemWithTitle(QStringLiteral("Act"), act, QStringLiteral("k"));
    main->addItemWithTitle(QStringLiteral("File"))->setSubmenu(file);
    app().setMainMenu(main);
    for (Window* window : {static_cast<Window*>(keyWindow), static_cast<Window*>(mainWindow)}) {
        received.clear();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, QStringLiteral("k"));
        QApplication::sendEvent(window, &press);
        EXPECT_EQ(received, QStringList{"appDelegate"});
    }
}

TEST_F(ResponderChainTest, AWindowCanShowTheMainMenuAsItsMenuBar)
{
    auto main = Menu::make();
    auto file = Menu::make(QStringLiteral("File"));
    file->addItemWithTitle(QStringLiteral("Act"), act, QStringLiteral("k"));
    main->addItemWithTitle(QStringLiteral("File"))->setSubmenu(file);
    app().setMainMenu(main);
    EXPECT_EQ(mainWindow->menuWidget(), nullptr) << "no menu bar unless asked for";
    mainWindow->setShowsMenuBar(true);
    auto* bar = qobject_cast<QMenuBar*>(mainWindow->menuWidget());
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions().first()->text(), QStringLiteral("File"));
    mainWindow->setShowsMenuBar(false);
    QApplication::processEvents();
    EXPECT_EQ(mainWindow->menuWidget(), nullptr);
}

class ApplicationWindowsTest : public ResponderChainTest {};

TEST_F(ApplicationWindowsTest, TheLastWindowRuleRunsOnTheNextTurnAndCountsVisibleWindowsOnly)
{
    mainWindow->endSheet(keyWindow);
    keyWindow->close();
    EXPECT_TRUE(quits.empty());

    // Closing the main window to show another in its place does not quit.
    mainWindow->close();
    Window onboarding;
    onboarding.show();
    EXPECT_TRUE(quits.empty()) << "never at once";
    scheduler->advance(0);
    EXPECT_TRUE(quits.empty());

    // Other top-level widgets do not count.
    QWidget stray;
    stray.show();
    onboarding.close();
    scheduler->advance(0);
    EXPECT_EQ(quits.size(), 1u);
}

TEST_F(ApplicationWindowsTest, EarlyURLsWaitForTheLaunchThenArriveAsGetURLEvents)
{
    NSApplication::resetForTesting();
    AppleEventManager::resetForTesting();
    app().setDelegate(&appDelegate);
    app().setQuitHandler([](int) {});
    app().openURLs({QStringLiteral("halvik2://a"), QStringLiteral("halvik2://b")});
    EXPECT_TRUE(appDelegate.urls.isEmpty());
    app().finishLaunching();
    EXPECT_EQ(appDelegate.urls, (QStringList{QStringLiteral("halvik2://a"), QStringLiteral("halvik2://b")}));
    app().openURLs({QStringLiteral("halvik2://c")});
    EXPECT_EQ(appDelegate.urls.last(), QStringLiteral("halvik2://c"));
}

TEST_F(ApplicationWindowsTest, APaletteChangePostsTheThemeChange)
{
    int posts = 0;
    auto token = DistributedNotificationCenter::defaultCenter().addObserver(
        QStringLiteral("AppleInterfaceThemeChangedNotification"), [&](const DistributedNotification&) { ++posts; });
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    QApplication::setPalette(original);
    scheduler->advance(0);  // observers hear it on the main queue
    EXPECT_GE(posts, 1);
}

}  // namespace
