#pragma once

// A dashboard card: a title row above a child controller's view.
//
// The card shows `viewController` contents only; other contents (or none)
// leave it empty. Its title is the child's `DashboardElement` title view
// when the child offers one, else the child's title as a label (never on a
// full-width card, never an empty title; on a card too narrow for it, such
// as a tile, on two lines broken at words, the second cut at its tail when
// it must be); the element's accessory view sits at the trailing end. The
// card follows later changes of the child's title.
//
// Every rebuild tears the previous state down first (child controllers,
// views, the title observation), so a reused card never keeps an earlier
// child. A child that a later card took over (a copy showing the same child)
// stays with that card: the earlier one then shows nothing until it is given
// contents again.
//
// Main thread only.

#include "dashboard-grid/DashboardSection.h"

#include "appkit/CollectionViewItem.h"
#include "appkit/StackView.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

#include "HalvikUI/SolidBackgroundView.h"

class DashboardViewItem : public CollectionViewItem {
    Q_OBJECT

public:
    // The interface's name (and the grid's reuse identifier).
    static inline const QString interfaceName = QStringLiteral("DashboardViewItem");

    DashboardViewItem();
    ~DashboardViewItem() override;

    // Outlets, set when the view loads.
    StackView* mainStackView() const { return m_mainStackView.data(); }
    void setMainStackView(StackView* view) { m_mainStackView = view; }
    StackView* titleStackView() const { return m_titleStackView.data(); }
    void setTitleStackView(StackView* view) { m_titleStackView = view; }
    QLabel* titleLabel() const { return m_titleLabel; }
    // The lines the title label shows at its width: one when the title fits,
    // else two broken at words, the second cut at its tail when needed.
    QStringList titleLines() const;
    SolidBackgroundView* underline() const { return m_underline.data(); }

    bool isFullWidth() const { return m_isFullWidth; }
    void setFullWidth(bool fullWidth) { m_isFullWidth = fullWidth; }

    // What the card shows; the caller rebuilds after setting it.
    const std::optional<DashboardSection::Item::Kind>& contents() const { return m_contents; }
    void setContents(std::optional<DashboardSection::Item::Kind> contents)
    {
        m_contents = std::move(contents);
        m_shownChild.reset();
    }
    // Whether the child's title is being observed.
    bool hasTitleSubscription() const { return bool(m_titleSubscription); }

    // A DashboardSection::Item::Kind value becomes the contents, anything
    // else empties the card; then the card is rebuilt. `representedObject()`
    // reads the contents back (none when empty).
    void setRepresentedObject(const QVariant& object) override;

    // A new card with the same contents (rebuilt; never full width).
    std::shared_ptr<DashboardViewItem> copy() const;

    void loadView() override;
    void viewDidLoad() override;
    void rebuild();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tearDown();

    QPointer<StackView> m_mainStackView;
    QPointer<StackView> m_titleStackView;
    QLabel* m_titleLabel = nullptr;
    QPointer<SolidBackgroundView> m_underline;
    QMetaObject::Connection m_titleSubscription;
    bool m_isFullWidth = false;
    std::optional<DashboardSection::Item::Kind> m_contents;
    // The child this card showed last (to tell a take-over from a new start).
    std::weak_ptr<ViewController> m_shownChild;
    QPointer<QWidget> m_shownChildView;
};

// Several cards stacked in one cell, sharing its height equally (the
// Overview's pairs of small tiles). Made only from its controllers.
class StackedDashboardItemView : public StackView {
    Q_OBJECT

public:
    explicit StackedDashboardItemView(const std::vector<std::shared_ptr<ViewController>>& viewControllers,
                                      QWidget* parent = nullptr);
    ~StackedDashboardItemView() override;

    const std::vector<std::shared_ptr<DashboardViewItem>>& items() const { return m_items; }

private:
    std::vector<std::shared_ptr<DashboardViewItem>> m_items;
};

// Builds the card's interface for `owner` (a DashboardViewItem): the main
// stack (a column: title row, then the child's view) pinned to the view, and
// the title row (leading: title, trailing: accessory).
QWidget* buildDashboardViewItemInterface(QObject& owner);
