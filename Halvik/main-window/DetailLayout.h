#pragma once

// The Details layout ("Activities" in the sidebar): the recorded activities
// and time entries of the window's range in one of three grouping modes,
// picked with `modeSegment` in the layout's accessory view.
//
// Main thread only.

#include "appkit/Responder.h"
#include "appkit/SegmentedControl.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class SegmentedControl;
class QWidget;

class DetailLayout : public QObject, public Responder {
    Q_OBJECT

public:
    // The grouping modes, in segment order.
    enum GroupingMode { unified = 0, split = 1, chronological = 2 };
    static constexpr int numberOfModes = 3;
    static inline const QString selectedSectionKey = QStringLiteral("DetailLayout_selectedSection");

    DetailLayout();
    ~DetailLayout() override;

    // The sidebar's title ("Activities").
    QString title() const;
    bool canBeHidden() const { return false; }
    QString identifier() const { return QStringLiteral("DetailLayout"); }
    QString screenIdentifier() const;

    // Segment i chooses grouping mode i; its selection starts at the stored
    // "DetailLayout_selectedSection" (0 when absent or out of range).
    SegmentedControl* modeSegment() const { return m_modeSegment.data(); }
    // The view the main window places beside the layout's title: holds the
    // segment.
    QWidget* accessoryView() const { return m_accessoryView.data(); }

    // The mode shown.
    int selectedMode() const { return m_selectedMode; }
    // The modes' identifiers and titles, in segment order.
    static QString modeIdentifier(int mode);
    static QString modeTitle(int mode);

    // The segment's action: stores the selected segment, logs
    // "DetailLayout.controllerSelected" and shows that mode; a segment
    // outside the modes does nothing.
    void segmentSelected(QObject* sender);

signals:
    void selectedModeChanged(int mode);

private:
    QPointer<QWidget> m_accessoryView;
    QPointer<SegmentedControl> m_modeSegment;
    int m_selectedMode = 0;
};
