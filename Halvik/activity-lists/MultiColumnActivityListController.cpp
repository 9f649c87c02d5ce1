#include "activity-lists/MultiColumnActivityListController.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>
#include <mutex>

namespace {

// The process's one-time values of this list.
struct MultiColumnListConstants {
    std::once_flag once;
    std::set<QString> fixedContentWidthColumns;
};
MultiColumnListConstants& constants()
{
    static MultiColumnListConstants instance;
    return instance;
}

}  // namespace

MultiColumnActivityListController::MultiColumnActivityListController() = default;
MultiColumnActivityListController::~MultiColumnActivityListController() = default;

const std::set<QString>& MultiColumnActivityListController::columnsWithFixedContentWidth()
{
    MultiColumnListConstants& c = constants();
    std::call_once(c.once, [&c] { c.fixedContentWidthColumns = {reportColumnIdentifier(ReportColumnType::duration)}; });
    return c.fixedContentWidthColumns;
}

void MultiColumnActivityListController::viewDidLoad()
{
    FlatActivityListController::viewDidLoad();
    OutlineView* outline = outlineView();
    if (!outline) return;
    // 1. No indentation, no automatic sizing of the outline column, no
    // remembered expansion, no type selection (the view has none).
    outline->setIndentationPerLevel(0);
    outline->setAutosaveExpandedItems(false);
    // 2. The compact look removed the header; the report has one.
    outline->setHeaderVisible(true);
    // 3. Widths stay as set; the last column takes what is left.
    outline->setColumnAutoresizingStyle(OutlineView::ColumnAutoresizingStyle::lastColumnOnly);
    // 4. The cells of every column kind.
    const auto& columns = ReportColumnGrouping::allColumns();
    for (const ReportColumnPointer& column : columns) m_cellNibs[column->columnIdentifier()] = column->cellNib();
    // 5.–7. The report's columns in place of the list's own; the first one
    // shows the rows.
    const QList<TableColumn*> kept = outline->tableColumns();
    TableColumn* first = nullptr;
    // A column is never narrower than its header's title and sort arrow.
    const QFontMetrics headerMetrics(outline->header()->font());
    for (const ReportColumnPointer& column : columns) {
        TableColumn* added = outline->addTableColumn(column->makeTableColumn());
        const int headerWidth = headerMetrics.horizontalAdvance(added->title()) + headerTitleRoom;
        if (added->minWidth() < headerWidth) added->setMinWidth(std::min(headerWidth, added->maxWidth()));
        if (!first) first = added;
    }
    if (first) outline->setOutlineTableColumn(first);
    for (TableColumn* column : kept) outline->removeTableColumn(column);
    // 8. The coordinator sets the report's order.
    outline->setSortDescriptors({});
    // A new width shares itself out again (the view gets its real width
    // only once it is laid out in its window, often after the first rows).
    outline->viewport()->installEventFilter(this);
}

bool MultiColumnActivityListController::eventFilter(QObject* watched, QEvent* event)
{
    OutlineView* outline = outlineView();
    if (outline && watched == outline->viewport() && event->type() == QEvent::Resize && !m_resizePending &&
        outline->viewport()->width() != m_sizedForWidth) {
        m_resizePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_resizePending = false;
                autoResizeColumns();
            },
            Qt::QueuedConnection);
    }
    return FlatActivityListController::eventFilter(watched, event);
}

ReportCell* MultiColumnActivityListController::makeCell(const QString& identifier)
{
    auto existing = m_cells.find(identifier);
    if (existing != m_cells.end()) return existing->second.get();
    auto nib = m_cellNibs.find(identifier);
    if (nib == m_cellNibs.end() || !nib->second) return nullptr;
    std::unique_ptr<ReportCell> cell = nib->second();
    ReportCell* made = cell.get();
    if (cell) m_cells.emplace(identifier, std::move(cell));
    return made;
}

ReportCell* MultiColumnActivityListController::cellFor(const TableColumn* column, const OutlineItem& item)
{
    if (!context || !column) return nullptr;
    const DisplayablePointer displayable = displayableOf(item);
    if (!displayable || !reportRowDescriptor(displayable.get())) return nullptr;
    const std::optional<ReportColumnType> type = reportColumnTypeFromColumnIdentifier(column->identifier());
    if (!type) return nullptr;
    const auto& byType = ReportColumnGrouping::allColumnsByType();
    const auto kind = byType.find(*type);
    if (kind == byType.end() || !kind->second) return nullptr;
    ReportCell* cell = makeCell(column->identifier());
    if (cell) {
        if (ActivityInfoCell* info = cell->activityInfoCell()) info->setLineBreakMode(activityInfoLineBreakMode);
    }
    kind->second->configure(cell, *displayable, *context);
    return cell;
}

bool MultiColumnActivityListController::paintCell(OutlineView& view, QPainter& painter,
                                                  const OutlineCellGeometry& geometry, const TableColumn* column,
                                                  const OutlineItem& item)
{
    if (ReportCell* cell = cellFor(column, item)) cell->paint(painter, geometry.contentRect, cellStyle(view, geometry.selected));
    // Rows that are no report rows paint nothing.
    return true;
}

OutlineCell MultiColumnActivityListController::cellForTableColumn(OutlineView&, const TableColumn* column,
                                                                  const OutlineItem& item)
{
    // The text the view shows as a tool tip when the cell is cut off.
    OutlineCell outlineCell;
    if (ReportCell* cell = cellFor(column, item)) {
        outlineCell.text = cell->text();
        if (cell->kind() == ReportCell::Kind::duration) outlineCell.alignment = Qt::AlignRight | Qt::AlignVCenter;
    }
    return outlineCell;
}

int MultiColumnActivityListController::sizeToFitWidth(int index)
{
    OutlineView* outline = outlineView();
    if (!outline) return 0;
    const QList<TableColumn*> columns = outline->tableColumns();
    if (index < 0 || index >= columns.size()) return 0;
    const TableColumn* column = columns[index];
    const auto [first, count] = outline->rowsInRect(outline->visibleRect());
    const int rows = outline->numberOfRows();
    const int from = std::max(first - measuredRowsAroundVisibleRows, 0);
    const int to = std::min(first + count + measuredRowsAroundVisibleRows, rows);
    const int maximum = column->maxWidth();
    int width = column->minWidth();
    if (from >= to) return std::min(width, maximum);
    const ActivityCellStyle style = cellStyle(*outline, false);
    for (int row = from; row < to; ++row) {
        ReportCell* cell = cellFor(column, outline->itemAtRow(row));
        if (!cell) continue;
        const int fitting = cell->fittingWidth(style) + cellHorizontalMargins;
        if (fitting > width) width = fitting;
        if (width >= maximum) break;
    }
    return std::min(width, maximum);
}

void MultiColumnActivityListController::autoResizeColumns()
{
    OutlineView* outline = outlineView();
    if (!outline) return;
    if (!MainAppPreferences::sharedInstance().getBool(autoResizeColumnsKey).value_or(true)) return;
    m_sizedForWidth = outline->viewport()->width();
    outline->sizeLastColumnToFit();

    struct Visible {
        int index;
        TableColumn* column;
    };
    std::vector<Visible> flexible;
    const QList<TableColumn*> columns = outline->tableColumns();
    const std::set<QString>& fixed = columnsWithFixedContentWidth();
    for (int index = 0; index < columns.size(); ++index) {
        TableColumn* column = columns[index];
        if (column->isHidden()) continue;
        if (fixed.count(column->identifier())) column->setWidth(sizeToFitWidth(index));
        else flexible.push_back({index, column});
    }

    double available = 0;  // W
    for (const Visible& v : flexible) available += v.column->width();
    std::vector<double> wishes;
    double wished = 0;  // D
    for (const Visible& v : flexible) {
        wishes.push_back(std::min(double(sizeToFitWidth(v.index)), available));
        wished += wishes.back();
    }
    if (wished < available) {
        for (size_t i = 0; i < flexible.size(); ++i) flexible[i].column->setWidth(int(wishes[i]));
    } else {
        for (size_t i = 0; i < flexible.size(); ++i) {
            TableColumn* column = flexible[i].column;
            const double factor = wished >= 1.0 ? available / wished : 1.0;
            double width = std::min(factor * wishes[i], double(column->maxWidth()));
            width = std::max(width, double(column->minWidth()));
            column->setWidth(int(width));
            // Both totals lose the width actually set: later columns get a
            // smaller share and the last column takes what is left.
            available -= column->width();
            wished -= column->width();
        }
    }
    outline->sizeLastColumnToFit();
}

int MultiColumnActivityListController::sizeToFitWidthOfColumn(OutlineView&, int column)
{
    return sizeToFitWidth(column);
}
