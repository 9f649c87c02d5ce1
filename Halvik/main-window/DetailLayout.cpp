#include "main-window/DetailLayout.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/SegmentedControl.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Window.h"
#include "foundation/Localization.h"

#include <QHBoxLayout>
#include <QWidget>

DetailLayout::DetailLayout()
{
    auto* accessory = new QWidget;
    auto* layout = new QHBoxLayout(accessory);
    layout->setContentsMargins(0, 0, 0, 0);
    QStringList labels;
    for (int mode = 0; mode < numberOfModes; ++mode) labels << modeTitle(mode);
    m_modeSegment = SegmentedControl::withLabels(labels, SegmentSwitchTracking::selectOne, this, "segmentSelected:");
    layout->addWidget(m_modeSegment);
    m_accessoryView = accessory;

    const qint64 stored = MainAppPreferences::sharedInstance().getInt(selectedSectionKey).value_or(0);
    m_selectedMode = (stored >= 0 && stored < numberOfModes) ? int(stored) : 0;
    m_modeSegment->setSelectedSegment(m_selectedMode);
    m_selectedModeRelay.accept(m_selectedMode);

    registerAction("segmentSelected:", [this](QObject* sender) { segmentSelected(sender); });
}

DetailLayout::~DetailLayout()
{
    // The accessory view is this layout's until someone places it.
    if (m_accessoryView && !m_accessoryView->parent()) delete m_accessoryView.data();
}

QString DetailLayout::title() const
{
    return L("Activities", "Layout: Details: Title for the Details section.");
}

QIcon DetailLayout::tabBarIcon() const
{
    return SystemSymbols::image(QStringLiteral("waveform.path.ecg_16_regular_medium"));
}

void DetailLayout::prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<DateRangeHolder> dateRange,
                           ActivityListViewModel* activityList, TimelineDataSource* timelineDataSource,
                           UnfilteredActivityListViewModel* unfilteredActivityList,
                           rx::Observable<std::vector<GroupingListElement>> selectedProjects,
                           rx::Observable<double> durationThreshold, DashboardSection::ViewPointer header,
                           rx::Observable<OptionalDashboardSections> noDataLayoutObservable,
                           rx::Observable<OptionalDashboardSections> welcomeLayoutObservable, Window* window,
                           OperationQueue& queueForLongRunningTasks)
{
    m_db = std::move(db);
    m_dateRange = std::move(dateRange);
    m_activityList = activityList;
    m_timelineDataSource = timelineDataSource;
    m_unfilteredActivityList = unfilteredActivityList;
    m_selectedProjects = std::move(selectedProjects);
    m_durationThreshold = std::move(durationThreshold);
    m_header = std::move(header);
    m_containingWindow = window;
    m_queue = &queueForLongRunningTasks;
    noDataLayoutObservable.bind(m_noDataSections).disposed(m_disposeBag);
    welcomeLayoutObservable.bind(m_welcomeSections).disposed(m_disposeBag);
    m_prepared = true;
    // Shows the stored mode (and logs it once).
    segmentSelected(m_modeSegment.data());
}

rx::Observable<DashboardSections> DetailLayout::sections() const
{
    // The mode's cards join here once the activity lists exist; until then
    // the layout shows only what the window supplies.
    return rx::combineLatest(false, m_welcomeSections.asObservable(), m_noDataSections.asObservable())
        .map([](const OptionalDashboardSections& welcome, const OptionalDashboardSections& noData) {
            if (welcome) return *welcome;
            if (noData) return *noData;
            return DashboardSections{};
        });
}

rx::Observable<TotalVisibleDuration> DetailLayout::totalVisibleDurationObservable() const
{
    // Without the mode's lists there is no total yet; the kinds follow the
    // mode (the split mode counts app activities only).
    return m_selectedModeRelay.map([](int mode) {
        TotalVisibleDuration total;
        total.includedActivityTypes = mode == split
                                          ? std::set<ActivityType>{ActivityType::appActivities}
                                          : std::set<ActivityType>{ActivityType::appActivities, ActivityType::taskActivities};
        return total;
    });
}

rx::Observable<std::vector<DateRangeHolder>> DetailLayout::dateRangesForSelectedActivities() const
{
    return noSelectedDateRanges();
}

void DetailLayout::revealActivity(double)
{
    // Nothing to reveal without the mode's lists.
}

QString DetailLayout::screenIdentifier() const
{
    QString mode = modeIdentifier(m_selectedMode);
    mode.remove(QStringLiteral("HalvikUI."));
    return QStringLiteral("DetailLayout.") + mode;
}

QString DetailLayout::modeIdentifier(int mode)
{
    switch (mode) {
    case unified:
        return QStringLiteral("HalvikUI.UnifiedGrouping");
    case split:
        return QStringLiteral("HalvikUI.SplitGrouping");
    case chronological:
        return QStringLiteral("HalvikUI.ChronologicalGrouping");
    }
    return QString();
}

QString DetailLayout::modeTitle(int mode)
{
    switch (mode) {
    case unified:
        return L("Unified", "Layout: Details: Title of the grouping mode that shows projects and apps in one list.");
    case split:
        return L("Split", "Layout: Details: Title of the grouping mode that shows four review lists.");
    case chronological:
        return L("Chronological", "Layout: Details: Title of the grouping mode that lists activities by time.");
    }
    return QString();
}

void DetailLayout::segmentSelected(QObject* sender)
{
    auto* segment = qobject_cast<SegmentedControl*>(sender);
    if (!segment) segment = m_modeSegment.data();
    if (!segment) return;
    const int index = segment->selectedSegment();
    if (index < 0 || index >= numberOfModes) return;
    MainAppPreferences::sharedInstance().setInt(index, selectedSectionKey);
    AnalyticsWrapper::logEvent(QStringLiteral("DetailLayout.controllerSelected"),
                               {{QStringLiteral("contentIdentifier"), modeIdentifier(index)}});
    const bool changed = index != m_selectedMode;
    m_selectedMode = index;
    m_selectedModeRelay.accept(index);
    if (changed) emit selectedModeChanged(index);
    if (MainWindowLayoutDelegate* d = delegate()) d->screenIdentifierDidChange();
}
