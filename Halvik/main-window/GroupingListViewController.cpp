#include "main-window/GroupingListViewController.h"

#include "HalvikDatabase/Support.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/GroupingEditorController.h"
#include "HalvikUI/GroupingRows.h"
#include "HalvikUI/ViewExtensions.h"
#include "appkit/Application.h"
#include "appkit/Popover.h"
#include "appkit/Storyboard.h"
#include "foundation/Localization.h"

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using RepresentedGroup = VirtualGroupingListElement::RepresentedGroup;

GroupingListViewController::GroupingListViewController(std::shared_ptr<CombinedGroupingListViewModel> model)
    : m_model(std::move(model))
{
    if (m_model) m_contentType = m_model->contentType();
    registerAction("addProject:", [this](QObject* sender) { addProject(sender); });
    registerAction("addFilter:", [this](QObject* sender) { addFilter(sender); });
    registerAction("createSubItem:", [this](QObject* sender) { createSubItem(sender); });
    registerAction("renameClickedItem:", [this](QObject* sender) { renameClickedItem(sender); });
    registerAction("editClickedItem:", [this](QObject* sender) { editClickedItem(sender); });
    registerAction("doubleClick:", [this](QObject* sender) { doubleClick(sender); });
    registerAction("duplicateClickedItem:", [this](QObject* sender) { duplicateClickedItem(sender); });
    registerAction("toggleClickedItemArchived:", [this](QObject* sender) { toggleClickedItemArchived(sender); });
    registerAction("sortClickedItemsChildrenAlphabetically:",
                   [this](QObject* sender) { sortClickedItemsChildrenAlphabetically(sender); });
    registerAction("deleteClickedItem:", [this](QObject* sender) { deleteClickedItem(sender); });
    registerAction("startTimerForClickedProject:", [this](QObject* sender) { startTimerForClickedProject(sender); });
    registerAction("reapplyRulesForSelectedProjects:", [this](QObject* sender) { reapplyRulesForSelectedProjects(sender); });
    registerAction("migrateClickedProjects:", [this](QObject* sender) { migrateClickedProjects(sender); });
    registerAction("toggleArchivedProjectVisibility:", [this](QObject* sender) { toggleArchivedProjectVisibility(sender); });
}

GroupingListViewController::~GroupingListViewController() = default;

void registerGroupingListStoryboard()
{
    Storyboard::registerScene(GroupingListViewController::storyboardName(),
                              GroupingListViewController::storyboardIdentifier(),
                              [](Storyboard&) -> std::shared_ptr<Responder> {
                                  return std::make_shared<GroupingListViewController>();
                              });
}

std::shared_ptr<GroupingListViewController> GroupingListViewController::fromStoryboard()
{
    registerGroupingListStoryboard();
    return Storyboard::named(storyboardName()).instantiateController<GroupingListViewController>(storyboardIdentifier());
}

// MARK: - Elements and items

OutlineItem GroupingListViewController::itemForElement(const GroupingListElement& element)
{
    return OutlineItem::make(element.key(), std::make_shared<GroupingListElement>(element));
}

std::optional<GroupingListElement> GroupingListViewController::elementOf(const OutlineItem& item)
{
    if (auto element = item.object<GroupingListElement>()) return *element;
    return std::nullopt;
}

std::vector<GroupingListElement> GroupingListViewController::children(const std::optional<GroupingListElement>& element) const
{
    if (!m_model) return {};
    if (!element) return m_model->headerElements();
    // The model's current element (a reload brings new children).
    const auto current = m_model->element(element->key()).value_or(*element);
    if (m_model->displaysArchivedElements()) return current.fullChildren();
    return current.childrenWithoutArchived();
}

// MARK: - Preparing and loading

void GroupingListViewController::setModel(std::shared_ptr<CombinedGroupingListViewModel> model)
{
    m_model = std::move(model);
    subscribeToModel();
    reloadData();
}

void GroupingListViewController::prepare(std::shared_ptr<PotentiallyMutableDatabase> db,
                                         std::shared_ptr<CombinedGroupingListViewModel> model,
                                         rx::Observable<bool> hasFinishedLoadingActivities,
                                         GroupingListContentType contentType,
                                         std::shared_ptr<ReapplyRulesBehavior> reapplyRulesBehavior,
                                         const QString& identifierName, bool inPopover)
{
    // 1. The view first.
    loadViewIfNeeded();
    // 2. The content type.
    m_contentType = contentType;
    if (contentType == GroupingListContentType::filters && m_outlineView) m_outlineView->setIndentationPerLevel(0);
    // 3. The project list's content reaches the edges.
    if (contentType == GroupingListContentType::projects && m_outlineView) m_outlineView->setContentsMargins(0, 0, 0, 0);
    // 4.
    m_reapplyRulesBehavior = std::move(reapplyRulesBehavior);
    m_identifierName = identifierName;
    setInPopover(inPopover, {popoverWidth, popoverMinimumHeight, popoverMaximumHeight});
    m_db = db;
    // 5.
    hasFinishedLoadingActivities.bind(hasFinishedLoadingActivitiesRelay).disposed(m_disposeBag);
    // 6.
    m_model = std::move(model);
    if (m_model && !m_model->database()) m_model->setDatabase(m_db);
    m_prepared = true;
    // 9. Read before subscribing, so that the very first event expands everything.
    m_wasInitializedWhenPrepared =
        MainAppPreferences::sharedInstance().getBool(hasBeenInitializedBeforeKeyPrefix + identifierName).value_or(false);
    m_hasBeenInitialized = m_wasInitializedWhenPrepared;
    m_isFirstEvent = true;
    // 7 and 9: the reload first, then the first-load step.
    subscribeToModel();
    // 8. Badges and colours follow the appearance.
    if (QWidget* v = viewIfLoaded()) {
        isDarkModeObservable(v)
            .subscribe([this](bool) { reloadData(); })
            .disposed(m_disposeBag);
    }
    // A model that already has its elements: load them now.
    if (m_model && !m_model->headerElements().empty()) {
        reloadData();
        firstLoadStep();
    }
    // 10. The popover's size.
    updatePreferredContentSize();
}

void GroupingListViewController::subscribeToModel()
{
    m_modelBag = rx::DisposeBag();
    if (!m_model) return;
    m_model->didChange()
        .subscribe([this](rx::Unit) {
            reloadData();
            if (m_prepared) firstLoadStep();
        })
        .disposed(m_modelBag);
}

void GroupingListViewController::firstLoadStep()
{
    if (!m_outlineView || !m_model || !m_identifierName) return;
    const auto headers = m_model->headerElements();
    if (headers.empty()) return;
    if (m_isFirstEvent) {
        m_outlineView->setAutosaveExpandedItems(true);
        m_outlineView->setAutosaveName(autosaveNameFor(*m_identifierName));
    }
    const bool everything = !m_hasBeenInitialized;
    for (const auto& header : headers) m_outlineView->expandItem(itemForElement(header), everything);
    if (m_isFirstEvent) {
        for (const auto& header : headers)
            for (const auto& child : header.fullChildren()) m_outlineView->expandItem(itemForElement(child), everything);
        if (m_outlineView->numberOfSelectedRows() == 0) selectItems({}, false);
    }
    m_hasBeenInitialized = true;
    if (!m_wasInitializedWhenPrepared && m_isFirstEvent)
        MainAppPreferences::sharedInstance().setBool(true, hasBeenInitializedBeforeKeyPrefix + *m_identifierName);
    m_isFirstEvent = false;
}

void GroupingListViewController::loadView()
{
    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* outline = new OutlineView;
    outline->addTableColumn(QStringLiteral("Title"));
    outline->setHeaderVisible(false);
    outline->setColumnAutoresizingStyle(OutlineView::ColumnAutoresizingStyle::lastColumnOnly);
    outline->setFrameShape(QFrame::NoFrame);
    outline->setSelectionHighlightStyle(SelectionHighlightStyle::sourceList);
    outline->setAllowsMultipleSelection(true);
    outline->setEmptyText(m_contentType == GroupingListContentType::projects
                              ? L("No Projects", "Grouping List: Shown in the project list while it has no rows.")
                              : L("No Filters", "Grouping List: Shown in the filter list while it has no rows."));
    outline->setDataSource(this);
    outline->setDelegate(this);
    layout->addWidget(outline);
    m_outlineView = outline;
    setView(container);
    viewDidLoad();
}

void GroupingListViewController::viewDidLoad()
{
    if (!m_outlineView) return;
    m_outlineView->setRowHeight(groupingListRowHeight);
    m_outlineView->setDoubleAction(Selector("doubleClick:"));
    m_outlineView->setTarget(this);
    QStringList types = ProjectGroupingListViewModel::supportedDragTypes();
    for (const QString& type : FilterGroupingListViewModel::supportedDragTypes())
        if (!types.contains(type)) types << type;
    m_outlineView->registerForDraggedTypes(types);
    m_outlineView->setDraggingSourceOperationMask(DragOperations::move | DragOperations::generic, true);
    m_outlineView->setDraggingSourceOperationMask(DragOperations::none, false);
    m_menu = Menu::make();
    m_menu->setDelegate(this);
    m_outlineView->setMenu(m_menu);
}

void GroupingListViewController::viewWillAppear()
{
    visible.accept(true);
    updatePreferredContentSize();
}

void GroupingListViewController::viewDidDisappear()
{
    visible.accept(false);
}

void GroupingListViewController::viewDidLayout()
{
    if (m_outlineView) m_outlineView->sizeLastColumnToFit();
}

QAbstractScrollArea* GroupingListViewController::scrollView() const { return m_outlineView.data(); }

// MARK: - Reloading

void GroupingListViewController::reloadData()
{
    PerformanceLogger::logEvent(QStringLiteral("GroupingListViewController.reloadData"), std::nullopt, {},
                                m_identifierName ? static_cast<const void*>(this) : nullptr, true, false, false);
    if (!m_outlineView) return;
    // A reload while a title is edited in place would move the edited row:
    // it waits until the edit ends.
    if (m_renaming) {
        m_reloadPendingAfterEdit = true;
        return;
    }
    std::vector<GroupingListElement> selected;
    for (const OutlineItem& item : m_outlineView->selectedItems())
        if (auto element = elementOf(item)) selected.push_back(*element);
    m_reloading = true;
    m_outlineView->reloadData();
    m_reloading = false;
    selectItems(selected, false);
    updatePreferredContentSize();
}

int GroupingListViewController::fittingContentHeight() const
{
    if (!m_outlineView) return 0;
    const int rows = m_outlineView->numberOfRows();
    const int height = rows > 0 ? m_outlineView->rectOfRow(rows - 1).bottom() + 1 : 0;
    // The scroll view's frame above and below the rows.
    return height + 2 * m_outlineView->frameWidth() + 8;
}

// MARK: - Data source

namespace {

// The element an item carries, without copying it (the item keeps it).
const GroupingListElement* elementIn(const OutlineItem& item)
{
    return item.object<GroupingListElement>().get();
}

// The shown children of an element without copying them: every child, or
// those that are not archived.
template <class F>
void forEachShownChild(const std::vector<GroupingListElement>& all, bool includingArchived, F&& body)
{
    int index = 0;
    for (const auto& child : all) {
        if (!includingArchived && child.isArchived) continue;
        if (!body(child, index++)) return;
    }
}

}  // namespace

int GroupingListViewController::numberOfChildrenOfItem(OutlineView&, const OutlineItem& item)
{
    if (!m_model) return 0;
    if (item.isNull()) return int(m_model->headerElements().size());
    const GroupingListElement* element = elementIn(item);
    if (!element) return 0;
    // (The item's key is the element's.)
    const GroupingListElement* current = m_model->findElement(item.key());
    const auto& all = (current ? *current : *element).fullChildren();
    if (m_model->displaysArchivedElements()) return int(all.size());
    return int(std::count_if(all.begin(), all.end(), [](const GroupingListElement& e) { return !e.isArchived; }));
}

OutlineItem GroupingListViewController::childOfItem(OutlineView&, int index, const OutlineItem& item)
{
    if (!m_model || index < 0) return {};
    if (item.isNull()) {
        const auto& headers = m_model->headerElements();
        return index < int(headers.size()) ? itemForElement(headers[size_t(index)]) : OutlineItem();
    }
    const GroupingListElement* element = elementIn(item);
    if (!element) return {};
    const GroupingListElement* current = m_model->findElement(item.key());
    OutlineItem found;
    forEachShownChild((current ? *current : *element).fullChildren(), m_model->displaysArchivedElements(),
                      [&](const GroupingListElement& child, int i) {
                          if (i != index) return true;
                          found = itemForElement(child);
                          return false;
                      });
    return found;
}

bool GroupingListViewController::isItemExpandable(OutlineView& view, const OutlineItem& item)
{
    if (item.isNull()) return true;
    return numberOfChildrenOfItem(view, item) > 0;
}

QVariant GroupingListViewController::objectValue(OutlineView&, const TableColumn*, const OutlineItem& item)
{
    if (auto element = elementOf(item)) return element->title;
    return {};
}

QVariant GroupingListViewController::persistentObjectForItem(OutlineView&, const OutlineItem& item)
{
    auto element = elementOf(item);
    if (!m_model || !element) return {};
    return m_model->persistentObject(*element);
}

OutlineItem GroupingListViewController::itemForPersistentObject(OutlineView&, const QVariant& object)
{
    if (!m_model) return {};
    if (auto element = m_model->item(object)) return itemForElement(*element);
    return {};
}

// MARK: - Rows

OutlineCell GroupingListViewController::cellForTableColumn(OutlineView& view, const TableColumn*, const OutlineItem& item)
{
    OutlineCell cell;
    const GroupingListElement* element = elementIn(item);
    if (!element) return cell;
    GroupingCell::configure(cell, *element, view.palette());
    return cell;
}

QWidget* GroupingListViewController::viewForTableColumn(OutlineView&, const TableColumn*, const OutlineItem& item)
{
    const auto element = elementOf(item);
    if (!element || !element->isGroupHeader()) return nullptr;
    auto* row = new PlusOutlineViewRowView;
    configurePlusButton(row, *element);
    return row;
}

void GroupingListViewController::configurePlusButton(QWidget* rowView, const GroupingListElement& element)
{
    auto* row = qobject_cast<PlusOutlineViewRowView*>(rowView);
    if (!row) return;
    QPointer<GroupingListViewController> guarded(this);
    if (element.representedGroup == RepresentedGroup::projectGroupHeader) {
        if (m_model && m_model->permissionAvailable(TeamPermission::editProjects, element)) {
            const auto membership = element.membership;
            row->setPlusButtonShown(true);
            row->setPlusButtonAction([guarded, membership]() {
                QVariantMap attributes{{QStringLiteral("eventSource"), QStringLiteral("sidebar")},
                                       {QStringLiteral("team"), membership ? QStringLiteral("team") : QStringLiteral("personal")}};
                AnalyticsWrapper::logEvent(QStringLiteral("GroupingListViewController.addProject"), attributes,
                                           AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::none);
                if (!guarded) return;
                Place place;
                place.given = true;
                if (membership) place.membershipID = membership->id;
                guarded->addProject(place);
            });
        } else {
            row->setPlusButtonShown(false);
            row->setPlusButtonAction(nullptr);
        }
    } else if (element.representedGroup == RepresentedGroup::filterGroupHeader) {
        row->setPlusButtonShown(true);
        row->setPlusButtonAction([guarded]() {
            if (guarded) guarded->addFilter(nullptr);
        });
    }
}

int GroupingListViewController::heightOfRowByItem(OutlineView&, const OutlineItem& item)
{
    const GroupingListElement* element = elementIn(item);
    return element && element->isGroupHeader() ? groupingListRowHeight + 2 : groupingListRowHeight;
}

std::optional<QString> GroupingListViewController::badgeForItem(OutlineView&, const OutlineItem& item)
{
    const GroupingListElement* element = elementIn(item);
    if (!element || element->isGroupHeader()) return std::nullopt;
    return badgeValue(*element, item);
}

bool GroupingListViewController::isGroupItem(OutlineView&, const OutlineItem& item)
{
    const GroupingListElement* element = elementIn(item);
    return element && element->isGroupHeader();
}

bool GroupingListViewController::shouldShowOutlineCellForItem(OutlineView& view, const OutlineItem& item)
{
    return !isGroupItem(view, item);
}

bool GroupingListViewController::shouldCollapseItem(OutlineView& view, const OutlineItem& item)
{
    return !isGroupItem(view, item);
}

bool GroupingListViewController::shouldSelectItem(OutlineView& view, const OutlineItem& item)
{
    return !isGroupItem(view, item);
}

// MARK: - Badges

std::optional<QString> GroupingListViewController::badgeValue(const GroupingListElement& element) const
{
    return badgeValue(element, OutlineItem(element.key()));
}

std::optional<QString> GroupingListViewController::badgeValue(const GroupingListElement& element,
                                                              const OutlineItem& item) const
{
    if (!m_model) return std::nullopt;
    if (!m_alwaysIncludeSubprojectDurationsInBadges)
        m_alwaysIncludeSubprojectDurationsInBadges =
            MainAppPreferences::sharedInstance().getBool(alwaysIncludeSubprojectDurationsInBadgesKey).value_or(false);
    const bool expanded = m_outlineView && m_outlineView->isItemExpanded(item);
    return m_model->badgeValue(element, *m_alwaysIncludeSubprojectDurationsInBadges || !expanded, item.key());
}

QSize GroupingListViewController::badgeSize(int row) const
{
    if (!m_outlineView || row < 0) return QSize(0, 0);
    const auto element = elementOf(m_outlineView->itemAtRow(row));
    if (!element) return QSize(0, 0);
    if (element->isGroupHeader()) return QSize(16, 16);
    return m_outlineView->badgeSize(row);
}

void GroupingListViewController::refreshBadgeForItem(const std::optional<GroupingListElement>& item)
{
    if (!m_outlineView || !item) return;
    const OutlineItem outlineItem = itemForElement(*item);
    if (m_outlineView->rowForItem(outlineItem) < 0) return;
    m_outlineView->refreshBadgeForItem(outlineItem);
    if (item->isGroupHeader()) {
        const int row = m_outlineView->rowForItem(outlineItem);
        if (QWidget* rowView = m_outlineView->viewAtColumn(0, row, false)) configurePlusButton(rowView, *item);
    }
}

// MARK: - Selection

RowIndexes GroupingListViewController::selectionIndexesForProposedSelection(OutlineView& view, const RowIndexes& proposed)
{
    std::vector<GroupingListElement> items;
    for (int row : proposed)
        if (auto element = elementOf(view.itemAtRow(row))) items.push_back(*element);
    const bool option = (NSApplication::currentModifierFlags() & EventModifierFlags::option) != 0;
    return rowIndexes(items, option);
}

RowIndexes GroupingListViewController::rowIndexes(const std::vector<GroupingListElement>& items,
                                                  bool alsoIncludingChildren) const
{
    RowIndexes rows;
    if (!m_outlineView || !m_model) return rows;
    const int count = m_outlineView->numberOfRows();
    // Rows by key (a hash lookup each), each once.
    for (const auto& element : m_model->selectedItems(items, alsoIncludingChildren)) {
        const int row = m_outlineView->rowForItem(OutlineItem(element.key()));
        if (row >= 0 && row < count) rows << row;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void GroupingListViewController::selectionDidChange(OutlineView& view)
{
    reportSelectionToModel();
    if (!m_reloading && view.numberOfSelectedRows() == 0) selectItems({}, false);
}

void GroupingListViewController::reportSelectionToModel()
{
    if (m_reloading || !m_outlineView || !m_model) return;
    std::vector<GroupingListElement> reported;
    for (int row : m_outlineView->selectedRowIndexes()) {
        const OutlineItem item = m_outlineView->itemAtRow(row);
        const auto element = elementOf(item);
        if (!element) continue;
        const auto current = m_model->element(element->key()).value_or(*element);
        if (m_outlineView->isItemExpanded(item)) {
            reported.push_back(current);
        } else {
            for (auto& e : current.displayableChildrenSubtree(m_model->displaysArchivedElements())) reported.push_back(std::move(e));
        }
    }
    m_model->selectionDidChange(reported);
}

void GroupingListViewController::itemDidExpand(OutlineView&, const OutlineItem& item)
{
    refreshBadgeForItem(elementOf(item));
    reportSelectionToModel();
}

void GroupingListViewController::itemDidCollapse(OutlineView&, const OutlineItem& item)
{
    refreshBadgeForItem(elementOf(item));
    reportSelectionToModel();
}

std::vector<GroupingListElement> GroupingListViewController::clickedOrSelectedItems() const
{
    std::vector<GroupingListElement> result;
    if (!m_outlineView) return result;
    const int clicked = m_outlineView->clickedRow();
    QList<int> rows;
    if (clicked != -1 && !m_outlineView->isRowSelected(clicked)) rows << clicked;
    else rows = m_outlineView->selectedRowIndexes();
    for (int row : rows)
        if (auto element = elementOf(m_outlineView->itemAtRow(row))) result.push_back(*element);
    return result;
}

std::optional<GroupingListElement> GroupingListViewController::clickedElement() const
{
    if (!m_outlineView || m_outlineView->clickedRow() < 0) return std::nullopt;
    return elementOf(m_outlineView->itemAtRow(m_outlineView->clickedRow()));
}

void GroupingListViewController::expandAncestors(const GroupingListElement& element)
{
    if (!m_outlineView || !m_model) return;
    // Nearest parent first, then upwards.
    std::optional<GroupingListElement> parent = m_model->parent(element);
    std::vector<GroupingListElement> chain;
    for (int steps = 0; parent && steps < 1000; ++steps) {
        chain.push_back(*parent);
        parent = m_model->parent(*parent);
    }
    // Expanding the outermost first gives every inner one a row.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) m_outlineView->expandItem(itemForElement(*it));
}

void GroupingListViewController::selectItems(const std::vector<GroupingListElement>& elements, bool expandingParents)
{
    if (!m_outlineView) return;
    if (expandingParents)
        for (const auto& element : elements) expandAncestors(element);
    const RowIndexes rows = rowIndexes(elements, false);
    RowIndexes current = m_outlineView->selectedRowIndexes();
    std::sort(current.begin(), current.end());
    if (rows == current) return;
    m_outlineView->selectRowIndexes(rows, false);
}

// MARK: - Revealing and editing

void GroupingListViewController::revealAndEdit(const GroupingListElement& element, bool forCreating)
{
    if (!m_outlineView) return;
    expandAncestors(element);
    const int row = m_outlineView->rowForItem(itemForElement(element));
    if (row < 0) return;
    m_outlineView->scrollRowToVisible(row);
    const QRect rect = m_outlineView->rectOfRow(row);
    if (element.kind == GroupingListElement::Kind::filter) {
        if (auto filter = element.filter())
            groupingEditorPopover = GroupingEditorController::edit(*filter, m_db, rect, m_outlineView->viewport());
    } else if (element.kind == GroupingListElement::Kind::project) {
        if (auto project = element.project())
            groupingEditorPopover =
                GroupingEditorController::edit(*project, forCreating, m_db, rect, m_outlineView->viewport());
    }
}
