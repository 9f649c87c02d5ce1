#pragma once

// Segmented controls (NSSegmentedControl): a row of segments with labels,
// images, tool tips and widths; one selected (selectOne), any number
// (selectAny) or none kept (momentary). A click or the arrow keys change the
// selection and send the action (target/action, appkit/TargetAction.h).
//
// `selectedSegmentRelay()` holds the selected segment (-1: none) and
// follows every change, by the user or by code; accepting a value on it
// selects that segment (without sending the action).
//
// Main thread only.

#include "appkit/TargetAction.h"
#include "rx/Disposable.h"
#include "rx/Subjects.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <cstdint>

enum class SegmentSwitchTracking { selectOne = 0, selectAny = 1, momentary = 2, momentaryAccelerator = 3 };
enum class SegmentStyle { automatic = 0, rounded = 1, roundRect = 3, texturedSquare = 4, smallSquare = 6, separated = 8 };

class SegmentedControl : public QWidget, public ValidatedUserInterfaceItem {
    Q_OBJECT

public:
    explicit SegmentedControl(QWidget* parent = nullptr);
    // NSSegmentedControl(labels:trackingMode:target:action:)
    static SegmentedControl* withLabels(const QStringList& labels, SegmentSwitchTracking mode, Responder* target,
                                        const Selector& action, QWidget* parent = nullptr);
    ~SegmentedControl() override;

    int segmentCount() const { return int(m_segments.size()); }
    void setSegmentCount(int count);

    void setLabel(const QString& label, int segment);
    QString labelForSegment(int segment) const;
    void setImage(const QIcon& image, int segment);
    QIcon imageForSegment(int segment) const;
    void setToolTip(const QString& toolTip, int segment);
    QString toolTipForSegment(int segment) const;
    // 0: as wide as the content needs.
    void setWidth(double width, int segment);
    double widthForSegment(int segment) const;
    void setEnabled(bool enabled, int segment);
    bool isEnabledForSegment(int segment) const;
    void setTag(std::int64_t tag, int segment);
    std::int64_t tagForSegment(int segment) const;

    SegmentSwitchTracking trackingMode() const { return m_trackingMode; }
    void setTrackingMode(SegmentSwitchTracking mode);
    SegmentStyle segmentStyle() const { return m_style; }
    void setSegmentStyle(SegmentStyle style) { m_style = style; update(); }

    // The selected segment (the last one selected for selectAny), -1: none.
    int selectedSegment() const;
    void setSelectedSegment(int segment);
    bool isSelectedForSegment(int segment) const;
    void setSelected(bool selected, int segment);
    // The segment the user last clicked (for momentary controls), -1: none.
    int clickedSegment() const { return m_clicked; }

    // Selecting by tag; answers whether a segment has it.
    bool selectSegmentWithTag(std::int64_t tag);

    rx::BehaviorRelay<int>& selectedSegmentRelay() { return m_relay; }

    // Target and action (a weak target; none: the responder chain).
    Selector action() const override { return m_targetAction.action(); }
    void setAction(const Selector& action) { m_targetAction.setAction(action); }
    Responder* target() const { return m_targetAction.target(); }
    void setTarget(Responder* target) { m_targetAction.setTarget(target); }
    std::int64_t tag() const override { return m_tag; }
    void setTag(std::int64_t tag) { m_tag = tag; }

    // What a click on `segment` does (selection per tracking mode, then the
    // action); answers whether the action was handled.
    bool performClickOnSegment(int segment);

    QRect rectForSegment(int segment) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void selectionChanged(int selectedSegment);
    void actionSent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Segment {
        QString label;
        QIcon image;
        QString toolTip;
        double width = 0;
        bool enabled = true;
        bool selected = false;
        std::int64_t tag = 0;
    };
    int segmentWidth(int segment) const;
    int segmentAt(const QPoint& point) const;
    void selectionDidChange();

    QList<Segment> m_segments;
    SegmentSwitchTracking m_trackingMode = SegmentSwitchTracking::selectOne;
    SegmentStyle m_style = SegmentStyle::automatic;
    int m_lastSelected = -1;
    int m_clicked = -1;
    int m_pressed = -1;
    TargetAction m_targetAction;
    std::int64_t m_tag = 0;
    rx::BehaviorRelay<int> m_relay{-1};
    rx::DisposeBag m_bag;
    bool m_syncing = false;
};
