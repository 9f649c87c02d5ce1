#pragma once

// The cells and row accessories of the grouping lists: the cell's look for
// an element (a colour dot for projects, a funnel for filters, muted text
// for archived projects), the plus button of group header rows and the
// shared text helpers the preferences reuse.
//
// Main thread only.

#include "HalvikUI/GroupingListViewModel.h"
#include "appkit/OutlineView.h"

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;

namespace GroupingCell {
// The cell's reuse identifier.
inline QString identifier() { return QStringLiteral("GroupingCell"); }
// Fills an outline cell for the element.
void configure(OutlineCell& cell, const GroupingListElement& element, const QPalette& palette);
// format(mainText:extraText:mainTextColor:extraTextColor:): rich text of a
// main text followed by a quieter extra text (escaped).
QString format(const QString& mainText, const QString& extraText, const QColor& mainTextColor,
               const QColor& extraTextColor);
// The round colour mark of a project.
QIcon colorDot(const QColor& color, int side = 16);
}  // namespace GroupingCell

// The title of the personal projects' group when the user has teams.
QString personalProjectsTitle();

// The accessory of a group header row: a 16 × 16 plus button at the
// trailing edge (hidden until asked for).
class PlusOutlineViewRowView : public QWidget {
    Q_OBJECT

public:
    explicit PlusOutlineViewRowView(QWidget* parent = nullptr);
    void setPlusButtonShown(bool shown);
    bool isPlusButtonShown() const;
    void setPlusButtonAction(std::function<void()> action) { m_action = std::move(action); }
    bool hasPlusButtonAction() const { return static_cast<bool>(m_action); }
    QToolButton* plusButton() const { return m_button; }
    // What a click on the button does (tests).
    void performPlusButtonAction()
    {
        if (m_action) m_action();
    }

private:
    QToolButton* m_button = nullptr;
    std::function<void()> m_action;
};
