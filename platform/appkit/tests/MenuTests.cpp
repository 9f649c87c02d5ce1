#include "appkit/Application.h"
#include "appkit/Menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

// A target that handles two actions and validates its items the way the
// helper's delegate does: titles and visibility follow its state.
class Controller : public Responder, public MenuItemValidation {
public:
    bool tracking = true;
    bool pauseAllowed = true;
    QList<QObject*> senders;
    QStringList validated;

    Controller()
    {
        registerAction("toggleTracking:", [this](QObject* sender) {
            senders.append(sender);
            tracking = !tracking;
        });
        registerAction("pauseTrackingFor:", [this](QObject* sender) { senders.append(sender); });
    }

    bool validateMenuItem(MenuItem& item) override
    {
        validated << item.action().name();
        if (item.action() == Selector("toggleTracking:")) {
            item.setTitle(tracking ? QStringLiteral("Pause until Tomorrow") : QStringLiteral("Resume App Tracking"));
            item.setState(tracking ? NSControlStateValueOn : NSControlStateValueOff);
            return true;
        }
        if (item.action() == Selector("pauseTrackingFor:")) return pauseAllowed;
        return true;
    }
};

class RecordingMenuDelegate : public MenuDelegate {
public:
    QStringList calls;
    std::function<void(Menu&)> onWillOpen;
    void menuNeedsUpdate(Menu&) override { calls << QStringLiteral("needsUpdate"); }
    void menuWillOpen(Menu& menu) override
    {
        calls << QStringLiteral("willOpen");
        if (onWillOpen) onWillOpen(menu);
    }
    void menuDidClose(Menu&) override { calls << QStringLiteral("didClose"); }
};

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override { NSApplication::resetForTesting(); }
    void TearDown() override { NSApplication::resetForTesting(); }

    static void open(QMenu* menu) { QMetaObject::invokeMethod(menu, "aboutToShow"); }
    static void close(QMenu* menu) { QMetaObject::invokeMethod(menu, "aboutToHide"); }
};

TEST_F(MenuTest, OpeningTheRenderedMenuValidatesEveryItemAfterTheDelegate)
{
    Controller controller;
    RecordingMenuDelegate delegate;
    auto menu = Menu::make();
    menu->setDelegate(&delegate);

    auto toggle = menu->addItemWithTitle(QStringLiteral("placeholder"), "toggleTracking:");
    toggle->setTarget(&controller);
    auto pause = menu->addItemWithTitle(QStringLiteral("Pause for 15 minutes"), "pauseTrackingFor:");
    pause->setTarget(&controller);
    pause->setTag(900);
    auto unhandled = menu->addItemWithTitle(QStringLiteral("Unhandled"), "nobodyHandlesThis:");
    auto noAction = menu->addItemWithTitle(QStringLiteral("No action"));
    auto container = menu->addItemWithTitle(QStringLiteral("Pause App Tracking for…"));
    container->setSubmenu(Menu::make());
    menu->addItem(MenuItem::separatorItem());
    bool closureRan = false;
    auto closure = menu->addItemWithTitle(QStringLiteral("Closure"));
    closure->setHandler([&](MenuItem&) { closureRan = true; });
    std::shared_ptr<MenuItem> orphan;
    {
        Controller gone;
        orphan = menu->addItemWithTitle(QStringLiteral("Orphan"), "toggleTracking:");
        orphan->setTarget(&gone);
    }
    // Added by the delegate while opening: validated like the rest.
    delegate.onWillOpen = [&](Menu& m) {
        if (m.indexOfItemWithTag(7) < 0) {
            auto quick = MenuItem::make(QStringLiteral("Quick start"), "pauseTrackingFor:");
            quick->setTag(7);
            quick->setTarget(&controller);
            m.insertItem(quick, 0);
        }
    };
    controller.pauseAllowed = false;

    QMenu* qmenu = menu->qmenu();
    ASSERT_NE(qmenu, nullptr);
    open(qmenu);

    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("needsUpdate"), QStringLiteral("willOpen")}));
    EXPECT_TRUE(menu->isOpen());
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_EQ(toggle->title(), QStringLiteral("Pause until Tomorrow"));
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(menu->itemWithTag(7)->isEnabled());
    EXPECT_FALSE(unhandled->isEnabled());
    EXPECT_FALSE(noAction->isEnabled());
    EXPECT_TRUE(container->isEnabled());
    EXPECT_TRUE(closure->isEnabled());
    EXPECT_FALSE(orphan->isEnabled()) << "a target that is gone never falls back to the chain";
    EXPECT_EQ(controller.validated.count(QStringLiteral("pauseTrackingFor:")), 2);

    // The QActions show what validation decided.
    ASSERT_EQ(qmenu->actions().size(), menu->numberOfItems());
    EXPECT_EQ(menu->actionForItem(toggle.get())->text(), QStringLiteral("Pause until Tomorrow"));
    EXPECT_TRUE(menu->actionForItem(toggle.get())->isChecked());
    EXPECT_FALSE(menu->actionForItem(pause.get())->isEnabled());
    EXPECT_TRUE(menu->actionForItem(menu->itemAtIndex(6).get())->isSeparator());

    close(qmenu);
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("didClose"));
    EXPECT_FALSE(menu->isOpen());

    // Choosing an item: the item is the sender; state changes show at the
    // next opening.
    menu->actionForItem(toggle.get())->trigger();
    ASSERT_EQ(controller.senders.size(), 1);
    EXPECT_EQ(controller.senders[0], toggle.get());
    EXPECT_FALSE(controller.tracking);
    open(qmenu);
    EXPECT_EQ(menu->actionForItem(toggle.get())->text(), QStringLiteral("Resume App Tracking"));
    EXPECT_FALSE(menu->actionForItem(toggle.get())->isChecked());

    menu->actionForItem(closure.get())->trigger();
    EXPECT_TRUE(closureRan);
}

TEST_F(MenuTest, ChoosingADisabledOrOrphanedItemDoesNothing)
{
    Controller controller;
    controller.pauseAllowed = false;
    auto menu = Menu::make();
    auto pause = menu->addItemWithTitle(QStringLiteral("Pause"), "pauseTrackingFor:");
    pause->setTarget(&controller);
    EXPECT_FALSE(menu->performActionForItemAtIndex(0)) << "validated afresh before it runs";
    EXPECT_TRUE(controller.senders.isEmpty());

    controller.pauseAllowed = true;
    EXPECT_TRUE(menu->performActionForItemAtIndex(0));
    EXPECT_EQ(controller.senders.size(), 1);

    // Without a target the action goes along the chain to the first
    // responder that handles it.
    auto chained = menu->addItemWithTitle(QStringLiteral("Toggle"), "toggleTracking:");
    NSApplication::shared().setFirstResponder(&controller);
    EXPECT_TRUE(menu->performActionForItemAtIndex(1));
    EXPECT_FALSE(controller.tracking);
    NSApplication::shared().setFirstResponder(nullptr);
    EXPECT_FALSE(menu->performActionForItemAtIndex(1));
}

struct KeyCase {
    const char* name;
    QString key;
    std::uint64_t mask;
    QString expected;  // portable text
};

class KeyEquivalentTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyEquivalentTest, RendersAsTheQtShortcut)
{
    const KeyCase& c = GetParam();
    EXPECT_EQ(keySequenceForKeyEquivalent(c.key, c.mask).toString(QKeySequence::PortableText), c.expected);
}

using namespace EventModifierFlags;
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyEquivalentTest,
    ::testing::Values(KeyCase{"command", "q", command, "Ctrl+Q"},
                      KeyCase{"upperCaseAddsShift", "T", command, "Ctrl+Shift+T"},
                      KeyCase{"optionCommand", "t", command | option, "Ctrl+Alt+T"},
                      KeyCase{"controlIsMeta", "t", control, "Meta+T"},
                      KeyCase{"explicitShift", "k", shift | command, "Ctrl+Shift+K"},
                      KeyCase{"returnKey", "\r", command, "Ctrl+Return"},
                      KeyCase{"deleteKey", "\x7f", 0, "Backspace"},
                      KeyCase{"upArrow", QString(QChar(0xF700)), command, "Ctrl+Up"},
                      KeyCase{"functionKey", QString(QChar(0xF705)), 0, "F2"},
                      KeyCase{"punctuation", ",", command, "Ctrl+,"},
                      KeyCase{"none", "", command, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, ItemsRenderIntoTheirActionsAndFollowChanges)
{
    auto menu = Menu::make();
    auto item = menu->addItemWithTitle(QStringLiteral("Save & Quit"), "save:", QStringLiteral("s"));
    auto mixed = menu->addItemWithTitle(QStringLiteral("Mixed"), "mixed:");
    mixed->setState(NSControlStateValueMixed);
    auto hidden = menu->addItemWithTitle(QStringLiteral("Hidden"), "hidden:");
    hidden->setHidden(true);
    auto parent = menu->addItemWithTitle(QStringLiteral("More"));
    auto submenu = Menu::make(QStringLiteral("More"));
    submenu->addItemWithTitle(QStringLiteral("Inner"), "inner:");
    parent->setSubmenu(submenu);
    ASSERT_NE(menu->qmenu(), nullptr);

    QAction* action = menu->actionForItem(item.get());
    EXPECT_EQ(action->text(), QStringLiteral("Save && Quit")) << "an ampersand is no mnemonic";
    EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+S"));
    EXPECT_FALSE(action->isCheckable());

    QAction* mixedAction = menu->actionForItem(mixed.get());
    EXPECT_TRUE(mixedAction->isCheckable());
    EXPECT_FALSE(mixedAction->isChecked());
    EXPECT_FALSE(mixedAction->icon().isNull()) << "mixed shows a dash";
    EXPECT_FALSE(menu->actionForItem(hidden.get())->isVisible());
    EXPECT_EQ(menu->actionForItem(parent.get())->menu(), submenu->qmenu());
    EXPECT_EQ(submenu->supermenu(), menu.get());
    EXPECT_TRUE(submenu->itemAtIndex(0)->isHiddenOrHasHiddenAncestor() == false);
    parent->setHidden(true);
    EXPECT_TRUE(submenu->itemAtIndex(0)->isHiddenOrHasHiddenAncestor());

    // Changes made while rendered (a validator, a status update) show at once.
    item->setTitle(QStringLiteral("Switch Timer…"));
    item->setKeyEquivalent(QString());
    item->setState(NSControlStateValueOn);
    EXPECT_EQ(action->text(), QStringLiteral("Switch Timer…"));
    EXPECT_TRUE(action->shortcut().isEmpty());
    EXPECT_TRUE(action->isChecked());

    // Qt's own toggling never overrides the model.
    item->setHandler([](MenuItem&) {});
    action->trigger();
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(item->state(), NSControlStateValueOn);
}

TEST_F(MenuTest, AnActionMayRemoveItsOwnItemOrDropItsMenu)
{
    auto menu = Menu::make();
    auto item = menu->addItemWithTitle(QStringLiteral("Quick start: Writing"));
    std::weak_ptr<MenuItem> weakItem = item;
    item->setHandler([&menu](MenuItem& self) { menu->removeItem(&self); });
    menu->addItemWithTitle(QStringLiteral("Other"), "other:");
    ASSERT_NE(menu->qmenu(), nullptr);
    QAction* action = menu->actionForItem(item.get());
    item.reset();  // the menu holds the only reference now

    action->trigger();
    EXPECT_TRUE(weakItem.expired());
    EXPECT_EQ(menu->numberOfItems(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(menu->qmenu()->actions().size(), 1);

    // A handler that drops the whole menu.
    auto last = menu->itemAtIndex(0);
    last->setHandler([&menu](MenuItem&) { menu.reset(); });
    QAction* lastAction = menu->actionForItem(last.get());
    lastAction->trigger();
    EXPECT_EQ(menu, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MenuTest, TheMainMenuBecomesAMenuBarWhoseMenusValidateAsTheyOpen)
{
    Controller controller;
    controller.pauseAllowed = false;
    auto main = Menu::make();
    auto help = main->addItemWithTitle(QStringLiteral("Help"));
    help->setSubmenu(Menu::make(QStringLiteral("Help")));
    auto inner = help->submenu()->addItemWithTitle(QStringLiteral("Pause"), "pauseTrackingFor:");
    inner->setTarget(&controller);
    auto hidden = main->addItemWithTitle(QStringLiteral("Debug"));
    hidden->setSubmenu(Menu::make());
    hidden->setHidden(true);
    main->addItemWithTitle(QStringLiteral("Loose item"), "x:");  // no submenu: not in the bar
    NSApplication::shared().setMainMenu(main);

    auto bar = NSApplication::shared().mainMenu()->makeMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    EXPECT_EQ(bar->actions()[0]->text(), QStringLiteral("Help"));
    EXPECT_EQ(bar->actions()[0]->menu(), help->submenu()->qmenu());

    open(help->submenu()->qmenu());
    EXPECT_FALSE(inner->isEnabled());
    EXPECT_FALSE(help->submenu()->actionForItem(inner.get())->isEnabled());
}

TEST_F(MenuTest, AnItemBelongsToOneMenuAtATime)
{
    auto first = Menu::make();
    auto second = Menu::make();
    auto item = first->addItemWithTitle(QStringLiteral("Item"), "a:");
    item->setRepresentedObject(QStringLiteral("payload"));
    item->setTag(42);
    second->addItem(item);

    EXPECT_EQ(first->numberOfItems(), 0);
    EXPECT_EQ(second->indexOfItemWithTag(42), 0);
    EXPECT_EQ(item->menu(), second.get());
    EXPECT_EQ(second->itemWithTag(42)->representedObject().toString(), QStringLiteral("payload"));

    second->removeAllItems();
    EXPECT_EQ(item->menu(), nullptr);
    EXPECT_EQ(second->itemWithTag(42), nullptr);
}

}  // namespace
