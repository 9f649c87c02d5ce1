#pragma once

// The main window's timeline controller: shows the data source's complete
// timeline in a `TimelineView`, publishes the user's selections as two
// streams (a click on an element or a cleared selection at once; a drag
// continuously), asks its delegate to reveal a double-clicked date and to
// re-evaluate the timeline's thickness, and labels the selection with the
// project its delegate guesses for it.
//
// Main thread only.

#include "HalvikUI/timeline/TimelineDataSource.h"
#include "HalvikUI/timeline/TimelineView.h"

#include "appkit/Layout.h"
#include "appkit/ViewController.h"

#include <QPointer>

#include <memory>
#include <optional>

class AddOrEditTaskActivityController;
class PotentiallyMutableDatabase;
class TimelineViewController;

// Guesses the project of a span of time.
class ProjectGuesser {
public:
    virtual ~ProjectGuesser() = default;
    // The project id for `range` by the activities of `timelineDataSource`; none without a guess.
    virtual std::optional<qint64> guessProject(const DateRange& range, TimelineDataSource& timelineDataSource) = 0;
};

class TimelineViewControllerDelegate : public ProjectGuesser {
public:
    // The user asks to see what was recorded at `date` (seconds since the reference date).
    virtual void timelineViewControllerRequestsReveal(TimelineViewController& controller, double date) = 0;
    // The timeline's thickness may have changed (rows, scroller).
    virtual void timelineViewControllerRequestsSizeReevaluation(TimelineViewController& controller) = 0;
};

class TimelineViewController : public ViewController {
    Q_OBJECT

public:
    TimelineViewController();
    ~TimelineViewController() override;

    // The view (loaded on first use).
    TimelineView* timelineView();

    NSView::Orientation orientation() const { return m_orientation; }
    void setOrientation(NSView::Orientation orientation);

    // Not owned; the delegate outlives the controller or clears itself.
    TimelineViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(TimelineViewControllerDelegate* delegate) { m_delegate = delegate; }

    // Shows `timelineDataSource`'s complete timelines; a new date range
    // clears the selection. Call once; the data source must outlive the controller.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, TimelineDataSource& timelineDataSource,
                 rx::Observable<DateRangeHolder> dateRange);

    // Selections made by a click (an element's range, or none when clicking
    // beside the elements) and programmatic changes, at once.
    rx::Observable<std::optional<DateRangeHolder>> singleEventTimelineViewSelectionRange() const
    {
        return m_singleEventSelection;
    }
    // Selections made by dragging, continuously.
    rx::Observable<std::optional<DateRangeHolder>> continuousTimelineViewSelectionRange() const
    {
        return m_continuousSelection;
    }

    // A range to show again once the next complete timeline arrives (the
    // visible part before an orientation change).
    std::optional<DateRangeHolder> lastVisibleTimelineDateRange() const { return m_lastVisibleTimelineDateRange; }
    void setLastVisibleTimelineDateRange(std::optional<DateRangeHolder> range);

    bool timelineHoverEnabled() const { return m_hoverEnabled; }
    void setTimelineHoverEnabled(bool enabled);

    // The editor of a new time entry: while it is open its range is the
    // timeline's selection.
    void set(AddOrEditTaskActivityController* newTaskActivityEditor);

    // The height of the advertisement for connecting calendars and
    // services below the timeline (inactive until the owner sets it).
    LayoutConstraint::Pointer integrationsAdvertisementViewHeightConstraint();
    QWidget* integrationsAdvertisementView();

    void loadView() override;

private:
    void showCompleteTimeline(const std::optional<CompleteTimeline>& timeline);
    void selectionChanged(const std::optional<DateRangeHolder>& range, bool continuous);
    void updateSelectionLabel();
    void editorRangeChanged();
    void requestSizeReevaluation();

    QPointer<TimelineView> m_timelineView;
    QPointer<QWidget> m_advertisementView;
    LayoutConstraint::Pointer m_advertisementHeight;
    NSView::Orientation m_orientation = NSView::Orientation::horizontal;
    TimelineViewControllerDelegate* m_delegate = nullptr;
    TimelineDataSource* m_dataSource = nullptr;
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    std::optional<DateRangeHolder> m_dateRange;
    std::optional<DateRangeHolder> m_lastVisibleTimelineDateRange;
    bool m_hoverEnabled = true;
    QPointer<AddOrEditTaskActivityController> m_editor;
    QList<QMetaObject::Connection> m_editorConnections;
    rx::PublishSubject<std::optional<DateRangeHolder>> m_singleEventSelection;
    rx::PublishSubject<std::optional<DateRangeHolder>> m_continuousSelection;
    rx::DisposeBag m_disposeBag;
};
