#include "appkit/Button.h"
#include "appkit/CollectionViewItem.h"
#include "appkit/ProgressIndicator.h"
#include "appkit/SearchToolbarItem.h"
#include "appkit/SegmentedControl.h"
#include "foundation/Scheduler.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <gtest/gtest.h>

namespace {

class Target : public Responder {
public:
    QList<QObject*> senders;
    Target()
    {
        registerAction(QStringLiteral("doIt:"), [this](QObject* sender) { senders << sender; });
    }
};

TEST(ButtonTest, SendsItsActionToItsTargetAndNeverToAnotherOnceGone)
{
    auto target = std::make_unique<Target>();
    Button* button = Button::buttonWithTitle(QStringLiteral("Go"), target.get(), QStringLiteral("doIt:"));
    std::unique_ptr<Button> owner(button);
    button->click();
    ASSERT_EQ(target->senders.size(), 1);
    EXPECT_EQ(target->senders[0], button);
    EXPECT_TRUE(button->performClick());
    EXPECT_EQ(target->senders.size(), 2);
    button->setEnabled(false);
    EXPECT_FALSE(button->performClick());
    button->setEnabled(true);
    target.reset();
    EXPECT_FALSE(button->performClick());
}

TEST(ButtonTest, ImagePositionShapesTheButton)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    Button button;
    button.setTitle(QStringLiteral("Export"));
    button.setImage(QIcon(pixmap));
    button.setImagePosition(CellImagePosition::imageLeading);
    const QSize beside = button.sizeHint();
    button.setImagePosition(CellImagePosition::imageAbove);
    const QSize above = button.sizeHint();
    button.setImagePosition(CellImagePosition::imageOnly);
    const QSize only = button.sizeHint();
    EXPECT_GT(above.height(), beside.height());
    EXPECT_LT(above.width(), beside.width());
    EXPECT_LT(only.width(), beside.width());
    button.setToolTip(QStringLiteral("Exports the report"));
    EXPECT_EQ(button.toolTipText(), QStringLiteral("Exports the report"));
    // Painting every position works.
    for (auto position : {CellImagePosition::imageLeft, CellImagePosition::imageRight, CellImagePosition::imageBelow,
                          CellImagePosition::imageOverlaps, CellImagePosition::noImage}) {
        button.setImagePosition(position);
        button.resize(button.sizeHint());
        EXPECT_FALSE(button.grab().isNull());
    }
}

TEST(ButtonTest, KeyEquivalentClicksAndCheckboxesToggle)
{
    Target target;
    QWidget window;
    auto* button = Button::buttonWithTitle(QStringLiteral("Create"), &target, QStringLiteral("doIt:"), &window);
    button->setKeyEquivalent(QStringLiteral("\r"));
    EXPECT_EQ(button->keyEquivalent(), QStringLiteral("\r"));
    EXPECT_TRUE(button->isDefault());
    auto shortcuts = button->findChildren<QShortcut*>();
    ASSERT_FALSE(shortcuts.isEmpty());
    EXPECT_EQ(shortcuts.first()->key(), QKeySequence(Qt::Key_Return));
    window.show();
    emit shortcuts.first()->activated();
    EXPECT_EQ(target.senders.size(), 1);
    // A hidden button's key equivalent does nothing.
    button->hide();
    emit shortcuts.first()->activated();
    EXPECT_EQ(target.senders.size(), 1);

    Button* box = Button::checkboxWithTitle(QStringLiteral("Launch at login"), &target, QStringLiteral("doIt:"), &window);
    EXPECT_EQ(box->state(), ControlStateValue::off);
    box->performClick();
    EXPECT_EQ(box->state(), ControlStateValue::on);
    EXPECT_EQ(target.senders.size(), 2);
}

TEST(SegmentedControlTest, TrackingModesAndTheRelay)
{
    Target target;
    std::unique_ptr<SegmentedControl> control(SegmentedControl::withLabels(
        {QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Month")}, SegmentSwitchTracking::selectOne, &target,
        QStringLiteral("doIt:")));
    QList<int> seen;
    rx::DisposeBag bag;
    control->selectedSegmentRelay().subscribe([&](int v) { seen << v; }).disposed(bag);
    EXPECT_EQ(control->selectedSegment(), -1);
    EXPECT_TRUE(control->performClickOnSegment(1));
    EXPECT_EQ(control->selectedSegment(), 1);
    EXPECT_EQ(target.senders.size(), 1);
    control->setSelectedSegment(2);  // by code: no action
    EXPECT_EQ(target.senders.size(), 1);
    control->selectedSegmentRelay().accept(0);  // through the relay: selects, no action
    EXPECT_EQ(control->selectedSegment(), 0);
    EXPECT_EQ(target.senders.size(), 1);
    EXPECT_EQ(seen, (QList<int>{-1, 1, 2, 0}));

    control->setEnabled(false, 2);
    EXPECT_FALSE(control->performClickOnSegment(2));
    EXPECT_EQ(control->selectedSegment(), 0);
    control->setToolTip(QStringLiteral("Months"), 2);
    EXPECT_EQ(control->toolTipForSegment(2), QStringLiteral("Months"));
    control->setTag(30, 2);
    control->setEnabled(true, 2);
    EXPECT_TRUE(control->selectSegmentWithTag(30));
    EXPECT_EQ(control->selectedSegment(), 2);

    control->setTrackingMode(SegmentSwitchTracking::selectAny);
    control->performClickOnSegment(0);
    EXPECT_TRUE(control->isSelectedForSegment(0));
    EXPECT_TRUE(control->isSelectedForSegment(2));
    control->performClickOnSegment(0);
    EXPECT_FALSE(control->isSelectedForSegment(0));

    control->setTrackingMode(SegmentSwitchTracking::momentary);
    control->setSelectedSegment(-1);
    int selectedDuringAction = -2;
    Target probe;
    control->setTarget(nullptr);
    control->setAction({});
    QObject::connect(control.get(), &SegmentedControl::actionSent, [&] { selectedDuringAction = control->selectedSegment(); });
    control->performClickOnSegment(1);
    EXPECT_EQ(selectedDuringAction, 1);
    EXPECT_EQ(control->selectedSegment(), -1);
    EXPECT_EQ(control->clickedSegment(), 1);
}

TEST(SegmentedControlTest, ArrowKeysMoveTheSelection)
{
    SegmentedControl control;
    control.setSegmentCount(3);
    control.setEnabled(false, 1);
    control.setSelectedSegment(0);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&control, &right);
    EXPECT_EQ(control.selectedSegment(), 2);  // skips the disabled one
    QApplication::sendEvent(&control, &right);
    EXPECT_EQ(control.selectedSegment(), 2);
}

TEST(ProgressIndicatorTest, SpinsWhileAnimatingAndHidesWhenStoppedIfAsked)
{
    ProgressIndicator spinner;
    spinner.setIndicatorStyle(ProgressIndicatorStyle::spinning);
    spinner.setDisplayedWhenStopped(false);
    EXPECT_EQ(spinner.sizeHint(), QSize(16, 16));
    EXPECT_FALSE(spinner.isAnimating());
    spinner.startAnimation();
    EXPECT_TRUE(spinner.isAnimating());
    spinner.resize(32, 32);
    const QImage spinning = spinner.grab().toImage();
    spinner.stopAnimation();
    EXPECT_FALSE(spinner.isAnimating());
    const QImage stopped = spinner.grab().toImage();
    EXPECT_NE(spinning, stopped);

    ProgressIndicator bar;
    bar.setIndeterminate(false);
    bar.setDoubleValue(150);
    EXPECT_EQ(bar.doubleValue(), 100);
}

void type(QWidget* widget, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

TEST(SearchFieldTest, SendsAfterTypingPausesOnReturnAndOnClearing)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped(scheduler);
    Target target;
    SearchToolbarItem item(QStringLiteral("search"));
    item.setTarget(&target);
    item.setAction(QStringLiteral("doIt:"));
    SearchField* field = item.searchField();
    ASSERT_NE(field, nullptr);
    QStringList sent;
    QObject::connect(field, &SearchField::searchTriggered, [&](const QString& text) { sent << text; });

    type(field, Qt::Key_A, QStringLiteral("a"));
    scheduler->advance(0.2);
    type(field, Qt::Key_B, QStringLiteral("b"));
    scheduler->advance(0.2);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(field->hasPendingSearch());
    scheduler->advance(0.05);
    EXPECT_EQ(sent, QStringList{QStringLiteral("ab")});
    ASSERT_EQ(target.senders.size(), 1);
    EXPECT_EQ(target.senders[0], &item);

    type(field, Qt::Key_C, QStringLiteral("c"));
    type(field, Qt::Key_Return);
    EXPECT_EQ(sent.last(), QStringLiteral("abc"));
    scheduler->advance(1);
    EXPECT_EQ(sent.size(), 2);  // the pending send was replaced by Return's

    type(field, Qt::Key_Escape);  // clears at once
    EXPECT_EQ(sent.last(), QString());
    EXPECT_EQ(sent.size(), 3);

    field->setStringValue(QStringLiteral("from code"));
    scheduler->advance(1);
    EXPECT_EQ(sent.size(), 3);

    // The field's own action wins over the item's.
    Target other;
    field->setTarget(&other);
    field->setAction(QStringLiteral("doIt:"));
    type(field, Qt::Key_Return);
    EXPECT_EQ(other.senders.size(), 1);
    EXPECT_EQ(target.senders.size(), 3);

    item.beginSearchInteraction();
    EXPECT_EQ(field->selectedText(), QStringLiteral("from code"));
}

TEST(CollectionViewItemTest, SelectionIsSignalledOnChangeOnly)
{
    CollectionViewItem item;
    int changes = 0;
    QObject::connect(&item, &CollectionViewItem::selectedChanged, [&] { ++changes; });
    item.setSelected(true);
    item.setSelected(true);
    item.setSelected(false);
    EXPECT_EQ(changes, 2);
    item.setRepresentedObject(QStringLiteral("tile"));
    EXPECT_EQ(item.representedObject().toString(), QStringLiteral("tile"));
}

}  // namespace
