#include "main-window/MainWindowToolbar.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/TimerNotifications.h"
#include "appkit/Alert.h"
#include "appkit/Application.h"
#include "appkit/Button.h"
#include "appkit/Layout.h"
#include "appkit/Menu.h"
#include "appkit/Popover.h"
#include "appkit/Screenshots.h"
#include "appkit/SearchToolbarItem.h"
#include "appkit/Storyboard.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Window.h"
#include "foundation/Localization.h"
#include "main-window/GroupingListViewController.h"
#include "HalvikUI/SolidBackgroundView.h"
#include "appkit/StackView.h"
#include "shell/ViewHelpers.h"
#include "main-window/MainWindowContentViewController.h"
#include "main-window/MainWindowController.h"
#include "main-window/SidebarViewController.h"

#include <QFontMetrics>
#include <QApplication>
#include <QMessageBox>

namespace MainWindowToolbar {

namespace {

std::optional<QIcon> timerSymbol(const QString& name)
{
    // Point size 22, medium weight, the large scale, not wrapped.
    return NSImageExtensions::fromSystemSymbolName(name, QString(), 22, QFont::Medium, SymbolScale::large, false);
}

// Hides the button's toolbar item when it has one (the toolbar leaves no gap
// then), else the button.
void setButtonHidden(Button& button, const std::shared_ptr<ToolbarItem>& item, bool hidden)
{
    if (item && item->view() == &button) item->setHidden(hidden);
    else button.setHidden(hidden);
}

}  // namespace

TimerButtonAppearance timerButtonAppearance(const std::optional<OngoingTaskActivityInfo>& running,
                                            bool hideLabels, bool colorForCurrentTimerProject)
{
    TimerButtonAppearance appearance;
    if (running) {
        appearance.running = true;
        appearance.symbolName = stopSymbolName;
        if (colorForCurrentTimerProject && running->project) appearance.tint = running->project->color;
        std::optional<QString> name;
        if (running->taskActivity.cachedTitle && !running->taskActivity.cachedTitle->isEmpty())
            name = running->taskActivity.cachedTitle;
        else if (running->project)
            name = running->project->title;
        appearance.text =
            name ? L("Stop '%1'",
                     "Main Window: Button to stop a running timer (template string containing the timer's title).")
                       .arg(*name)
                 : L("Stop Timer", "Main Window: Button to stop a running timer.");
        appearance.action = Selector("stopTaskActivity:");
    } else {
        appearance.symbolName = startSymbolName;
        appearance.text = L("Start Timer", "Main Window: Button to start a new timer.");
        appearance.action = Selector("startTaskActivity:");
    }
    appearance.imageOnly = hideLabels;
    appearance.title = hideLabels ? QString() : appearance.text;
    return appearance;
}

bool hideToolbarButtonLabels()
{
    return MainAppPreferences::sharedInstance().getBool(MainWindowController::hideToolbarButtonLabelsKey).value_or(false);
}

bool colorStopTimerItemForCurrentTimerProject()
{
    if (const auto value = MainAppPreferences::sharedInstance().getBool(colorStopTimerItemForCurrentTimerProjectKey))
        return *value;
    return HelperPreferences::sharedInstance().colorStatusItemForCurrentTaskProject();
}

SenderKind senderKind(QObject* sender)
{
    if (qobject_cast<Button*>(sender)) return SenderKind::button;
    if (qobject_cast<MenuItem*>(sender)) return SenderKind::menuItem;
    return SenderKind::other;
}

namespace {

QString eventName(QObject* sender, const QString& operation)
{
    switch (senderKind(sender)) {
    case SenderKind::button:
        return QStringLiteral("MainWindowController.%1ButtonPressed").arg(operation);
    case SenderKind::menuItem:
        return QStringLiteral("MainWindowController.%1MenuItemPressed").arg(operation);
    case SenderKind::other:
        break;
    }
    return QStringLiteral("MainWindowController.%1Pressed").arg(operation);
}

}  // namespace

QString addTaskActivityEventName(QObject* sender)
{
    return eventName(sender, QStringLiteral("addTaskActivity"));
}

QString startTaskActivityEventName(QObject* sender)
{
    return eventName(sender, QStringLiteral("startTaskActivity"));
}

QString trackerNotRunningMessage()
{
    return L("Please make sure the Halvik tracker app is running before starting and stopping timers.",
             "Main Window: Alert title when the tracker app is not running.");
}

QString trackerNotRunningInformativeText()
{
    return L("You can launch the tracker app from the \"Halvik\" menu. You can also have it launch automatically at "
             "login in the Halvik preferences.",
             "Main Window: Alert message when the tracker app is not running.");
}

std::shared_ptr<Alert> makeTrackerNotRunningAlert()
{
    auto alert = std::make_shared<Alert>();
    alert->setMessageText(trackerNotRunningMessage());
    alert->setInformativeText(trackerNotRunningInformativeText());
    return alert;
}

void installTimerAndFilterItems(MainWindowController& controller)
{
    const QString addLabel = L("Add Time Entry", "Main Window: Label of the toolbar button that adds a time entry.");
    auto* add = Button::buttonWithTitle(addLabel, &controller, "addTaskActivity:");
    controller.addTaskActivityButton = add;
    controller.addTaskActivityItem = std::make_shared<ToolbarItem>(MainWindowController::addTaskActivityItemIdentifier);
    controller.addTaskActivityItem->setLabel(addLabel);
    controller.addTaskActivityItem->setView(add);

    const QString startLabel = L("Start Timer", "Main Window: Button to start a new timer.");
    auto* start = Button::buttonWithTitle(startLabel, &controller, "startTaskActivity:");
    controller.startTaskActivityButton = start;
    controller.startTaskActivityItem =
        std::make_shared<ToolbarItem>(MainWindowController::startTaskActivityItemIdentifier);
    controller.startTaskActivityItem->setLabel(L("Timer", "Main Window: Label of the toolbar item that starts or stops a timer."));
    controller.startTaskActivityItem->setView(start);

    const QString filtersLabel = L("Filters", "Main Window: Label of the toolbar button that opens the filter list.");
    auto* filters = new DragTriggeredButton;
    filters->setTitle(QString());
    filters->setImage(SystemSymbols::image(QStringLiteral("line.horizontal.3.decrease.circle_11_medium_large"), filtersLabel));
    filters->setImagePosition(CellImagePosition::imageOnly);
    filters->setToolTip(filtersLabel);
    filters->setTarget(&controller);
    filters->setAction("showFilters:");
    controller.showFiltersButton = filters;
    controller.showFiltersItem = std::make_shared<ToolbarItem>(MainWindowController::showFiltersItemIdentifier);
    controller.showFiltersItem->setLabel(filtersLabel);
    controller.showFiltersItem->setView(filters);
}

}  // namespace MainWindowToolbar

using namespace MainWindowToolbar;

// ---- The timer buttons ----

void MainWindowController::updateTaskActivityItems()
{
    const bool hideLabels = hideToolbarButtonLabels();
    if (Button* add = addTaskActivityButton.data()) {
        add->setEnabled(addTaskButtonEnabled);
        setButtonHidden(*add, addTaskActivityItem, !tasksAvailable);
        if (auto image = timerSymbol(addSymbolName)) add->setImage(*image);
        // The tool tip keeps the title the button had before it was cleared.
        if (!add->title().isEmpty()) add->setToolTip(add->title());
        if (hideLabels) {
            add->setImagePosition(CellImagePosition::imageOnly);
            add->setTitle(QString());
        } else {
            add->setImagePosition(CellImagePosition::imageLeft);
        }
    }

    Button* start = startTaskActivityButton.data();
    if (!start) return;
    start->setEnabled(addTaskButtonEnabled);
    setButtonHidden(*start, startTaskActivityItem, !tasksAvailable);
    // The manager exists from windowDidLoad on; before, the button shows the
    // idle state.
    const std::optional<OngoingTaskActivityInfo> running =
        ongoingTaskActivityManager ? ongoingTaskActivityManager->runningTaskActivityInfo() : std::nullopt;
    const TimerButtonAppearance appearance =
        timerButtonAppearance(running, hideLabels, colorStopTimerItemForCurrentTimerProject());
    if (auto image = timerSymbol(appearance.symbolName))
        start->setImage(appearance.tint ? SystemSymbols::tinted(*image, *appearance.tint) : *image);
    start->setAction(appearance.action);
    start->setImagePosition(appearance.imageOnly ? CellImagePosition::imageOnly : CellImagePosition::imageLeft);
    // A long entry title is cut at its start, so the button keeps its place
    // in the toolbar; the tool tip has the whole text.
    constexpr int maximumTimerTitleWidth = 260;
    start->setTitle(QFontMetrics(start->font()).elidedText(appearance.title, Qt::ElideLeft, maximumTimerTitleWidth));
    start->setToolTip(appearance.text);
}

// ---- Timer actions ----

void MainWindowController::addTaskActivity(QObject* sender)
{
    if (senderKind(sender) == SenderKind::button
        && (NSApplication::currentModifierFlags() & optionKeyModifierFlag) != 0) {
        editLatestTaskActivity(sender);
        return;
    }
    AnalyticsWrapper::logEvent(addTaskActivityEventName(sender));
    MainWindowContentViewController* content = mainWindowContentViewController();
    if (!content) return;
    AnalyticsWrapper::logEvent(QStringLiteral("MainWindowContentViewController.addTaskActivity"));
    content->presentTaskActivityPopover(true, addTaskActivityButton.data());
}

void MainWindowController::startTaskActivity(QObject* sender)
{
    AnalyticsWrapper::logEvent(startTaskActivityEventName(sender));
    if (presentTrackerNotRunningAlertIfNeeded()) return;
    MainWindowContentViewController* content = mainWindowContentViewController();
    if (!content) return;
    AnalyticsWrapper::logEvent(QStringLiteral("MainWindowContentViewController.startTaskActivity"));
    content->presentTaskActivityPopover(false, startTaskActivityButton.data());
}

void MainWindowController::switchTaskActivity(QObject* sender)
{
    startTaskActivity(sender);
}

void MainWindowController::stopTaskActivity(QObject*)
{
    if (!ongoingTaskActivityManager || !ongoingTaskActivityManager->hasRunningActivity()) return;
    if (presentTrackerNotRunningAlertIfNeeded()) return;
    DistributedNotification notification;
    try {
        notification = StopOngoingActivityNotification().makeNotification();
    } catch (const std::exception&) {
        return;
    }
    postDistributedNotification(notification);
    // The buttons change when the manager's update notification arrives.
}

void MainWindowController::startOrStopTaskActivity(QObject* sender)
{
    if (ongoingTaskActivityManager && ongoingTaskActivityManager->hasRunningActivity()) stopTaskActivity(sender);
    else startTaskActivity(sender);
}

void MainWindowController::editLatestTaskActivity(QObject*)
{
    if (!ongoingTaskActivityManager) return;
    std::optional<TaskActivity> entry = ongoingTaskActivityManager->latestRunningActivity();
    if (!entry) entry = ongoingTaskActivityManager->latestActivity();
    if (!entry) return;
    editTaskActivity(entry->id.rawValue);
}

void MainWindowController::editTaskActivity(std::int64_t taskActivityID)
{
    if (MainWindowContentViewController* content = mainWindowContentViewController())
        content->editTaskActivity(taskActivityID, addTaskActivityButton.data());
}

bool MainWindowController::presentTrackerNotRunningAlertIfNeeded()
{
    if (!HVHelper::control().runningHelpers().empty()) return false;
    const auto alert = makeTrackerNotRunningAlert();
    if (Window* w = windowIfLoaded()) Alert::beginSheet(alert, w);
    else alert->runModal();
    return true;
}

// ---- Filters and search ----

void MainWindowController::showFilters(QObject* sender)
{
    if (filterListPopover && filterListPopover->isShown()) return;
    QWidget* anchor = qobject_cast<QWidget*>(sender);
    if (!anchor) {
        Window* w = windowIfLoaded();
        anchor = w ? w->contentView() : nullptr;
    }
    if (!anchor) return;
    AnalyticsWrapper::logEvent(QStringLiteral("MainWindowController.showFilters"));
    auto popover = std::make_unique<Popover>();
    popover->setBehavior(PopoverBehavior::transient);
    popover->setAnimates(MainAppPreferences::sharedInstance().popoverAnimationsEnabled());
    popover->setContentViewController(filterListController);
    if (anchor == showFiltersButton.data()) popover->showFromFixedToolbarButtonFrame(anchor);
    else popover->show(anchor->rect(), anchor, RectEdge::maxY);
    filterListPopover = std::move(popover);
}

void MainWindowController::search(QObject*)
{
    if (searchItem) searchItem->beginSearchInteraction();
}

void MainWindowController::cancelSearch()
{
    if (!searchItem || !searchItem->searchField()) return;
    SearchField* field = searchItem->searchField();
    field->setStringValue(QString());
    // The lists follow the field's action: without it they would stay
    // filtered by a text the field no longer shows.
    field->sendAction();
}

bool MainWindowController::respondsToSelector(const Selector& action) const
{
    if (action == Selector("cancelOperation:")) {
        const SearchField* field = searchItem ? searchItem->searchField() : nullptr;
        return field && field->hasFocus();
    }
    return WindowController::respondsToSelector(action);
}

// ---- Toolbar validation ----

bool MainWindowController::validateToolbarItem(ToolbarItem& item)
{
    if (item.itemIdentifier() != timelineOrientationToggleItemIdentifier) return true;
    MainWindowContentViewController* content = mainWindowContentViewController();
    if (!content) return true;
    return content->timelineDisplayMode() != MainWindowContentViewController::TimelineDisplayMode::neither;
}

void MainWindowController::registerToolbarActions()
{
    registerAction("addTaskActivity:", [this](QObject* sender) { addTaskActivity(sender); });
    registerAction("startTaskActivity:", [this](QObject* sender) { startTaskActivity(sender); });
    registerAction("switchTaskActivity:", [this](QObject* sender) { switchTaskActivity(sender); });
    registerAction("stopTaskActivity:", [this](QObject* sender) { stopTaskActivity(sender); });
    registerAction("startOrStopTaskActivity:", [this](QObject* sender) { startOrStopTaskActivity(sender); });
    registerAction("editLatestTaskActivity:", [this](QObject* sender) { editLatestTaskActivity(sender); });
    registerAction("showFilters:", [this](QObject* sender) { showFilters(sender); });
    registerAction("search:", [this](QObject* sender) { search(sender); });
    registerAction("cancelOperation:", [this](QObject*) { cancelSearch(); });
}

// ---- Screenshots ----

namespace {

QImage trackerNotRunningAlert()
{
    // The alert as the stop and start paths show it: a sheet on the main
    // window, with no tracker running.
    registerMainWindowStoryboard();
    auto controller = Storyboard::named(MainWindowController::storyboardName())
                          .instantiateController<MainWindowController>(MainWindowController::storyboardIdentifier());
    if (!controller) return QImage();
    HVHelper::setRunningHelpersProviderForTesting([] { return std::vector<HVHelper::RunningApplication>(); });
    controller->window()->show();
    controller->startTaskActivity(nullptr);
    HVHelper::setRunningHelpersProviderForTesting({});
    QImage image = screenshots::grabOpenMessageBoxes();
    controller->window()->close();
    return image;
}

}  // namespace

void registerMainWindowToolbarScreenshots()
{
    screenshots::add(QStringLiteral("tracker-not-running-alert"),
                     [](const screenshots::Context&) { return trackerNotRunningAlert(); }, true);
}
