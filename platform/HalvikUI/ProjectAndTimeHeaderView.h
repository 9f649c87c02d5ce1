#pragma once

// The header above the main window's content: what is selected (the project
// list's selection, or "All Activities"), the date range (or the part of the
// timeline that is selected), the visible total, the current layout's
// accessory view and, while the layout offers it and a preview exists, a
// button that creates the preview's time entries. Whenever its height may
// have changed it posts `sizeChangedNotification` (object: the view) on the
// default centre, so hosts can lay out again.
//
// Main thread only.

#include "HalvikUI/ActivityListViewModel.h"
#include "HalvikUI/BatchCreateTaskPreviewFactory.h"
#include "HalvikUI/GroupingListViewModel.h"

#include "HalvikDatabase/values/DateRange.h"
// Qt's `forever` and `emit` macros must not meet the stream headers' names.
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class Button;
class OperationQueue;
class PotentiallyMutableDatabase;
class QHBoxLayout;
class QLabel;
class ViewController;

class ProjectAndTimeHeaderView : public QWidget {
    Q_OBJECT

public:
    static inline const QString sizeChangedNotification = QStringLiteral("ProjectAndTimeHeaderView.sizeChangedNotification");

    // The total of what the current layout shows and what it counts.
    struct VisibleTotal {
        std::optional<double> duration;  // seconds; absent while unknown
        std::set<ActivityType> includedActivityTypes;
        friend bool operator==(const VisibleTotal&, const VisibleTotal&) = default;
    };

    explicit ProjectAndTimeHeaderView(QWidget* parent = nullptr);
    ~ProjectAndTimeHeaderView() override;

    // Binds the header to the window's streams (once). The hosting
    // controller and the database are held weakly / shared; the queue must
    // outlive the view.
    void prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<VisibleTotal> visibleTotal,
                 rx::Observable<std::vector<GroupingListElement>> selectedElements,
                 rx::Observable<DateRangeHolder> dateRange,
                 rx::Observable<std::optional<DateRangeHolder>> timeFilter,
                 rx::Observable<std::vector<DateRangeHolder>> dateRangesForSelectedActivities,
                 rx::Observable<bool> batchCreateTaskPreviewEnabled,
                 rx::Observable<std::optional<BatchCreateTaskPreviewFactory::Preview>> batchPreview,
                 rx::Observable<QPointer<QWidget>> accessoryView, ViewController* hostingViewController,
                 OperationQueue& queueForLongRunningTasks);

    // What is shown (tests, screenshots).
    QString titleText() const;
    QString dateRangeText() const;
    QString totalText() const;
    // The batch button's title; empty while it is hidden.
    QString batchButtonTitle() const;
    QWidget* accessoryView() const { return m_accessory.data(); }
    Button* batchButton() const { return m_batchButton; }

    // The selection's title: the selected elements' titles joined by ", ",
    // or "All Activities" when nothing (or the all-activities row) is
    // selected.
    static QString titleFor(const std::vector<GroupingListElement>& selectedElements);
    // "Create 1 time entry", "Create N time entries".
    static QString batchButtonTitleFor(int count);

    // Writes the preview's entries (one write) and uses the preview up until
    // the next one arrives; answers whether it wrote.
    bool createTimeEntriesFromPreview();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setAccessory(QWidget* view);
    void updateDateRangeText();
    void updateTotalText();
    void updateBatchButton();
    void postSizeChangedIfNeeded();
    void updateSecondaryTextColor();

    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    QPointer<ViewController> m_hostingViewController;
    rx::DisposeBag m_disposeBag;

    QLabel* m_titleLabel = nullptr;
    QLabel* m_dateRangeLabel = nullptr;
    QLabel* m_totalLabel = nullptr;
    Button* m_batchButton = nullptr;
    QHBoxLayout* m_accessoryHost = nullptr;
    QPointer<QWidget> m_accessory;

    std::optional<DateRangeHolder> m_dateRange;
    std::optional<DateRangeHolder> m_timeFilter;
    std::vector<DateRangeHolder> m_selectedActivityRanges;
    VisibleTotal m_total;
    bool m_batchEnabled = false;
    std::optional<BatchCreateTaskPreviewFactory::Preview> m_preview;
    int m_lastPostedHeight = -1;
};
