#pragma once

// The scroll view the dashboard's interfaces use. It scrolls like any
// scroll area; it keeps the two scroll-view properties the grid sets and
// reads (the vertical elasticity, which this desktop does not draw, and the
// content insets, which are the viewport's margins) and a tracking state
// for nesting scroll views, starting undecided. Like every scroll view it
// has no size of its own: its document never decides its frame.
//
// Main thread only.

#include <QMarginsF>
#include <QScrollArea>

enum class ScrollTrackingState { undecided, catchEvents, forwardEvents };

// NSScrollView.Elasticity.
enum class ScrollElasticity { automatic = 0, none = 1, allowed = 2 };

class NestedScrollView : public QScrollArea {
    Q_OBJECT

public:
    explicit NestedScrollView(QWidget* parent = nullptr);

    ScrollTrackingState scrollTrackingState() const { return m_trackingState; }
    void setScrollTrackingState(ScrollTrackingState state) { m_trackingState = state; }

    ScrollElasticity verticalScrollElasticity() const { return m_verticalElasticity; }
    void setVerticalScrollElasticity(ScrollElasticity elasticity) { m_verticalElasticity = elasticity; }

    QMarginsF contentInsets() const;
    void setContentInsets(const QMarginsF& insets);

    // None (-1, -1): no intrinsic size.
    QSize sizeHint() const override { return QSize(-1, -1); }

private:
    ScrollTrackingState m_trackingState = ScrollTrackingState::undecided;
    ScrollElasticity m_verticalElasticity = ScrollElasticity::automatic;
};
