// The outline view's screenshot: a few columns, nested rows, a group row,
// badges and a sort indicator.

#include "appkit/OutlineView.h"
#include "appkit/Screenshots.h"

#include <QPainter>
#include <QPixmap>

namespace {

struct DemoRow {
    QString key;
    QString title;
    QString duration;
    QString span;
    QString badge;
    QColor colour;
    QStringList children;
    bool group = false;
};

class DemoOutline : public OutlineViewDataSource, public OutlineViewDelegate {
public:
    DemoOutline()
    {
        add({"personal", "Personal Projects", "", "", "", QColor(), {"client", "internal", "learning"}, true});
        add({"client", "Client Work", "5:40 h", "09:05 – 17:20", "14", QColor(0x2f, 0x80, 0xed),
             {"website", "support"}});
        add({"website", "Website Redesign", "3:55 h", "09:05 – 15:10", "9", QColor(0x56, 0xcc, 0xf2),
             {"design", "development"}});
        add({"design", "Design Review", "1:20 h", "09:05 – 10:25", "3", QColor(0x9b, 0x51, 0xe0), {}});
        add({"development", "Development", "2:35 h", "10:40 – 15:10", "6", QColor(0x27, 0xae, 0x60), {}});
        add({"support", "Support Tickets", "1:45 h", "15:35 – 17:20", "5", QColor(0xf2, 0x99, 0x4a), {}});
        add({"internal", "Internal", "1:10 h", "08:30 – 12:00", "4", QColor(0xeb, 0x57, 0x57), {"meetings"}});
        add({"meetings", "Team Meetings", "0:50 h", "08:30 – 09:20", "2", QColor(0xf2, 0xc9, 0x4c), {}});
        add({"learning", "Learning", "0:25 h", "17:30 – 17:55", "1", QColor(0x6f, 0xcf, 0x97), {}});
        m_top = {"personal"};
    }

    int numberOfChildrenOfItem(OutlineView&, const OutlineItem& item) override
    {
        return static_cast<int>(childrenOf(item).size());
    }
    OutlineItem childOfItem(OutlineView&, int index, const OutlineItem& item) override
    {
        return OutlineItem(childrenOf(item).value(index));
    }
    bool isItemExpandable(OutlineView&, const OutlineItem& item) override
    {
        return !childrenOf(item).isEmpty();
    }

    OutlineCell cellForTableColumn(OutlineView&, const TableColumn* column, const OutlineItem& item) override
    {
        const DemoRow& row = m_rows[item.key()];
        OutlineCell cell;
        const QString id = column ? column->identifier() : QString();
        if (id == "title") {
            cell.text = row.title;
            if (row.colour.isValid()) cell.image = dot(row.colour);
        } else if (id == "duration") {
            cell.text = row.duration;
            cell.alignment = Qt::AlignRight | Qt::AlignVCenter;
        } else if (id == "span") {
            cell.text = row.span;
        }
        return cell;
    }
    std::optional<QString> badgeForItem(OutlineView&, const OutlineItem& item) override
    {
        const QString badge = m_rows[item.key()].badge;
        return badge.isEmpty() ? std::optional<QString>() : badge;
    }
    bool isGroupItem(OutlineView&, const OutlineItem& item) override { return m_rows[item.key()].group; }
    int heightOfRowByItem(OutlineView&, const OutlineItem& item) override
    {
        return m_rows[item.key()].group ? 28 : -1;
    }
    bool drawsSeparatorForRow(OutlineView& view, int row, const OutlineItem&) override
    {
        return row < view.numberOfRows() - 1;
    }

private:
    void add(DemoRow row) { m_rows.insert(row.key, row); }
    QStringList childrenOf(const OutlineItem& item) const
    {
        return item.isNull() ? m_top : m_rows.value(item.key()).children;
    }
    static QIcon dot(const QColor& colour)
    {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(4, 4, 24, 24), 7, 7);
        return QIcon(pixmap);
    }

    QHash<QString, DemoRow> m_rows;
    QStringList m_top;
};

QImage renderOutlineViewColumns(const screenshots::Context& context)
{
    DemoOutline demo;
    OutlineView view;
    view.setPalette(context.palette);
    view.resize(680, 340);
    view.setRowHeight(26);
    view.setAllowsMultipleSelection(true);
    view.setGridStyleMask(GridStyleMask::solidHorizontal);
    TableColumn* title = view.addTableColumn("title", "Project", 250);
    title->setMinWidth(120);
    TableColumn* duration = view.addTableColumn("duration", "Duration", 90);
    duration->setHeaderAlignment(Qt::AlignRight | Qt::AlignVCenter);
    duration->setSortDescriptorPrototype(SortDescriptor{"duration", false});
    TableColumn* span = view.addTableColumn("span", "Time Span", 130);
    span->setSortDescriptorPrototype(SortDescriptor{"start", true});
    TableColumn* activities = view.addTableColumn("activities", "Activities", 80);
    activities->setMinWidth(60);
    view.setOutlineTableColumn(title);
    view.setDataSource(&demo);
    view.setDelegate(&demo);
    view.setSortDescriptors({SortDescriptor{"duration", false}, SortDescriptor{"start", true}});
    view.expandItem(OutlineItem(), true);
    view.collapseItem(OutlineItem("internal"));
    view.selectRowIndexes({view.rowForItem(OutlineItem("development"))}, false);
    // The last column fills what the viewport has left once laid out.
    screenshots::grab(&view, QSize(680, 340));
    view.sizeLastColumnToFit();
    return screenshots::grab(&view, QSize(680, 340));
}

}  // namespace

void registerOutlineViewScreenshots()
{
    screenshots::add(QStringLiteral("outline-view-columns"), renderOutlineViewColumns, true);
}
