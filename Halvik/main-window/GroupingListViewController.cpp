#include "main-window/GroupingListViewController.h"

#include "appkit/Storyboard.h"
#include "foundation/Localization.h"

#include <QAbstractScrollArea>
#include <QVBoxLayout>

#include <algorithm>

GroupingListViewController::GroupingListViewController(std::shared_ptr<CombinedGroupingListViewModel> model)
    : m_model(std::move(model))
{
    registerAction("addProject:", [this](QObject* sender) { addProject(sender); });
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
    m_db = std::move(db);
    m_contentType = contentType;
    m_reapplyRulesBehavior = std::move(reapplyRulesBehavior);
    m_identifierName = identifierName;
    m_inPopover = inPopover;
    m_prepared = true;
    hasFinishedLoadingActivities.bind(hasFinishedLoadingActivitiesRelay).disposed(m_disposeBag);
    setModel(std::move(model));
}

void GroupingListViewController::subscribeToModel()
{
    m_modelBag = rx::DisposeBag();
    if (!m_model) return;
    m_model->didChange()
        .subscribe(rx::weakly(this, [](GroupingListViewController& self, rx::Unit) { self.reloadData(); }))
        .disposed(m_modelBag);
}

void GroupingListViewController::reloadData()
{
    if (!m_outlineView) return;
    const auto selected = m_model ? m_model->currentSelectedElements() : std::vector<GroupingListElement>{};
    m_outlineView->reloadData();
    // Reloading empties the selection silently: select the same elements
    // again.
    selectItems(selected, false);
}

QAbstractScrollArea* GroupingListViewController::scrollView() const { return m_outlineView.data(); }

void GroupingListViewController::selectionDidChange(OutlineView& view)
{
    if (!m_model) return;
    std::vector<GroupingListElement> elements;
    for (const OutlineItem& item : view.selectedItems())
        if (auto element = item.object<GroupingListElement>()) elements.push_back(*element);
    m_model->selectionDidChange(elements);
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
    const bool projects = !m_model || m_model->contentType() == GroupingListContentType::projects;
    outline->setEmptyText(projects ? L("No Projects", "Grouping List: Shown in the project list while it has no rows.")
                                   : L("No Filters", "Grouping List: Shown in the filter list while it has no rows."));
    outline->setDataSource(this);
    outline->setDelegate(this);
    layout->addWidget(outline);
    m_outlineView = outline;
    setView(container);
}

OutlineItem GroupingListViewController::itemForElement(const GroupingListElement& element)
{
    return OutlineItem::make(element.key(), std::make_shared<GroupingListElement>(element));
}

int GroupingListViewController::numberOfChildrenOfItem(OutlineView&, const OutlineItem& item)
{
    if (!item.isNull() || !m_model) return 0;
    return int(m_model->elements().size());
}

OutlineItem GroupingListViewController::childOfItem(OutlineView&, int index, const OutlineItem& item)
{
    if (!item.isNull() || !m_model || index < 0 || index >= int(m_model->elements().size())) return {};
    return itemForElement(m_model->elements()[size_t(index)]);
}

bool GroupingListViewController::isItemExpandable(OutlineView&, const OutlineItem&)
{
    return false;
}

QVariant GroupingListViewController::objectValue(OutlineView&, const TableColumn*, const OutlineItem& item)
{
    if (auto element = item.object<GroupingListElement>()) return element->title;
    return {};
}

std::vector<GroupingListElement> GroupingListViewController::clickedOrSelectedItems() const
{
    std::vector<GroupingListElement> result;
    if (!m_outlineView) return result;
    const int clicked = m_outlineView->clickedRow();
    QList<int> rows;
    if (clicked != -1 && !m_outlineView->isRowSelected(clicked)) rows << clicked;
    else
        for (int row = 0; row < m_outlineView->numberOfRows(); ++row)
            if (m_outlineView->isRowSelected(row)) rows << row;
    for (int row : rows)
        if (auto element = m_outlineView->itemAtRow(row).object<GroupingListElement>()) result.push_back(*element);
    return result;
}

void GroupingListViewController::selectItems(const std::vector<GroupingListElement>& elements, bool expandingParents)
{
    if (!m_outlineView) return;
    if (expandingParents) {
        for (const auto& element : elements) {
            // Nearest parent first, then upwards.
            OutlineItem parent = m_outlineView->parentForItem(itemForElement(element));
            while (!parent.isNull()) {
                m_outlineView->expandItem(parent);
                parent = m_outlineView->parentForItem(parent);
            }
        }
    }
    RowIndexes rows;
    for (const auto& element : elements) {
        const int row = m_outlineView->rowForItem(itemForElement(element));
        if (row >= 0 && !rows.contains(row)) rows << row;
    }
    std::sort(rows.begin(), rows.end());
    RowIndexes current = m_outlineView->selectedRowIndexes();
    std::sort(current.begin(), current.end());
    if (rows == current) return;
    m_outlineView->selectRowIndexes(rows, false);
}

void GroupingListViewController::addProject(QObject*)
{
    // Creating projects comes with the project list's commands.
}
