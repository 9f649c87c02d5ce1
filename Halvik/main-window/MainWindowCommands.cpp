#include "main-window/MainWindowCommands.h"

#include "HalvikDatabase/UndoManager.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/Hint.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/ReapplyRulesBehavior.h"
#include "HalvikUI/UnassignedAppearance.h"
#include "HalvikUI/timeline/TimelineView.h"
#include "activity-lists/ActivityListController.h"
#include "appkit/Application.h"
#include "appkit/Menu.h"
#include "appkit/SegmentedControl.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Dispatch.h"
#include "foundation/Localization.h"
#include "foundation/ProcessInfo.h"
#include "main-window/DetailLayout.h"
#include "main-window/GroupingListViewController.h"
#include "HalvikUI/SolidBackgroundView.h"
#include "appkit/StackView.h"
#include "shell/ViewHelpers.h"
#include "main-window/MainWindowContentViewController.h"
#include "main-window/MainWindowController.h"
#include "main-window/MainWindowToolbar.h"

#include <cmath>

namespace MainWindowCommands {

namespace {

// Menu items carry images only from this system version on.
constexpr int menuItemImagesMajorVersion = 26;

}  // namespace

std::optional<DateRangePickerValue> datePreset(QObject* sender, int hourShift)
{
    auto* item = qobject_cast<MenuItem*>(sender);
    if (!item || item->action().isNull()) return std::nullopt;
    const Selector action = item->action();
    if (action == Selector("selectToday:")) return DateRangePickerValue::calendarUnit(CalendarUnit::day, 0, hourShift);
    if (action == Selector("selectYesterday:"))
        return DateRangePickerValue::calendarUnit(CalendarUnit::day, -1, hourShift);
    if (action == Selector("selectThisWeek:"))
        return DateRangePickerValue::calendarUnit(CalendarUnit::weekOfYear, 0, hourShift);
    if (action == Selector("selectThisMonth:"))
        return DateRangePickerValue::calendarUnit(CalendarUnit::month, 0, hourShift);
    if (action == Selector("selectThisYear:"))
        return DateRangePickerValue::calendarUnit(CalendarUnit::year, 0, hourShift);
    if (action == Selector("selectPastDays:")) {
        if (item->tag() < 1) return std::nullopt;
        // The picker holds at most this many days.
        const auto days = std::min<std::int64_t>(item->tag(), DateRangePickerValue::maximumCount);
        return DateRangePickerValue::pastDays(int(days), hourShift);
    }
    return std::nullopt;
}

bool shouldOfferTaskSuggestionsHint(const ItemDurations& durations, double totalVisibleDuration)
{
    const std::optional<double> unassigned = durations.unassignedTime();
    if (!unassigned) return false;
    // Comparisons with a total that is not a number are all false.
    return totalVisibleDuration >= UnassignedAppearance::minimumTotalTimeToColorUnassignedItem
           && *unassigned <= 0.2 * totalVisibleDuration;
}

QString startTimerMenuItemTitle()
{
    return L("Start Timer…", "Main Window: Title of the menu item that lets the user start a timer.");
}

QString stopTimerMenuItemTitle()
{
    return L("Stop Timer", "Main Window: Title of the menu item that lets the user stop the current timer.");
}

}  // namespace MainWindowCommands

using namespace MainWindowCommands;

namespace {

bool isPresetAction(const Selector& action)
{
    static const Selector presets[] = {"selectToday:",     "selectYesterday:", "selectThisWeek:",
                                       "selectThisMonth:", "selectThisYear:",  "selectPastDays:"};
    for (const Selector& preset : presets)
        if (action == preset) return true;
    return false;
}

}  // namespace

// ---- Date ranges ----

std::optional<DateRangePickerValue> MainWindowController::datePreset(QObject* sender)
{
    return MainWindowCommands::datePreset(sender, int(MainAppPreferences::sharedInstance().hourShift()));
}

void MainWindowController::selectDatePreset(QObject* sender)
{
    const std::optional<DateRangePickerValue> preset = datePreset(sender);
    if (!preset || !dateRangePicker) return;
    // The window's range follows the picker's action.
    dateRangePicker->setDateRange(*preset);
}

void MainWindowController::selectPreviousDateRange(QObject*)
{
    if (dateRangePicker) dateRangePicker->selectPrevious();
}

void MainWindowController::selectNextDateRange(QObject*)
{
    if (dateRangePicker) dateRangePicker->selectNext();
}

void MainWindowController::selectCustomDateRange(QObject*)
{
    if (dateRangePicker) dateRangePicker->displayExpandedDatePicker();
}

// ---- Rules and time entries ----

void MainWindowController::reapplyAllRules(QObject*)
{
    MainWindowContentViewController* content = mainWindowContentViewController();
    if (!content || !content->reapplyRulesBehavior) return;
    content->reapplyRulesBehavior->requestRelay.accept(ReapplyRulesBehavior::Request{std::nullopt});
}

void MainWindowController::createTasksFromAllActivities(QObject*)
{
    // Option counts as the user holds it when choosing the command, not when
    // the activities arrive.
    const bool createImmediately =
        (NSApplication::currentModifierFlags() & MainWindowToolbar::optionKeyModifierFlag) != 0;
    QPointer<MainWindowController> self(this);
    DispatchQueue::main().async([self, createImmediately] {
        if (!self) return;
        if (MainWindowContentViewController* content = self->mainWindowContentViewController())
            content->createTasksFromAllActivities(createImmediately);
    });
}

std::optional<Project> MainWindowController::suggestedProjectForSelectedActivities() const
{
    MainWindowContentViewController* content = mainWindowContentViewController();
    if (!content || !content->projectListController || !db) return std::nullopt;
    return soleProject(content->projectListController->clickedOrSelectedItems(), db->combinedProjectsHolder().value());
}

void MainWindowController::createTasksFromSelectedActivitiesRequested(QObject* sender)
{
    // The lists' own class is asked by name, so that this module needs no
    // more than the lists' interface.
    if (!sender || !sender->inherits("ActivityListController")) return;
    auto* list = static_cast<ActivityListController*>(sender);
    list->createTasksFromSelectedActivities(suggestedProjectForSelectedActivities());
}

// ---- The timeline ----

namespace {

TimelineView* shownTimelineView(MainWindowContentViewController* content)
{
    if (!content || !content->timelineViewController) return nullptr;
    if (content->timelineDisplayMode() != MainWindowContentViewController::TimelineDisplayMode::timeline)
        return nullptr;
    return content->timelineViewController->timelineView();
}

}  // namespace

void MainWindowController::zoomTimelineIn(QObject* sender)
{
    if (TimelineView* view = shownTimelineView(mainWindowContentViewController()))
        if (view->timelineContainer()) view->timelineContainer()->zoomIn(sender);
}

void MainWindowController::zoomTimelineOut(QObject* sender)
{
    if (TimelineView* view = shownTimelineView(mainWindowContentViewController()))
        if (view->timelineContainer()) view->timelineContainer()->zoomOut(sender);
}

void MainWindowController::clearTimelineSelection(QObject*)
{
    MainWindowContentViewController* content = mainWindowContentViewController();
    if (!content || !content->timelineViewController) return;
    if (TimelineView* view = content->timelineViewController->timelineView()) view->setSelectionRange(std::nullopt);
}

void MainWindowController::toggleTimelineOrientation(QObject*)
{
    MainWindowContentViewController* content = mainWindowContentViewController();
    if (!content) return;
    const NSView::Orientation orientation = NSView::opposite(content->timelineOrientation.value());
    content->timelineOrientation.accept(orientation);
    AnalyticsWrapper::logEvent(QStringLiteral("MainWindowController.toggleTimelineOrientation"),
                               {{QStringLiteral("newOrientation"), NSView::description(orientation)}},
                               AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::none);
}

void MainWindowController::toggleArchivedProjectVisibilityGlobally(QObject*)
{
    if (projectGroupingList)
        projectGroupingList->setDisplaysArchivedElements(!projectGroupingList->displaysArchivedElements());
}

// ---- The hint ----

void MainWindowController::showTaskSuggestionsHintIfNeeded(const ItemDurations& durations, double totalVisibleDuration)
{
    if (!shouldOfferTaskSuggestionsHint(durations, totalVisibleDuration)) return;
    QPointer<MainWindowController> self(this);
    Hint::clickTaskSuggestions().enqueue([self]() -> std::optional<HintAnchor> {
        if (!self) return std::nullopt;
        TimelineView* view = shownTimelineView(self->mainWindowContentViewController());
        if (!view) return std::nullopt;
        return HintAnchor{view, view->rect()};
    });
}

void MainWindowController::bindTaskSuggestionsHint()
{
    if (!derivedValues) return;
    rx::combineLatest(rx::debounceDependentUpdates, itemDurations, derivedValues->total())
        .subscribe(rx::weakly(this, [](MainWindowController& self, const std::tuple<ItemDurations, double>& value) {
            self.showTaskSuggestionsHintIfNeeded(std::get<0>(value), std::get<1>(value));
        }))
        .disposed(disposeBag);
}

// ---- Validation ----

bool MainWindowController::validateMenuItem(MenuItem& item)
{
    const Selector action = item.action();
    if (action.isNull()) return true;
    MainWindowContentViewController* content = mainWindowContentViewController();
    const bool menuImages = ProcessInfo::isOperatingSystemAtLeastVersion(menuItemImagesMajorVersion);
    const bool running = ongoingTaskActivityManager && ongoingTaskActivityManager->hasRunningActivity();

    if (action == Selector("startOrStopTaskActivity:")) {
        const std::optional<KeyboardShortcut> shortcut = HelperPreferences::sharedInstance().startTaskShortcut();
        item.setKeyEquivalent(shortcut ? shortcut->keyEquivalent : QString());
        item.setKeyEquivalentModifierMask(shortcut ? shortcut->modifierFlags : 0);
        item.setTitle(running ? stopTimerMenuItemTitle() : startTimerMenuItemTitle());
        if (menuImages)
            item.setImage(SystemSymbols::image(running ? QStringLiteral("custom.clock.badge.pause")
                                                       : QStringLiteral("custom.clock.badge.play")));
        return true;
    }
    if (action == Selector("switchTaskActivity:")) return running;
    if (action == Selector("editLatestTaskActivity:")) {
        if (ongoingTaskActivityManager) ongoingTaskActivityManager->updateEditRunningOrLatestTaskMenuItem(item);
        return true;
    }
    if (action == Selector("toggleArchivedProjectVisibilityGlobally:")) {
        item.setState(projectGroupingList && projectGroupingList->displaysArchivedElements() ? ControlStateValue::on
                                                                                              : ControlStateValue::off);
        return true;
    }
    if (action == Selector("createTasksFromAllActivities:") || action == Selector("reapplyAllRules:"))
        return content && content->hasFinishedLoadingActivitiesRelay.value();
    if (action == Selector("selectMainWindowTab:")) {
        const std::shared_ptr<MainWindowLayout> current = content ? content->layout() : nullptr;
        const std::shared_ptr<MainWindowLayout> tagged =
            item.tag() >= 0 && item.tag() < numberOfLayouts ? layoutAtIndex(int(item.tag())) : nullptr;
        item.setState(current == tagged ? ControlStateValue::on : ControlStateValue::off);
        if (item.tag() == teams) item.setHidden(false);
        return true;
    }
    if (action == Selector("selectDetailLayoutWithMode:")) {
        const bool on = content && content->layout() && content->layout() == detailLayout
                        && detailLayout->modeSegment() && detailLayout->modeSegment()->selectedSegment() == item.tag();
        item.setState(on ? ControlStateValue::on : ControlStateValue::off);
        return true;
    }
    if (isPresetAction(action)) {
        if (menuImages && action == Selector("selectPastDays:") && item.tag() == 7)
            item.setImage(SystemSymbols::image(QStringLiteral("7.calendar")));
        const std::optional<DateRangePickerValue> preset = datePreset(&item);
        const std::optional<DateRangePickerValue> current =
            dateRangePicker ? dateRangePicker->dateRange() : std::nullopt;
        item.setState(preset == current ? ControlStateValue::on : ControlStateValue::off);
        return true;
    }
    if (action == Selector("zoomTimelineIn:")) {
        TimelineView* view = shownTimelineView(content);
        return view && view->zoomInAvailable();
    }
    if (action == Selector("zoomTimelineOut:")) {
        TimelineView* view = shownTimelineView(content);
        return view && view->zoomOutAvailable();
    }
    if (action == Selector("toggleTimelineOrientation:")) return shownTimelineView(content) != nullptr;
    return true;
}

UndoManager* MainWindowController::windowWillReturnUndoManager(Window&)
{
    return db ? db->undoManager() : nullptr;
}

void MainWindowController::registerCommandActions()
{
    registerAction("reapplyAllRules:", [this](QObject* sender) { reapplyAllRules(sender); });
    registerAction("createTasksFromAllActivities:", [this](QObject* sender) { createTasksFromAllActivities(sender); });
    registerAction("createTasksFromSelectedActivitiesRequested:",
                   [this](QObject* sender) { createTasksFromSelectedActivitiesRequested(sender); });
    registerAction("zoomTimelineIn:", [this](QObject* sender) { zoomTimelineIn(sender); });
    registerAction("zoomTimelineOut:", [this](QObject* sender) { zoomTimelineOut(sender); });
    registerAction("clearTimelineSelection:", [this](QObject* sender) { clearTimelineSelection(sender); });
    registerAction("toggleTimelineOrientation:", [this](QObject* sender) { toggleTimelineOrientation(sender); });
    registerAction("toggleArchivedProjectVisibilityGlobally:",
                   [this](QObject* sender) { toggleArchivedProjectVisibilityGlobally(sender); });
    for (const char* preset :
         {"selectToday:", "selectYesterday:", "selectThisWeek:", "selectThisMonth:", "selectThisYear:", "selectPastDays:"})
        registerAction(preset, [this](QObject* sender) { selectDatePreset(sender); });
    registerAction("selectPreviousDateRange:", [this](QObject* sender) { selectPreviousDateRange(sender); });
    registerAction("selectNextDateRange:", [this](QObject* sender) { selectNextDateRange(sender); });
    registerAction("selectCustomDateRange:", [this](QObject* sender) { selectCustomDateRange(sender); });
    registerAction("selectMainWindowTab:", [this](QObject* sender) { layoutSelection->selectMainWindowTab(sender); });
    registerAction("selectDetailLayoutWithMode:",
                   [this](QObject* sender) { layoutSelection->selectDetailLayoutWithMode(sender); });
}
