#pragma once

// The column report's list: a flat list whose columns are the report's
// column kinds (one table column per kind, the first one showing the rows),
// whose cells each column kind fills, and whose columns size themselves to
// their contents.
//
// Sizing measures only the rows near the visible area (the visible rows and
// up to 50 before and after them) and stops at a column's maximum width, so
// a report of any length sizes in the same time. The duration column takes
// its content's width; the other visible columns share the width they have
// in proportion to what their contents ask for, each within its limits, and
// the last column takes what is left. Columns are sized after every new
// report and again when the view's width changes (it gets its real width
// only once laid out in its window). A column is never narrower than its
// header's title.
//
// Main thread only.

#include "activity-lists/ActivityListController.h"

#include "HalvikUI/reports/ReportColumns.h"

#include <map>
#include <memory>
#include <set>

class MultiColumnActivityListController : public FlatActivityListController {
    Q_OBJECT

public:
    // Bool, absent: true. False keeps the widths the user gave the columns.
    static inline const QString autoResizeColumnsKey = QStringLiteral("MultiColumnActivityListController_autoResizeColumns");
    // How many rows before and after the visible ones a column measures.
    static constexpr int measuredRowsAroundVisibleRows = 50;
    // The horizontal room the view leaves around a painted cell.
    static constexpr int cellHorizontalMargins = 8;
    // Room in a header section beside its title (margins, the sort arrow).
    static constexpr int headerTitleRoom = 30;

    MultiColumnActivityListController();
    ~MultiColumnActivityListController() override;

    // The columns sized to their content alone ({"report_duration"}), made
    // once per process.
    static const std::set<QString>& columnsWithFixedContentWidth();

    // The list's look, then the report's columns in place of the list's own.
    void viewDidLoad() override;

    // The cell of a report column for a row: none without a context, for an
    // item that is no report row, or for a column of no known kind. Made
    // from the column's registered cell "nib" (one per identifier, reused)
    // and filled by its column kind.
    ReportCell* cellFor(const TableColumn* column, const OutlineItem& item);

    // The content width of the column at `index` of the outline view's
    // table columns.
    int sizeToFitWidth(int index);
    // Sizes every visible column (the coordinator calls it after every new
    // report); nothing when the preference is false.
    void autoResizeColumns();

    // OutlineViewDelegate
    bool paintCell(OutlineView& view, QPainter& painter, const OutlineCellGeometry& geometry,
                   const TableColumn* column, const OutlineItem& item) override;
    OutlineCell cellForTableColumn(OutlineView& view, const TableColumn* column, const OutlineItem& item) override;
    // A double click on a column's divider.
    int sizeToFitWidthOfColumn(OutlineView& view, int column) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ReportCell* makeCell(const QString& identifier);

    std::map<QString, ReportCellNib> m_cellNibs;
    std::map<QString, std::unique_ptr<ReportCell>> m_cells;
    int m_sizedForWidth = -1;
    bool m_resizePending = false;
};
