#include "activity-lists/ActivityListController.h"

#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/Mutations.h"
#include "HalvikDatabase/Support.h"
#include "HalvikDatabase/rules/Predicate.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/AddOrEditTaskActivityController.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/BatchCreateTasksBehavior.h"
#include "HalvikUI/GroupingEditorController.h"
#include "HalvikUI/Hint.h"
#include "HalvikUI/StartTaskActivityController.h"
#include "HalvikUI/activitylists/ProjectSelectionView.h"
#include "HalvikUI/reports/ReportColumns.h"
#include "appkit/Application.h"
#include "appkit/SystemColors.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Window.h"
#include "appkit/Workspace.h"
#include "foundation/Dispatch.h"
#include "foundation/Localization.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <type_traits>
#include <typeinfo>
#include <mutex>

namespace {

const QString sourceFile = QStringLiteral(__FILE__);

// The usage attributes of entries edited from an activity list.
TaskActivityDescriptor::AnalyticsAttributes listAnalyticsAttributes()
{
    return {QStringLiteral("manual"), 1, 5, 0, 0};
}

struct ListPreferences {
    std::once_flag once;
    bool drawAllSeparators = false;
};
ListPreferences* listPreferences = new ListPreferences;

struct TreePreferences {
    std::once_flag once;
    bool singleChildren = true;
    bool childrenWithSingleChild = true;
};
TreePreferences* treePreferences = new TreePreferences;

bool optionKeyDown() { return NSApplication::currentModifierFlags() & EventModifierFlags::option; }

const ActivityListHierarchyNode* asNode(const ActivityListDisplayable* item)
{
    // The class is final, so its exact type is the test (a cast across the
    // hierarchy costs more than the rest of a row's key).
    static_assert(std::is_final_v<ActivityListHierarchyNode>);
    return item && typeid(*item) == typeid(ActivityListHierarchyNode) ? static_cast<const ActivityListHierarchyNode*>(item)
                                                                      : nullptr;
}

const FlatActivityGroup* asFlatGroup(const ActivityListDisplayable* item)
{
    static_assert(std::is_final_v<FlatActivityGroup>);
    return item && typeid(*item) == typeid(FlatActivityGroup) ? static_cast<const FlatActivityGroup*>(item) : nullptr;
}

bool hasSingleTitleSpecifier(const ActivityListHierarchyNode& node)
{
    return node.types.size() == 1 &&
           node.types.front().specifier().kind() == DetailedGroupSpecifier::Kind::taskActivityTitle;
}

bool standsForProject(const ActivityListDisplayable& item)
{
    const auto* representable = dynamic_cast<const ProjectRepresentable*>(&item);
    if (!representable) return false;
    const auto wrapper = representable->projectWrapper();
    return wrapper && wrapper->backingEntity;
}

// The app activities an item covers (a tree node's, a flat group's).
std::vector<AppActivityWithStrings> appActivitiesOf(const ActivityListDisplayable& item)
{
    std::vector<AppActivityWithStrings> result;
    if (const auto* node = asNode(&item)) {
        for (const ActivityWrapper& wrapper : node->activityTree)
            if (const auto* app = wrapper.appActivity()) result.push_back(*app);
    } else if (const auto* group = dynamic_cast<const FlatActivityGroupProtocol*>(&item)) {
        result = group->appActivities();
    }
    return result;
}

bool hasAppActivity(const ActivityListDisplayable& item)
{
    if (const auto* node = asNode(&item))
        return std::any_of(node->activityTree.begin(), node->activityTree.end(),
                           [](const ActivityWrapper& w) { return w.isAppActivity(); });
    if (const auto* group = dynamic_cast<const FlatActivityGroupProtocol*>(&item))
        return !group->appActivities().empty();
    return false;
}

// Appends a number's decimal digits (what QString::number writes) without
// making a string of them: a list makes a key for each of its rows.
void appendNumber(QString& key, qint64 number)
{
    char16_t digits[24];
    int first = 24;
    quint64 rest = number < 0 ? 0 - quint64(number) : quint64(number);
    do {
        digits[--first] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (number < 0) digits[--first] = u'-';
    key.append(reinterpret_cast<const QChar*>(digits + first), 24 - first);
}

// Appends a specifier's part of a row key ("<kind>:<identity>").
void appendSpecifierKey(QString& key, const DetailedGroupSpecifierWithHash& specifier)
{
    appendNumber(key, int(specifier.specifier().kind()));
    key += QLatin1Char(':');
    key += specifier.specifier().identityKey();
}

QString chainKey(const DetailedGroupSpecifierChain& chain)
{
    QString key = QStringLiteral("node");
    key.reserve(16 + 24 * qsizetype(chain.specifiers.size()));
    for (const auto& specifier : chain.specifiers) {
        key += QChar(0x1f);
        appendSpecifierKey(key, specifier);
    }
    return key;
}

QIcon menuImage(const QString&)
{
    // Menu items carry images only on systems newer than this build reports.
    return QIcon();
}

}  // namespace

// MARK: - Hooks

namespace {

ActivityListCommandHooks defaultHooks()
{
    ActivityListCommandHooks hooks;
    hooks.editProject = [](const Project& project, bool forCreating, std::shared_ptr<PotentiallyMutableDatabase> db,
                           const QRect& rect, QWidget* view) {
        return GroupingEditorController::edit(project, forCreating, std::move(db), rect, view);
    };
    hooks.confirmDeletion = [](std::shared_ptr<PotentiallyMutableDatabase> db, Window* window,
                               std::vector<BatchDeletable::Target> deletables) {
        confirmDeletion(std::move(db), window, deletables, {});
    };
    hooks.showDragHint = [](QWidget* view) {
        if (!view || HintCriteria::numberOfDropsOntoGroupingItem() != 0) return;
        QPointer<QWidget> anchor(view);
        Hint::dragElementOntoProject().enqueue([anchor]() -> std::optional<HintAnchor> {
            if (!anchor) return std::nullopt;
            return HintAnchor{anchor, anchor->rect()};
        });
    };
    return hooks;
}

}  // namespace

ActivityListCommandHooks& ActivityListCommandHooks::shared()
{
    static ActivityListCommandHooks* hooks = new ActivityListCommandHooks(defaultHooks());
    return *hooks;
}

void ActivityListCommandHooks::resetForTesting() { shared() = defaultHooks(); }

// MARK: - ActivityListController

ActivityListController::ActivityListController()
{
    registerAction("copy:", [this](QObject* sender) { copy(sender); });
    registerAction("doubleClick:", [this](QObject* sender) { doubleClick(sender); });
    registerAction("editClickedProject:", [this](QObject*) { editClickedProject(); });
    registerAction("editClickedTaskActivityTitle:", [this](QObject*) { editClickedTaskActivityTitle(); });
    registerAction("editClickedTaskActivity:", [this](QObject*) { editClickedTaskActivity(); });
    registerAction("startTimerForClickedItem:", [this](QObject* sender) { startTimerForClickedItem(sender); });
    registerAction("assignClickedOrSelectedActivitiesToProject:",
                   [this](QObject* sender) { assignClickedOrSelectedActivitiesToProject(sender); });
    registerAction("requestCreateTasksFromSelectedActivities:",
                   [this](QObject* sender) { requestCreateTasksFromSelectedActivities(sender); });
    registerAction("hideClickedOrSelectedKeywords:", [this](QObject* sender) { hideClickedOrSelectedKeywords(sender); });
    registerAction("deleteClickedOrSelectedItems:", [this](QObject* sender) { deleteClickedOrSelectedItems(sender); });
}

ActivityListController::~ActivityListController()
{
    if (m_outlineView) {
        m_outlineView->setDataSource(nullptr);
        m_outlineView->setDelegate(nullptr);
    }
}

bool ActivityListController::drawAllSeparators()
{
    std::call_once(listPreferences->once, [] {
        listPreferences->drawAllSeparators =
            MainAppPreferences::sharedInstance().getBool(drawAllSeparatorsKey).value_or(false);
    });
    return listPreferences->drawAllSeparators;
}

void ActivityListController::resetPreferencesCacheForTesting()
{
    delete listPreferences;
    listPreferences = new ListPreferences;
}

TableColumn* ActivityListController::detailsColumn() const
{
    return m_outlineView ? m_outlineView->tableColumnWithIdentifier(detailsColumnIdentifier) : nullptr;
}

void ActivityListController::loadView()
{
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* outline = new OutlineView(root);
    outline->setObjectName(QStringLiteral("ActivityListOutlineView"));
    outline->setAllowsMultipleSelection(true);
    m_dateRangeColumn = outline->addTableColumn(dateRangeColumnIdentifier,
                                                L("Time", "Activity List: Title of the column with the time span."), 110);
    m_durationColumn = outline->addTableColumn(
        durationColumnIdentifier, L("Duration", "Activity List: Title of the column with the duration."), 75);
    // Wide enough for "10h 59m" in the list's font.
    m_durationColumn->setMinWidth(66);
    m_durationColumn->setHeaderAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TableColumn* details = outline->addTableColumn(
        detailsColumnIdentifier, L("Activity", "Activity List: Title of the column with the activity."), 300);
    details->setMinWidth(80);
    // The tree sits in the details column, the last one, which takes the
    // width left.
    outline->setOutlineTableColumn(details);
    outline->setColumnAutoresizingStyle(OutlineView::ColumnAutoresizingStyle::lastColumnOnly);
    layout->addWidget(outline);
    m_outlineView = outline;
    outline->setDataSource(this);
    outline->setDelegate(this);
    setView(root);
}

void ActivityListController::viewDidLoad()
{
    ViewController::viewDidLoad();
    OutlineView* outline = m_outlineView.data();
    if (!outline) return;
    outline->viewport()->setAutoFillBackground(false);
    outline->setAttribute(Qt::WA_TranslucentBackground);
    outline->setStyleSheet(QStringLiteral("QTreeView#ActivityListOutlineView { background: transparent; }"));
    outline->setDraggingSourceOperationMask(DragOperations::every, false);
    m_contextMenu = Menu::make();
    m_contextMenu->setDelegate(this);
    // Its items go up the chain from the list (this controller first).
    m_contextMenu->setContextWidget(outline);
    outline->setMenu(m_contextMenu);
    if (m_dateRangeColumn) {
        const ActivitySortDescriptor p = ActivitySortDescriptor::dateRangeStartDatePrototype();
        m_dateRangeColumn->setSortDescriptorPrototype(SortDescriptor{p.key, p.ascending});
    }
    if (m_durationColumn) {
        const ActivitySortDescriptor p = ActivitySortDescriptor::durationPrototype();
        m_durationColumn->setSortDescriptorPrototype(SortDescriptor{p.key, p.ascending});
        // A new list starts sorted by duration.
        outline->setSortDescriptors({SortDescriptor{p.key, p.ascending}});
    }
    outline->setTarget(this);
    outline->setDoubleAction("doubleClick:");
    outline->setEmptyText(GraphEmptyMessage::noData());
    if (QLabel* label = outline->emptyLabel()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Appearance::Colors::brightLabel());
        label->setPalette(palette);
        label->setAutoFillBackground(false);
    }
    outline->setDrawsGridInEmptyRows(drawAllSeparators());
    outline->setEmptyLabelHidden(drawAllSeparators() || (m_activityHolder && m_activityHolder->numberOfChildren(nullptr) > 0));
    // A list bound before its view loaded shows its holder's rows at once.
    if (m_activityHolder) reloadData();
}

void ActivityListController::viewDidLayout()
{
    ViewController::viewDidLayout();
    if (m_outlineView) m_outlineView->sizeLastColumnToFit();
}

void ActivityListController::applyCompactStyle()
{
    loadViewIfNeeded();
    OutlineView* outline = m_outlineView.data();
    if (!outline) return;
    outline->setHeaderVisible(false);
    if (m_dateRangeColumn && !m_dateRangeColumn->isHidden()) m_dateRangeColumn->setHidden(true);
    outline->setAlternatingRowColors(false);
    outline->setRowHeight(Appearance::Size::activityListRowHeight());
    if (!hasHighContrastAppearance(*outline)) outline->setGridColor(Appearance::Colors::mutedGrid());
    outline->setGridStyleMask(GridStyleMask::solidHorizontal);
    if (m_durationColumn) m_durationColumn->setWidth(m_durationColumn->minWidth());
}

void ActivityListController::applyStandardStyle()
{
    loadViewIfNeeded();
    OutlineView* outline = m_outlineView.data();
    if (!outline) return;
    outline->setAlternatingRowColors(false);
    outline->setRowHeight(Appearance::Size::activityListRowHeight());
    if (!hasHighContrastAppearance(*outline)) outline->setGridColor(Appearance::Colors::mutedGrid());
    outline->setGridStyleMask(GridStyleMask::solidHorizontal);
    if (m_durationColumn && m_durationColumn->width() <= 75) m_durationColumn->setWidth(75);
}

// MARK: Items

QString ActivityListController::keyForItem(const ActivityListDisplayable& item)
{
    if (const auto* node = asNode(&item)) return chainKey(node->id);
    if (const auto* group = asFlatGroup(&item)) {
        // A column report's row is what its descriptor names.
        if (const ReportRowDescriptorWithHash* row = group->reportRow.get())
            return QStringLiteral("report") + QChar(0x1f) + row->descriptor().key;
        // One allocation per key: a flat list makes one for each of its rows.
        const auto& type = group->nodeType;
        const bool byApplication = type.mode == FlatAppActivityGroupingMode::application && type.application;
        QString key;
        key.reserve(8 + (byApplication ? 20 : type.value.size()));
        key += QLatin1String("flat");
        key += QChar(0x1f);
        appendNumber(key, int(type.mode));
        key += QChar(0x1f);
        if (byApplication) appendNumber(key, qint64(type.application->id.rawValue));
        else key += type.value;
        return key;
    }
    // Anything else: by what it shows.
    return QStringLiteral("row") + QChar(0x1f) + item.text() + QChar(0x1f) + item.detail();
}

OutlineItem ActivityListController::outlineItemFor(const DisplayablePointer& item)
{
    if (!item) return OutlineItem();
    return OutlineItem(keyForItem(*item), std::shared_ptr<const ActivityListDisplayable>(item));
}

DisplayablePointer ActivityListController::displayableOf(const OutlineItem& item)
{
    return item.object<const ActivityListDisplayable>();
}

int ActivityListController::rowForDisplayable(const ActivityListDisplayable& item) const
{
    return m_outlineView ? m_outlineView->rowForItem(OutlineItem(keyForItem(item))) : -1;
}

std::vector<DisplayablePointer> ActivityListController::clickedOrSelectedItems() const
{
    std::vector<DisplayablePointer> result;
    OutlineView* outline = m_outlineView.data();
    if (!outline) return result;
    RowIndexes rows = outline->selectedRowIndexes();
    const int clicked = outline->clickedRow();
    if (clicked != -1 && !rows.contains(clicked)) rows = {clicked};
    std::sort(rows.begin(), rows.end());
    for (int row : rows)
        if (DisplayablePointer item = displayableOf(outline->itemAtRow(row))) result.push_back(std::move(item));
    return result;
}

std::vector<ActivityWrapper> ActivityListController::clickedOrSelectedActivities() const
{
    std::vector<ActivityWrapper> result;
    for (const DisplayablePointer& item : clickedOrSelectedItems()) {
        std::vector<ActivityWrapper> all = item->allActivities();
        result.insert(result.end(), std::make_move_iterator(all.begin()), std::make_move_iterator(all.end()));
    }
    return result;
}

QStringList ActivityListController::clickedOrSelectedKeywords() const
{
    QStringList result;
    for (const DisplayablePointer& item : clickedOrSelectedItems())
        if (const auto* group = dynamic_cast<const FlatActivityGroup*>(item.get()))
            if (auto keyword = group->nodeType.keyword()) result << *keyword;
    return result;
}

std::vector<DateRangeHolder> ActivityListController::selectedDateRanges() const
{
    OutlineView* outline = m_outlineView.data();
    if (!outline) return {};
    RowIndexes rows = outline->selectedRowIndexes();
    std::sort(rows.begin(), rows.end());
    std::vector<DisplayablePointer> keep;
    std::vector<const ActivityListDisplayable*> items;
    for (int row : rows) {
        if (DisplayablePointer item = displayableOf(outline->itemAtRow(row))) {
            items.push_back(item.get());
            keep.push_back(std::move(item));
        }
    }
    return collapseDateRanges(getDateRangesForItems(items));
}

void ActivityListController::publishSelectedDateRanges() { dateRangesForSelectedActivities.accept(selectedDateRanges()); }

// MARK: Reloading

void ActivityListController::reloadData()
{
    OutlineView* outline = m_outlineView.data();
    if (!outline) return;
    if (m_rename) {
        // A reload would retitle the row under the editor: wait for the end.
        m_reloadDeferred = true;
        return;
    }
    m_reloadDeferred = false;
    PerformanceLogger::logEvent(QString::fromLatin1(metaObject()->className()) + QStringLiteral(".reloadData"),
                                std::nullopt, {}, this, true, false, false);

    QList<OutlineItem> remembered;
    const int rowCount = outline->numberOfRows();
    RowIndexes selected = outline->selectedRowIndexes();
    std::sort(selected.begin(), selected.end());
    for (int row : selected) {
        if (row < 0 || row >= rowCount) continue;
        OutlineItem item = outline->itemAtRow(row);
        if (!item.isNull()) remembered << item;
    }

    outline->reloadData();

    if (m_activityHolder) {
        if (std::optional<QStringList> named = m_activityHolder->columnIdentifiers()) {
            for (TableColumn* column : outline->tableColumns()) {
                const bool hidden = !named->contains(column->identifier());
                if (column->isHidden() != hidden) column->setHidden(hidden);
            }
        }
    }

    // The selection again by key (a hash lookup each).
    RowIndexes rows;
    for (const OutlineItem& item : remembered) {
        const int row = outline->rowForItem(item);
        if (row >= 0) rows << row;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (!rows.isEmpty()) outline->selectRowIndexes(rows, false);
    if (outline->numberOfSelectedRows() == 0) publishSelectedDateRanges();

    const bool hasRows = m_activityHolder && m_activityHolder->numberOfChildren(nullptr) > 0;
    outline->setEmptyLabelHidden(drawAllSeparators() || hasRows);
}

// MARK: Data source

int ActivityListController::numberOfChildrenOfItem(OutlineView&, const OutlineItem& item)
{
    if (!m_activityHolder) return 0;
    if (item.isNull()) return int(m_activityHolder->numberOfChildren(nullptr));
    const DisplayablePointer displayable = displayableOf(item);
    return displayable ? int(m_activityHolder->numberOfChildren(displayable.get())) : 0;
}

OutlineItem ActivityListController::childOfItem(OutlineView&, int index, const OutlineItem& item)
{
    if (!m_activityHolder) return OutlineItem();
    const DisplayablePointer parent = item.isNull() ? nullptr : displayableOf(item);
    if (!item.isNull() && !parent) return OutlineItem();
    if (index < 0) return OutlineItem();
    return outlineItemFor(m_activityHolder->child(parent.get(), size_t(index)));
}

bool ActivityListController::isItemExpandable(OutlineView&, const OutlineItem& item)
{
    const DisplayablePointer displayable = displayableOf(item);
    return m_activityHolder && displayable && m_activityHolder->isItemExpandable(displayable.get());
}

HierarchicalActivityHolder::WriteClosure ActivityListController::writeClosure() const
{
    // Only the tree's own holder adds its closure.
    if (const auto* holder = dynamic_cast<const HierarchicalActivityHolder*>(m_activityHolder.get()))
        return holder->writeClosure();
    return {};
}

bool ActivityListController::writeItemsToPasteboard(const std::vector<const ActivityListDisplayable*>& items,
                                                    Pasteboard& pasteboard)
{
    AnalyticsWrapper::logEvent(QStringLiteral("ActivityListController.writeItemsToPasteboard"),
                               {{QStringLiteral("contentIdentifier"), contentIdentifier.value_or(QStringLiteral("(nil)"))},
                                {QStringLiteral("items.count"),
                                 AnalyticsWrapper::roundNumberToLogScale(double(items.size()))}},
                               AnalyticsWrapper::SamplingFrequency::always, {});
    if (!m_activityHolder) return false;
    const bool written = m_activityHolder->writeItems(items, pasteboard, writeClosure());
    if (written) pasteboard.setString(pasteboardSourceString, HalvikPasteboardType::pasteboardSource());
    return written;
}

bool ActivityListController::writeItems(OutlineView&, const QList<OutlineItem>& items, Pasteboard& pasteboard)
{
    std::vector<DisplayablePointer> keep;
    std::vector<const ActivityListDisplayable*> displayables;
    for (const OutlineItem& item : items) {
        if (DisplayablePointer d = displayableOf(item)) {
            displayables.push_back(d.get());
            keep.push_back(std::move(d));
        }
    }
    return writeItemsToPasteboard(displayables, pasteboard);
}

void ActivityListController::copy(QObject*)
{
    OutlineView* outline = m_outlineView.data();
    if (!outline) return;
    Pasteboard& pasteboard = Pasteboard::general();
    pasteboard.clearContents();
    RowIndexes rows = outline->selectedRowIndexes();
    std::sort(rows.begin(), rows.end());
    std::vector<DisplayablePointer> keep;
    std::vector<const ActivityListDisplayable*> items;
    for (int row : rows) {
        if (DisplayablePointer d = displayableOf(outline->itemAtRow(row))) {
            items.push_back(d.get());
            keep.push_back(std::move(d));
        }
    }
    if (!m_activityHolder) return;
    if (m_activityHolder->writeItems(items, pasteboard, writeClosure()))
        pasteboard.setString(pasteboardSourceString, HalvikPasteboardType::pasteboardSource());
}

void ActivityListController::sortDescriptorsDidChange(OutlineView& view, const QList<SortDescriptor>&)
{
    outlineSortDescriptorsDidChange(view.sortDescriptors());
}

// MARK: Cells

std::optional<DateRangeCell> ActivityListController::dateRangeCellFor(const ActivityListDisplayable& item) const
{
    DateRangeCell cell;
    cell.setDateRange(item.dateRange());
    return cell;
}

std::optional<DurationCell> ActivityListController::durationCellFor(const ActivityListDisplayable& item) const
{
    DurationCell cell;
    cell.setDuration(item.duration());
    return cell;
}

std::optional<ActivityInfoCell> ActivityListController::activityInfoCellFor(const ActivityListDisplayable& item) const
{
    ActivityInfoCell cell;
    cell.setLineBreakMode(activityInfoLineBreakMode);
    cell.configure(item.iconSource(), item.detail(), item.text(),
                   durationRightAligned ? std::optional<double>(item.duration()) : std::nullopt);
    return cell;
}

ActivityCellStyle ActivityListController::cellStyle(const OutlineView& view, bool selected)
{
    ActivityCellStyle style;
    style.selected = selected;
    style.font = view.font();
    const QPalette palette = view.palette();
    style.textColor = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    style.secondaryTextColor = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::PlaceholderText);
    return style;
}

bool ActivityListController::paintCell(OutlineView& view, QPainter& painter, const OutlineCellGeometry& geometry,
                                       const TableColumn* column, const OutlineItem& item)
{
    if (!column) return false;
    const DisplayablePointer displayable = displayableOf(item);
    if (!displayable) return true;
    const ActivityCellStyle style = cellStyle(view, geometry.selected);
    const QString identifier = column->identifier();
    if (identifier == dateRangeColumnIdentifier) {
        if (auto cell = dateRangeCellFor(*displayable)) cell->paint(painter, geometry.contentRect, style);
    } else if (identifier == durationColumnIdentifier) {
        if (auto cell = durationCellFor(*displayable)) cell->paint(painter, geometry.contentRect, style);
    } else if (identifier == detailsColumnIdentifier) {
        if (auto cell = activityInfoCellFor(*displayable)) cell->paint(painter, geometry.contentRect, style);
    } else {
        return false;
    }
    return true;
}

OutlineCell ActivityListController::cellForTableColumn(OutlineView&, const TableColumn* column, const OutlineItem& item)
{
    // The texts the view measures and shows as tool tips.
    OutlineCell cell;
    const DisplayablePointer displayable = displayableOf(item);
    if (!column || !displayable) return cell;
    const QString identifier = column->identifier();
    if (identifier == dateRangeColumnIdentifier) {
        cell.text = DateRangeCell::textFor(displayable->dateRange());
    } else if (identifier == durationColumnIdentifier) {
        cell.text = durationCellFor(*displayable)->text();
        cell.alignment = Qt::AlignRight | Qt::AlignVCenter;
    } else if (identifier == detailsColumnIdentifier) {
        cell.text = displayable->text();
        cell.secondaryText = displayable->detail();
        cell.image = ActivityInfoCell::iconFor(displayable->iconSource());
        cell.elideMode = activityInfoLineBreakMode;
    }
    return cell;
}

bool ActivityListController::drawsSeparatorForRow(OutlineView& view, int row, const OutlineItem&)
{
    return drawAllSeparators() || row < view.numberOfRows() - 1;
}

void ActivityListController::selectionDidChange(OutlineView&) { publishSelectedDateRanges(); }

void ActivityListController::itemDidExpand(OutlineView&, const OutlineItem& item)
{
    if (DisplayablePointer displayable = displayableOf(item)) outlineItemDidExpand(displayable);
}

void ActivityListController::itemDidCollapse(OutlineView&, const OutlineItem& item)
{
    if (DisplayablePointer displayable = displayableOf(item)) outlineItemDidCollapse(displayable);
}

// MARK: Context menu

void ActivityListController::menuNeedsUpdate(Menu& menu) { buildContextMenu(menu); }

void ActivityListController::buildContextMenu(Menu& menu)
{
    menu.removeAllItems();
    const std::vector<DisplayablePointer> items = clickedOrSelectedItems();
    const std::vector<ActivityWrapper> activities = clickedOrSelectedActivities();
    std::vector<std::vector<std::shared_ptr<MenuItem>>> sections(5);
    const auto node = items.size() == 1 ? std::dynamic_pointer_cast<const ActivityListHierarchyNode>(items.front())
                                        : nullptr;

    // 1: Start Timer…
    if (node && node->timerSuggestion()) {
        auto item = MenuItem::make(
            L("Start Timer\u2026", "Activity List Context Menu: Title of the menu item that lets the user start a timer."),
            "startTimerForClickedItem:");
        item->setImage(menuImage(QStringLiteral("custom.clock.badge.play")));
        sections[0].push_back(item);
    }
    // 2: Assign to Project
    if (!activities.empty() && db) {
        const std::shared_ptr<const CombinedProjectsHolder> projects = db->combinedProjectsHolder().value();
        if (projects && !projects->projectWrappersByID.empty()) {
            auto item = MenuItem::make(L("Assign to Project", "Activity List Context Menu: Title of the menu item that "
                                                              "lets the user select a project to assign activities to."));
            item->setImage(menuImage(QStringLiteral("arrow.forward.folder")));
            auto submenu = Menu::make();
            const std::shared_ptr<const TeamMembershipsHolder> memberships = db->teamMembershipsHolder().value();
            ProjectSelectionView::addProjects(*projects, memberships.get(), *submenu,
                                              "assignClickedOrSelectedActivitiesToProject:",
                                              ProjectSelectionView::noProjectTitle(), false);
            item->setSubmenu(submenu);
            sections[1].push_back(item);
        }
    }
    // 3: Create Time Entries
    if (std::any_of(activities.begin(), activities.end(), [](const ActivityWrapper& w) { return w.isAppActivity(); })) {
        auto item = MenuItem::make(L("Create Time Entries", "Activity List Context Menu: Context menu item for batch "
                                                            "creating time entries for selected activities."),
                                   "requestCreateTasksFromSelectedActivities:");
        item->setImage(menuImage(QStringLiteral("custom.clock.badge.ellipsis")));
        sections[2].push_back(item);
    }
    // 4: Hide Keyword
    if (!clickedOrSelectedKeywords().isEmpty()) {
        auto item = MenuItem::make(L("Hide Keyword", "Activity List Context Menu: Context menu item for hiding keywords."),
                                   "hideClickedOrSelectedKeywords:");
        item->setImage(menuImage(QStringLiteral("eye.slash")));
        sections[3].push_back(item);
    }
    // 5: Edit, Rename, Delete, Copy
    const QString editTitle = L("Edit", "Activity List Context Menu: Context menu item for editing.");
    if (items.size() == 1) {
        const DisplayablePointer& only = items.front();
        if (standsForProject(*only)) {
            sections[4].push_back(MenuItem::make(editTitle, "editClickedProject:"));
        } else {
            const std::vector<ActivityWrapper> own = only->activities();
            if (own.size() == 1 && own.front().isTaskActivity())
                sections[4].push_back(MenuItem::make(editTitle, "editClickedTaskActivity:"));
        }
        if (node && hasSingleTitleSpecifier(*node))
            sections[4].push_back(MenuItem::make(
                L("Rename", "Activity List Context Menu: Context menu item for renaming one or more time entries."),
                "editClickedTaskActivityTitle:"));
    }
    bool anyDeletable = false;
    for (const DisplayablePointer& item : items)
        if (!item->batchDeletionTargets().empty()) anyDeletable = true;
    if (anyDeletable)
        sections[4].push_back(MenuItem::make(
            L("Delete", "Activity List Context Menu: Context menu item to delete a timeline element."),
            "deleteClickedOrSelectedItems:"));
    if (!items.empty())
        sections[4].push_back(MenuItem::make(
            L("Copy", "Activity List Context Menu: Context menu item to copy selected items to pasteboard."), "copy:",
            QStringLiteral("c")));

    bool first = true;
    for (const auto& section : sections) {
        if (section.empty()) continue;
        if (!first) menu.addItem(MenuItem::separatorItem());
        first = false;
        for (const auto& item : section) menu.addItem(item);
    }
}

bool ActivityListController::validateMenuItem(MenuItem& item)
{
    const Selector action = item.action();
    if (action == Selector()) return true;
    if (action == Selector("copy:")) return m_outlineView && m_outlineView->numberOfSelectedRows() > 0;
    if (action == Selector("deleteClickedOrSelectedItems:")) {
        for (const DisplayablePointer& d : clickedOrSelectedItems())
            if (!d->batchDeletionTargets().empty()) return true;
        return false;
    }
    if (action == Selector("requestCreateTasksFromSelectedActivities:")) {
        for (const DisplayablePointer& d : clickedOrSelectedItems())
            if (hasAppActivity(*d)) return true;
        return false;
    }
    return true;
}

bool ActivityListController::validateUserInterfaceItem(const ValidatedUserInterfaceItem& item)
{
    const Selector action = item.action();
    if (action == Selector()) return false;
    if (action == Selector("copy:")) return m_outlineView && m_outlineView->numberOfSelectedRows() > 0;
    return respondsToSelector(action);
}

// MARK: Commands

void ActivityListController::doubleClick(QObject* sender)
{
    const std::vector<DisplayablePointer> items = clickedOrSelectedItems();
    if (items.size() != 1) return;
    if (editClickedProject()) return;
    if (editClickedTaskActivityTitle()) return;
    const DisplayablePointer& item = items.front();
    const std::vector<ActivityWrapper> all = item->allActivities();
    if (all.size() == 1 && all.front().isTaskActivity()) {
        (void)sender;
        editClickedTaskActivity();
        return;
    }
    const auto* locatable = dynamic_cast<const ExternallyLocatable*>(item.get());
    if (!locatable) return;
    const std::optional<ExternalLocation> location = locatable->externalLocation();
    if (!location) return;
    QString path;
    if (location->kind == ExternalLocation::Kind::filePath) path = location->path;
    else if (location->url.isLocalFile()) path = location->url.toLocalFile();
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        const bool openDirectly = MainAppPreferences::sharedInstance().getBool(openFilesDirectlyKey).value_or(false);
        // Programs and launchers are shown, never run.
        const bool runnable = info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0 ||
                              (info.isFile() && info.isExecutable());
        if (openDirectly && !runnable) Workspace::sharedWorkspace().openURL(QUrl::fromLocalFile(path));
        else Workspace::sharedWorkspace().activateFileViewerSelectingURLs({QUrl::fromLocalFile(path)});
        return;
    }
    const QString scheme = location->url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        Workspace::sharedWorkspace().openURL(location->url);
}

bool ActivityListController::editClickedProject()
{
    const std::vector<DisplayablePointer> items = clickedOrSelectedItems();
    if (items.size() != 1 || !standsForProject(*items.front())) return false;
    OutlineView* outline = m_outlineView.data();
    if (!db || !outline) return false;
    const int row = rowForDisplayable(*items.front());
    if (row < 0) return false;
    const auto wrapper = dynamic_cast<const ProjectRepresentable*>(items.front().get())->projectWrapper();
    if (const auto& hook = ActivityListCommandHooks::shared().editProject)
        groupingEditorPopover = hook(*wrapper->backingEntity, false, db, outline->rectOfRow(row), outline->viewport());
    return true;
}

std::optional<std::pair<std::shared_ptr<const ActivityListHierarchyNode>, QString>>
ActivityListController::renamableNode() const
{
    const std::vector<DisplayablePointer> items = clickedOrSelectedItems();
    if (items.size() != 1) return std::nullopt;
    auto node = std::dynamic_pointer_cast<const ActivityListHierarchyNode>(items.front());
    if (!node || !hasSingleTitleSpecifier(*node)) return std::nullopt;
    const auto& title = node->types.front().specifier().title();
    return std::make_pair(node, title ? title->value() : QString());
}

bool ActivityListController::editClickedTaskActivityTitle()
{
    OutlineView* outline = m_outlineView.data();
    if (!outline) return false;
    const auto renamable = renamableNode();
    if (!renamable) return false;
    const auto& [node, title] = *renamable;
    const int row = rowForDisplayable(*node);
    const int column = outline->columnWithIdentifier(detailsColumnIdentifier);
    if (row < 0 || column < 0) return false;
    // The entries are the row's as the editing starts: a regrouping while
    // the user types changes nothing of what the renaming writes.
    RenameState state;
    state.nodeID = node->id;
    for (const ActivityWrapper& wrapper : node->activityTree)
        if (const TaskActivity* entry = wrapper.taskActivity()) state.taskIDs.push_back(entry->id);
    m_rename = std::move(state);
    outline->editColumn(column, row, title, [self = QPointer<ActivityListController>(this)](const QString& text, bool committed) {
        if (self) self->controlTextDidEndEditing(text, committed);
    });
    if (QLineEdit* editor = outline->currentEditor()) {
        QPalette palette = editor->palette();
        palette.setColor(QPalette::Text, SystemColors::textColor());
        editor->setPalette(palette);
    }
    return true;
}

void ActivityListController::controlTextDidEndEditing(const QString& text, bool committed)
{
    if (!m_rename) return;
    const RenameState state = std::move(*m_rename);
    m_rename.reset();
    if (committed && db && m_outlineView) {
        std::weak_ptr<PotentiallyMutableDatabase> weakDB = db;
        const std::vector<Identifier<TaskActivity>> ids = state.taskIDs;
        db->queue().async([weakDB, ids, text] {
            if (auto handle = weakDB.lock()) {
                handle->mutateOrPresentError(sourceFile, __LINE__, [&](DatabaseMutator& mutator) {
                    TaskActivity::SetTitle(text, ids).enforcePermissionsAndApply(mutator);
                });
            }
        });
    }
    if (m_reloadDeferred) reloadData();
}

void ActivityListController::editClickedTaskActivity()
{
    if (!db) return;
    const std::vector<DisplayablePointer> items = clickedOrSelectedItems();
    if (items.size() != 1) return;
    const std::vector<ActivityWrapper> all = items.front()->allActivities();
    if (all.size() != 1 || !all.front().isTaskActivity()) return;
    OutlineView* outline = m_outlineView.data();
    if (!outline) return;
    const int row = rowForDisplayable(*items.front());
    if (row < 0) return;
    const TaskActivity entry = *all.front().taskActivity();
    const std::optional<TaskActivity> fetched = db->fetchOrPresentErrorAndReturnNil(
        sourceFile, __LINE__, [&] { return TaskActivity::fetch(*db, entry.id, false); });
    if (!fetched) return;
    AnalyticsWrapper::logEvent(QStringLiteral("ActivityListController.editClickedTaskActivity"));
    auto editor = std::make_shared<AddOrEditTaskActivityController>(db, listAnalyticsAttributes());
    editor->configureForEditing(*fetched);
    std::weak_ptr<PotentiallyMutableDatabase> weakDB = db;
    editor->setSaveHandler([weakDB, entry](const TaskActivityDescriptor& descriptor) {
        auto handle = weakDB.lock();
        if (!handle) return;
        handle->mutateAsynchronouslyOrPresentError(sourceFile, __LINE__, [descriptor, entry](DatabaseMutator& mutator) {
            descriptor.updateExistingTaskActivity(mutator, entry, false);
        });
    });
    taskActivityEditorPopover =
        AddOrEditTaskActivityController::presentInPopover(editor, outline->rectOfRow(row), outline->viewport(),
                                                          RectEdge::maxX, this);
}

void ActivityListController::startTimerForClickedItem(QObject*)
{
    const std::vector<DisplayablePointer> items = clickedOrSelectedItems();
    if (items.size() != 1) return;
    const auto node = std::dynamic_pointer_cast<const ActivityListHierarchyNode>(items.front());
    if (!node) return;
    const auto suggestion = node->timerSuggestion();
    OutlineView* outline = m_outlineView.data();
    if (!suggestion || !db || !outline) return;
    const int row = rowForDisplayable(*node);
    if (row < 0) return;
    std::optional<Identifier<Project>> projectID;
    if (suggestion->projectID) projectID = Identifier<Project>(*suggestion->projectID);
    taskActivityEditorPopover = StartTaskActivityController::presentForSendingNotification(
        db, outline->rectOfRow(row), outline->viewport(), RectEdge::maxY, projectID, suggestion->title);
}

void ActivityListController::assignClickedOrSelectedActivitiesToProject(QObject* sender)
{
    const bool option = optionKeyDown();
    AnalyticsWrapper::logEvent(QStringLiteral("ActivityListController.assignClickedOrSelectedActivitiesToProject"),
                               {{QStringLiteral("optionKeyPressed"), option}}, AnalyticsWrapper::SamplingFrequency::always,
                               {});
    auto* menuItem = qobject_cast<MenuItem*>(sender);
    if (!menuItem || !db) return;
    const std::shared_ptr<const CombinedProjectsHolder> projects = db->combinedProjectsHolder().value();
    if (!projects) return;
    const qint64 tag = menuItem->tag();
    std::shared_ptr<const Project> project;
    if (tag != 0) {
        const auto found = projects->projectWrappersByID.find(Identifier<Project>(tag));
        if (found == projects->projectWrappersByID.end() || !found->second || !found->second->backingEntity) {
            // The project went away while the menu was open: assigning to
            // "no project" instead would unassign everything.
            db->presentError(DatabaseError(DatabaseError::Kind::NotFound,
                                           L("The project no longer exists.",
                                             "Activity List: Error shown when the chosen project was deleted meanwhile.")),
                             sourceFile, __LINE__);
            return;
        }
        project = found->second->backingEntity;
    }
    const std::vector<ActivityWrapper> activities = clickedOrSelectedActivities();
    if (activities.empty()) return;
    std::vector<Identifier<AppActivity>> appIDs;
    std::vector<Identifier<TaskActivity>> taskIDs;
    for (const ActivityWrapper& w : activities) {
        if (const auto* app = w.appActivity()) appIDs.push_back(app->id);
        else if (const auto* entry = w.taskActivity()) taskIDs.push_back(entry->id);
    }
    std::vector<Predicate> predicates;
    if (option && project) {
        for (const DisplayablePointer& item : clickedOrSelectedItems())
            for (const PasteboardWritableWrappable& value : item->pasteboardValues())
                if (value.kind == PasteboardWritableWrappable::Kind::predicate && value.predicate)
                    predicates.push_back(*value.predicate);
    }
    const std::optional<Identifier<Project>> projectID = project ? std::optional(project->id) : std::nullopt;
    db->mutateOrPresentError(sourceFile, __LINE__, [&](DatabaseMutator& mutator) {
        if (!appIDs.empty()) AppActivity::SetProjectID(projectID, appIDs).enforcePermissionsAndApply(mutator);
        if (!taskIDs.empty()) TaskActivity::SetProjectID(projectID, taskIDs).enforcePermissionsAndApply(mutator);
        if (project && !predicates.empty()) {
            std::vector<Predicate> parts;
            if (project->predicate) parts.push_back(*project->predicate);
            parts.insert(parts.end(), predicates.begin(), predicates.end());
            if (std::optional<Predicate> merged = mergeAsOrPredicate(parts, 1))
                Project::setPredicate(*merged, project->id).enforcePermissionsAndApply(mutator);
        }
    });
}

void ActivityListController::requestCreateTasksFromSelectedActivities(QObject*)
{
    NSApplication::shared().sendAction("createTasksFromSelectedActivitiesRequested:", nullptr, this);
}

void ActivityListController::createTasksFromSelectedActivities(const std::optional<Project>& suggestedProject)
{
    const std::vector<DisplayablePointer> items = clickedOrSelectedItems();
    const std::vector<DateRangeHolder> ranges = getDateRangesForDisplayables(items);
    if (!db || !queueForLongRunningTasks || ranges.empty()) return;
    double start = ranges.front().start();
    double end = ranges.front().end();
    for (const DateRangeHolder& range : ranges) {
        start = std::min(start, range.start());
        end = std::max(end, range.end());
    }
    std::vector<AppActivityWithStrings> apps;
    for (const DisplayablePointer& item : items) {
        std::vector<AppActivityWithStrings> own = appActivitiesOf(*item);
        apps.insert(apps.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    if (apps.empty()) return;
    const SortedArray<AppActivityWithStrings> sorted(
        std::move(apps),
        [](const AppActivityWithStrings& a, const AppActivityWithStrings& b) { return a.fastStartDate() < b.fastStartDate(); });
    BatchCreateTasksBehavior::createTasks(db, sorted, DateRangeHolder(start, end), suggestedProject, optionKeyDown(),
                                          *queueForLongRunningTasks, this);
}

void ActivityListController::hideClickedOrSelectedKeywords(QObject*)
{
    AnalyticsWrapper::logEvent(QStringLiteral("ActivityListController.hideClickedOrSelectedKeywords"));
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    QStringList keywords = ignoredAppActivityKeywords(preferences);
    for (const QString& keyword : clickedOrSelectedKeywords()) keywords << keyword.toLower();
    // Stored sorted, each once, even when nothing was added.
    setIgnoredAppActivityKeywords(preferences, keywords);
}

void ActivityListController::deleteClickedOrSelectedItems(QObject*)
{
    if (!db) return;
    Window* window = this->window();
    if (!window) return;
    std::vector<BatchDeletable::Target> targets;
    for (const DisplayablePointer& item : clickedOrSelectedItems()) {
        std::vector<BatchDeletable::Target> own = item->batchDeletionTargets();
        targets.insert(targets.end(), own.begin(), own.end());
    }
    if (const auto& hook = ActivityListCommandHooks::shared().confirmDeletion) hook(db, window, std::move(targets));
}

rx::Observable<std::vector<DateRangeHolder>> dateRangesForSelectedActivities(const ActivityListController* activeController)
{
    if (!activeController) return rx::Observable<std::vector<DateRangeHolder>>::just({});
    return activeController->dateRangesForSelectedActivities.asObservable();
}

// MARK: - HierarchicalActivityListController

HierarchicalActivityListController::HierarchicalActivityListController() = default;
HierarchicalActivityListController::~HierarchicalActivityListController() = default;

bool HierarchicalActivityListController::shouldAutoExpandSingleChildren()
{
    std::call_once(treePreferences->once, [] {
        const MainAppPreferences& p = MainAppPreferences::sharedInstance();
        treePreferences->singleChildren = p.getBool(shouldAutoExpandSingleChildrenKey).value_or(true);
        treePreferences->childrenWithSingleChild = p.getBool(shouldAutoExpandChildrenWithSingleChildKey).value_or(true);
    });
    return treePreferences->singleChildren;
}

bool HierarchicalActivityListController::shouldAutoExpandChildrenWithSingleChild()
{
    shouldAutoExpandSingleChildren();
    return treePreferences->childrenWithSingleChild;
}

void HierarchicalActivityListController::resetPreferencesCacheForTesting()
{
    delete treePreferences;
    treePreferences = new TreePreferences;
}

ActivitySortDescriptor HierarchicalActivityListController::activitySortDescriptor(const SortDescriptor& descriptor)
{
    return ActivitySortDescriptor{descriptor.key, descriptor.ascending, {}};
}

SortDescriptor HierarchicalActivityListController::outlineSortDescriptor(const ActivitySortDescriptor& descriptor)
{
    return SortDescriptor{descriptor.key, descriptor.ascending};
}

bool HierarchicalActivityListController::isManuallyCollapsed(const ActivityListHierarchyNode& node) const
{
    return manuallyCollapsedItems.contains(keyForItem(node));
}

void HierarchicalActivityListController::viewDidLoad()
{
    ActivityListController::viewDidLoad();
    applyStandardStyle();
}

void HierarchicalActivityListController::prepare(
    std::shared_ptr<PotentiallyMutableDatabase> database, OperationQueue& queue, const QString& identifier,
    rx::Observable<DateRangeHolder> dateRange,
    rx::Observable<FilteredTimelineHolder<AppActivityWithStrings>> filteredAppActivities,
    rx::Observable<FilteredTimelineHolder<TaskActivity>> filteredTaskActivities,
    rx::Observable<TaskActivitiesHolder> unfilteredTaskActivities,
    rx::Observable<std::vector<GroupingListElement>> selectedProjects, rx::Observable<GroupingModePointer> groupingMode,
    rx::Observable<double> durationThreshold, rx::Observable<bool> active,
    std::optional<rx::Observable<ActivitySortDescriptor>> sortDescriptorObservable)
{
    loadViewIfNeeded();
    db = database;
    queueForLongRunningTasks = &queue;
    contentIdentifier = identifier;
    auto holder = std::make_shared<HierarchicalActivityHolder>();
    OutlineView* outline = outlineView();
    if (!outline || outline->sortDescriptors().isEmpty()) qFatal("Fatal error: an activity list without sort order");
    sortDescriptor.onNext(activitySortDescriptor(outline->sortDescriptors().front()));
    holder->prepare(database, std::move(dateRange), std::move(filteredAppActivities), std::move(filteredTaskActivities),
                    std::move(unfilteredTaskActivities), std::move(selectedProjects), groupingMode,
                    std::move(durationThreshold),
                    sortDescriptorObservable ? *sortDescriptorObservable : sortDescriptor.asObservable(),
                    std::move(active), queue);

    if (database) {
        database->combinedProjectsHolder()
            .asObservable()
            .subscribe(rx::weakly(this, [](HierarchicalActivityListController& self,
                                           const std::shared_ptr<const CombinedProjectsHolder>&) { self.reloadData(); }))
            .disposed(disposeBag);
    }
    groupingMode
        .subscribe(rx::weakly(this, [](HierarchicalActivityListController& self, const GroupingModePointer& mode) {
            const bool showsDateRanges = mode && mode->showsDateRanges();
            if (TableColumn* column = self.dateRangeColumn()) {
                if (column->isHidden() == showsDateRanges) column->setHidden(!showsDateRanges);
            }
            if (TableColumn* column = self.durationColumn()) {
                if (column->isHidden()) column->setHidden(false);
            }
        }))
        .disposed(disposeBag);
    holder->changeSignal()
        .subscribe(rx::weakly(this, [](HierarchicalActivityListController& self, const rx::Unit&) {
            self.automaticallyExpand();
        }))
        .disposed(disposeBag);
    setActivityHolder(holder);
}

void HierarchicalActivityListController::automaticallyExpand()
{
    OutlineView* outline = outlineView();
    if (!outline) return;
    reloadData();
    if (!shouldAutoExpandIfRecommended) return;
    const std::shared_ptr<HierarchicalActivityHolder> holder = hierarchicalHolder();
    const std::vector<DisplayablePointer> topLevel =
        activityHolder() ? activityHolder()->children(nullptr) : std::vector<DisplayablePointer>();
    if (holder && holder->recommendsExpandingAllItems().value()) {
        outline->expandItem(OutlineItem(), false);
        for (const DisplayablePointer& item : topLevel) outline->expandItem(outlineItemFor(item), false);
        return;
    }
    if (holder && holder->root() && holder->root()->visibleChildren().size() == 1) {
        outline->expandItem(outlineItemFor(holder->root()->visibleChildren().front()), false);
        return;
    }
    const MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    // A negative count opens nothing.
    const qint64 n = std::max<qint64>(0, preferences.getInt(alwaysExpandFirstNChildrenKey).value_or(1));
    const size_t count = std::min<size_t>(size_t(n), topLevel.size());
    for (size_t i = 0; i < count; ++i) {
        const auto* node = dynamic_cast<const ActivityListHierarchyNode*>(topLevel[i].get());
        if (node && !isManuallyCollapsed(*node)) outline->expandItem(outlineItemFor(topLevel[i]), false);
    }
    if (preferences.getBool(alwaysExpandUnassignedItemKey).value_or(true)) {
        for (const DisplayablePointer& item : topLevel) {
            const auto* node = dynamic_cast<const ActivityListHierarchyNode*>(item.get());
            if (!node) continue;
            const bool unassigned = std::any_of(node->types.begin(), node->types.end(), [](const auto& t) {
                return t.specifier().kind() == DetailedGroupSpecifier::Kind::project && t.specifier().isUnassignedProject();
            });
            if (!unassigned) continue;
            if (!isManuallyCollapsed(*node)) outline->expandItem(outlineItemFor(item), false);
            break;
        }
    }
}

void HierarchicalActivityListController::outlineSortDescriptorsDidChange(const QList<SortDescriptor>& descriptors)
{
    if (descriptors.isEmpty()) return;
    sortDescriptor.onNext(activitySortDescriptor(descriptors.front()));
}

void HierarchicalActivityListController::outlineItemDidExpand(const DisplayablePointer& item)
{
    OutlineView* outline = outlineView();
    if (!item || !activityHolder() || !outline) return;
    const std::vector<DisplayablePointer> children = activityHolder()->children(item.get());
    if (children.size() == 1 && shouldAutoExpandSingleChildren()) {
        const auto* node = dynamic_cast<const ActivityListHierarchyNode*>(children.front().get());
        const bool excepted = node && node->types.size() == 1 && node->types.front().specifier().carriesNoValue();
        if (!excepted) {
            outline->expandItem(outlineItemFor(children.front()), false);
            return;
        }
    }
    if (shouldAutoExpandChildrenWithSingleChild()) {
        for (const DisplayablePointer& child : children) {
            const std::vector<DisplayablePointer> grandchildren = activityHolder()->children(child.get());
            if (grandchildren.size() == 1 && activityHolder()->numberOfChildren(grandchildren.front().get()) == 0)
                outline->expandItem(outlineItemFor(child), false);
        }
    }
}

void HierarchicalActivityListController::outlineItemDidCollapse(const DisplayablePointer& item)
{
    const auto* node = dynamic_cast<const ActivityListHierarchyNode*>(item.get());
    if (!node) return;
    int ancestors = 0;
    for (auto parent = node->parent.lock(); parent; parent = parent->parent.lock()) ++ancestors;
    // Only top-level rows are remembered.
    if (ancestors <= 1) manuallyCollapsedItems.insert(keyForItem(*node));
}

// MARK: - PerProjectHierarchicalActivityListController

void PerProjectHierarchicalActivityListController::outlineItemDidExpand(const DisplayablePointer& item)
{
    HierarchicalActivityListController::outlineItemDidExpand(item);
    expansionStateChanged.onNext(rx::Unit{});
}

void PerProjectHierarchicalActivityListController::outlineItemDidCollapse(const DisplayablePointer& item)
{
    HierarchicalActivityListController::outlineItemDidCollapse(item);
    expansionStateChanged.onNext(rx::Unit{});
}

// MARK: - FlatActivityListController

FlatActivityListController::FlatActivityListController() = default;
FlatActivityListController::~FlatActivityListController() = default;

void FlatActivityListController::viewDidLoad()
{
    ActivityListController::viewDidLoad();
    // One level: no room for disclosure triangles.
    if (OutlineView* outline = outlineView()) {
        outline->setRootIsDecorated(false);
        outline->setIndentationPerLevel(0);
    }
    applyCompactStyle();
}

void FlatActivityListController::prepare(std::shared_ptr<FlatActivityHolder> holder,
                                         std::shared_ptr<PotentiallyMutableDatabase> database,
                                         OperationQueue* queue, const QString& identifier)
{
    db = std::move(database);
    queueForLongRunningTasks = queue;
    contentIdentifier = identifier;
    // Set before subscribing: the holder's latest list is replayed at once.
    setActivityHolder(holder);
    if (holder) {
        holder->data()
            .subscribe(rx::weakly(this, [](FlatActivityListController& self,
                                           const std::optional<FlatActivityHolder::List>& list) {
                self.context = list ? list->context : nullptr;
                self.reloadData();
            }))
            .disposed(disposeBag);
    }
}
