#include "HalvikUI/timeline/TimelineViewController.h"

#include "HalvikUI/AddOrEditTaskActivityController.h"

#include "HalvikDatabase/Database.h"

#include "foundation/Localization.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

TimelineViewController::TimelineViewController() = default;

TimelineViewController::~TimelineViewController()
{
    for (const auto& connection : m_editorConnections) QObject::disconnect(connection);
    // The view outlives this body (the base class deletes it): it calls back no more.
    if (m_timelineView) {
        m_timelineView->selectionChanged = nullptr;
        m_timelineView->revealRequested = nullptr;
        m_timelineView->zoomChanged = nullptr;
    }
}

void TimelineViewController::loadView()
{
    auto* view = new TimelineView();
    m_timelineView = view;
    view->setOrientation(m_orientation);
    view->setHoverEnabled(m_hoverEnabled);
    view->selectionChanged = [this](const std::optional<DateRangeHolder>& range, bool continuous) {
        selectionChanged(range, continuous);
    };
    view->revealRequested = [this](double date) {
        if (m_delegate) m_delegate->timelineViewControllerRequestsReveal(*this, date);
    };
    view->zoomChanged = [this] { requestSizeReevaluation(); };

    // The advertisement for connecting calendars and services; hidden
    // while nothing is offered.
    m_advertisementView = new QLabel(
        L("Connect your calendar to see your meetings beside your activities.",
          "Timeline: Advertisement below the timeline for connecting calendars and services."),
        view);
    m_advertisementView->setObjectName(QStringLiteral("integrationsAdvertisementView"));
    m_advertisementView->hide();
    setView(view);
}

TimelineView* TimelineViewController::timelineView()
{
    loadViewIfNeeded();
    return m_timelineView;
}

QWidget* TimelineViewController::integrationsAdvertisementView()
{
    loadViewIfNeeded();
    return m_advertisementView;
}

LayoutConstraint::Pointer TimelineViewController::integrationsAdvertisementViewHeightConstraint()
{
    if (!m_advertisementHeight) {
        m_advertisementHeight = LayoutConstraint::make(integrationsAdvertisementView(), LayoutAttribute::height,
                                                       LayoutRelation::equal, nullptr,
                                                       LayoutAttribute::notAnAttribute, 1, 40);
    }
    return m_advertisementHeight;
}

void TimelineViewController::setOrientation(NSView::Orientation orientation)
{
    m_orientation = orientation;
    timelineView()->setOrientation(orientation);
    showCompleteTimeline(m_dataSource ? m_dataSource->currentCompleteTimeline() : std::nullopt);
}

void TimelineViewController::setTimelineHoverEnabled(bool enabled)
{
    m_hoverEnabled = enabled;
    if (m_timelineView) m_timelineView->setHoverEnabled(enabled);
}

void TimelineViewController::setLastVisibleTimelineDateRange(std::optional<DateRangeHolder> range)
{
    m_lastVisibleTimelineDateRange = range;
}

void TimelineViewController::prepare(std::shared_ptr<PotentiallyMutableDatabase> db,
                                     TimelineDataSource& timelineDataSource, rx::Observable<DateRangeHolder> dateRange)
{
    m_db = std::move(db);
    m_dataSource = &timelineDataSource;
    loadViewIfNeeded();
    dateRange
        .subscribe([this](const DateRangeHolder& range) {
            const bool changed = m_dateRange && !(*m_dateRange == range);
            m_dateRange = range;
            if (changed && m_timelineView) m_timelineView->setSelectionRange(std::nullopt);
        })
        .disposed(m_disposeBag);
    timelineDataSource.completeTimeline()
        .subscribe([this](const std::optional<CompleteTimeline>& timeline) { showCompleteTimeline(timeline); })
        .disposed(m_disposeBag);
    timelineDataSource.previewElements()
        .subscribe([this](const std::vector<TimelineElement>& elements) {
            if (m_timelineView) m_timelineView->setPreviewElements(elements);
        })
        .disposed(m_disposeBag);
}

void TimelineViewController::showCompleteTimeline(const std::optional<CompleteTimeline>& timeline)
{
    TimelineView* view = timelineView();
    // A timeline built for the other orientation waits for its rebuild.
    if (timeline && timeline->orientation() == m_orientation) view->setCompleteTimeline(timeline);
    else view->setCompleteTimeline(std::nullopt);

    if (timeline && timeline->orientation() == m_orientation && m_lastVisibleTimelineDateRange) {
        // Show the range that was visible before: the zoom that fits it, then scrolled there.
        const DateRangeHolder last = *m_lastVisibleTimelineDateRange;
        m_lastVisibleTimelineDateRange.reset();
        const double whole = timeline->dateRange().duration();
        if (last.duration() > 0 && whole > 0) {
            const double fit = std::pow(2.0, std::floor(std::log2(std::max(1.0, whole / last.duration()))));
            view->timelineContainer()->setZoom(fit, (last.startSeconds() + last.endSeconds()) / 2);
            view->setUserHasScrolledManually(true);
        }
    }
    updateSelectionLabel();
    requestSizeReevaluation();
}

void TimelineViewController::selectionChanged(const std::optional<DateRangeHolder>& range, bool continuous)
{
    updateSelectionLabel();
    if (continuous) m_continuousSelection.onNext(range);
    else m_singleEventSelection.onNext(range);
}

void TimelineViewController::updateSelectionLabel()
{
    if (!m_timelineView) return;
    const auto& selection = m_timelineView->selectionRange();
    QString label;
    QColor color;
    if (selection && m_delegate && m_dataSource && selection->duration() > 0) {
        if (const auto projectID = m_delegate->guessProject(*selection, *m_dataSource)) {
            if (const auto projects = m_dataSource->projects()) {
                if (const auto wrapper = projects->wrapper(Identifier<Project>(*projectID))) {
                    label = wrapper->joinedTitleChain.isEmpty() ? wrapper->title() : wrapper->joinedTitleChain;
                    if (wrapper->backingEntity) color = wrapper->backingEntity->color;
                }
            }
        }
    }
    m_timelineView->setSelectionLabel(label, color);
}

void TimelineViewController::set(AddOrEditTaskActivityController* newTaskActivityEditor)
{
    for (const auto& connection : m_editorConnections) QObject::disconnect(connection);
    m_editorConnections.clear();
    m_editor = newTaskActivityEditor;
    if (!newTaskActivityEditor) return;
    // The editor's range follows its fields; it ends with the editor.
    m_editorConnections << connect(newTaskActivityEditor->startEdit(), &QDateTimeEdit::dateTimeChanged, this,
                                   [this] { editorRangeChanged(); });
    m_editorConnections << connect(newTaskActivityEditor->endEdit(), &QDateTimeEdit::dateTimeChanged, this,
                                   [this] { editorRangeChanged(); });
    m_editorConnections << connect(newTaskActivityEditor, &AddOrEditTaskActivityController::finished, this, [this] {
        for (const auto& connection : m_editorConnections) QObject::disconnect(connection);
        m_editorConnections.clear();
        m_editor.clear();
    });
}

void TimelineViewController::editorRangeChanged()
{
    if (!m_editor || !m_timelineView) return;
    const TaskActivityValues values = m_editor->currentValues();
    const double end = values.endDate ? *values.endDate : m_timelineView->now();
    if (end < values.startDate) return;
    const DateRangeHolder range(values.startDate, end);
    const auto represented = m_timelineView->representedRange();
    if (represented && range.intersects(*represented)) m_timelineView->setSelectionRange(range);
}

void TimelineViewController::requestSizeReevaluation()
{
    if (m_delegate) m_delegate->timelineViewControllerRequestsSizeReevaluation(*this);
}
