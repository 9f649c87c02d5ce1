#include "main-window/SidebarViewController.h"

#include "appkit/Layout.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Localization.h"
#include "foundation/ProcessInfo.h"
#include "main-window/GroupingListViewController.h"
#include "main-window/MainWindowLayout.h"
#include "shell/ViewHelpers.h"

#include <QAbstractScrollArea>
#include <QDataStream>
#include <QHBoxLayout>
#include <QIODevice>
#include <QLabel>

#include <algorithm>

namespace {

constexpr int tableRowHeight = 28;  // medium rows
const Selector hideItemAction("hideItem:");

// A right sidebar: the scrolling container with its flipped container view
// made in code.
class RightSidebarContainerController final : public VerticallyScrollingSidebarContainerController {
public:
    void loadView() override
    {
        auto* root = new QWidget;
        auto* flipped = new FlippedView(root);
        setFlippedContainerView(flipped);
        setView(root);
    }
    void viewDidLoad() override
    {
        VerticallyScrollingSidebarContainerController::viewDidLoad();
        if (QWidget* flipped = flippedContainerView()) pinEdges(flipped, view(), EdgeMask::top);
    }
};

// Shows a cell's icon and title in the selection's colours while its row is
// selected: the row's highlight is drawn under the cell.
void setCellHighlighted(QWidget* cell, const SidebarItem& item, bool highlighted)
{
    if (!cell) return;
    if (auto* title = cell->findChild<QLabel*>(QStringLiteral("SidebarCellTitle")))
        title->setForegroundRole(highlighted ? QPalette::HighlightedText : QPalette::NoRole);
    if (auto* icon = cell->findChild<QLabel*>(QStringLiteral("SidebarCellImage"))) {
        const QIcon image = item.tabBarIcon();
        // Full-colour drawings too take the selection's text colour.
        if (!image.isNull())
            icon->setPixmap(highlighted ? SystemSymbols::tinted(image, icon->palette().color(QPalette::HighlightedText))
                                              .pixmap(16, 16)
                                        : image.pixmap(16, 16));
    }
}

}  // namespace

// ---- SidebarContentController ----

SidebarContentController::SidebarContentController()
{
    auto* table = new OutlineView;
    table->setSelectionHighlightStyle(SelectionHighlightStyle::sourceList);
    table->setRowHeight(tableRowHeight);
    table->setRefusesFirstResponder(true);
    table->addTableColumn(QStringLiteral("Description"));
    // The column follows the sidebar's width, so the selection's rounded
    // highlight ends inside the sidebar.
    table->setColumnAutoresizingStyle(OutlineView::ColumnAutoresizingStyle::lastColumnOnly);
    table->setHeaderVisible(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setAllowsMultipleSelection(false);
    // The table is as tall as its rows; the project list below it scrolls.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFixedHeight(0);  // no rows yet
    m_tableView = table;
    registerAction(hideItemAction, [this](QObject* sender) { hideItem(sender); });
}

SidebarContentController::~SidebarContentController()
{
    if (m_tableView && !m_tableView->parent()) delete m_tableView.data();
}

void SidebarContentController::setDelegate(SidebarContentControllerDelegate* delegate)
{
    m_delegate = delegate ? delegate->weakSidebarContentDelegate() : WeakRef<SidebarContentControllerDelegate>();
}

void SidebarContentController::loadView()
{
    auto* forwarding = new ScrollEventForwardingView;
    auto* outer = new QVBoxLayout(forwarding);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* stack = new QWidget;
    stack->setObjectName(QStringLiteral("SidebarStack"));
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Holds the table at the top while there is no extra controller.
    column->addStretch(0);
    outer->addWidget(stack);
    m_scrollEventForwardingView = forwarding;
    m_stackView = stack;
    setView(forwarding);
}

void SidebarContentController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    if (m_stackView) static_cast<QVBoxLayout*>(m_stackView->layout())->insertWidget(0, m_tableView);
    m_menu = Menu::make();
    m_menu->setDelegate(this);
    m_tableView->setMenu(m_menu);
}

void SidebarContentController::setItems(std::vector<std::shared_ptr<SidebarItem>> items)
{
    m_items = std::move(items);
    loadViewIfNeeded();  // the table's data source is set when the view loads
    m_tableView->reloadData();
    m_tableView->sizeLastColumnToFit();
    // Fit the table to its rows: the project list takes the rest.
    const int rows = m_tableView->numberOfRows();
    const int rowsHeight = rows > 0 ? m_tableView->rectOfRow(rows - 1).bottom() + 1 : 0;
    m_tableView->setFixedHeight(rows > 0 ? std::max(rowsHeight, rows * tableRowHeight) + 2 * m_tableView->frameWidth() + 4
                                         : 0);
    m_tableView->selectRowIndexes({0}, false);
}

void SidebarContentController::setExtraViewController(std::shared_ptr<ViewController> controller)
{
    if (controller == m_extra) return;
    if (m_extra) {
        if (QWidget* old = m_extra->viewIfLoaded()) {
            if (m_stackView) m_stackView->layout()->removeWidget(old);
            old->hide();
            old->setParent(nullptr);
        }
        m_extra->removeFromParentViewController();
    }
    m_extra = std::move(controller);
    if (m_extra) {
        loadViewIfNeeded();
        // The extra controller takes the height the table leaves.
        if (m_stackView) static_cast<QVBoxLayout*>(m_stackView->layout())->insertWidget(1, m_extra->view(), 1);
        m_extra->view()->show();
        addChildViewController(m_extra);
    }
    if (m_scrollEventForwardingView) {
        auto* list = dynamic_cast<GroupingListViewController*>(m_extra.get());
        m_scrollEventForwardingView->setScrollEventTarget(list ? list->scrollView() : nullptr);
    }
}

std::shared_ptr<SidebarItem> SidebarContentController::clickedItem() const
{
    const int row = m_tableView ? m_tableView->clickedRow() : -1;
    if (row < 0 || row >= int(m_items.size())) return nullptr;
    return m_items[size_t(row)];
}

void SidebarContentController::hideItem(QObject*)
{
    const auto item = clickedItem();
    if (!item || !item->canBeHidden()) return;
    if (auto* d = m_delegate.get()) d->requestedToHideItem(item);
}

int SidebarContentController::numberOfRowsInTableView(OutlineView&) { return int(m_items.size()); }

OutlineItem SidebarContentController::itemForRow(OutlineView&, int row)
{
    if (row < 0 || row >= int(m_items.size())) return {};
    // Keyed by the item's identity: a row keeps its key while it shows the
    // same item.
    const auto& item = m_items[size_t(row)];
    return OutlineItem(QStringLiteral("sidebar:%1").arg(quintptr(item.get()), 0, 16));
}

int SidebarContentController::rowOfItem(const OutlineItem& item) const
{
    for (int row = 0; row < int(m_items.size()); ++row)
        if (item.key() == QStringLiteral("sidebar:%1").arg(quintptr(m_items[size_t(row)].get()), 0, 16)) return row;
    return -1;
}

QWidget* SidebarContentController::viewForTableColumn(OutlineView&, const TableColumn*, const OutlineItem& item)
{
    const int row = rowOfItem(item);
    if (row < 0) return nullptr;
    QWidget* cell = makeCell(*m_items[size_t(row)]);
    if (m_tableView && m_tableView->selectedRowIndexes().contains(row))
        setCellHighlighted(cell, *m_items[size_t(row)], true);
    return cell;
}

QWidget* SidebarContentController::makeCell(const SidebarItem& item)
{
    auto* cell = new QWidget;
    cell->setObjectName(QStringLiteral("SidebarCell"));
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(int(cellSpacing));
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("SidebarCellImage"));
    icon->setFixedWidth(iconWidth);
    icon->setAlignment(Qt::AlignCenter);
    const QIcon image = item.tabBarIcon();
    if (!image.isNull()) icon->setPixmap(image.pixmap(16, 16));
    auto* title = new QLabel;
    title->setObjectName(QStringLiteral("SidebarCellTitle"));
    const QString text = item.title();
    title->setText(text);
    title->setToolTip(text);
    title->setTextFormat(Qt::PlainText);
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(title, 1, Qt::AlignVCenter);
    // Cells never take the focus: the table refuses first responder.
    cell->setFocusPolicy(Qt::NoFocus);
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
    return cell;
}

RowIndexes SidebarContentController::selectionIndexesForProposedSelection(OutlineView&, const RowIndexes& proposed)
{
    if (m_items.empty()) return {};
    if (!proposed.isEmpty()) return {*std::min_element(proposed.begin(), proposed.end())};
    return proposed;
}

void SidebarContentController::selectionDidChange(OutlineView& view)
{
    for (int each = 0; each < int(m_items.size()); ++each)
        setCellHighlighted(view.viewAtColumn(0, each, false), *m_items[size_t(each)],
                           view.selectedRowIndexes().contains(each));
    const int row = view.selectedRowIndexes().isEmpty() ? -1 : view.selectedRowIndexes().first();
    if (row < 0 || row >= int(m_items.size())) return;
    if (auto* d = m_delegate.get()) d->sidebarItemSelected(m_items[size_t(row)]);
}

void SidebarContentController::menuNeedsUpdate(Menu& menu)
{
    menu.removeAllItems();
    if (m_tableView->clickedRow() == -1) return;
    auto item = MenuItem::make(
        L("Hide", "Sidebar: Context menu item for removing (i.e. no longer showing) an element from the sidebar."),
        hideItemAction, QString());
    if (ProcessInfo::isOperatingSystemAtLeastVersion(SidebarViewController::inspectorItemMajorVersion))
        item->setImage(SystemSymbols::image(QStringLiteral("eye.slash")));
    menu.addItem(item);
}

bool SidebarContentController::validateMenuItem(MenuItem& item)
{
    if (item.action() != hideItemAction) return true;
    const auto clicked = clickedItem();
    return clicked && clicked->canBeHidden();
}

// ---- DragTriggeredButton ----

DragTriggeredButton::DragTriggeredButton(QWidget* parent) : Button(parent) {}

void DragTriggeredButton::registerForDraggedTypes(const QStringList& types)
{
    Button::registerForDraggedTypes(types, this);
}

DragOperation DragTriggeredButton::draggingEntered(const DraggingInfo&)
{
    performClick();
    return DragOperations::none;
}

// ---- SidebarViewController ----

SidebarViewController::SidebarViewController(std::shared_ptr<SidebarContentController> sidebar,
                                             std::shared_ptr<ViewController> content,
                                             std::shared_ptr<ViewController> rightSidebarDefault,
                                             std::shared_ptr<ViewController> rightSidebarInspector)
    : sidebarItem(SplitViewItem::sidebarWithViewController(std::move(sidebar)))
    , mainItem(SplitViewItem::splitViewItemWithViewController(std::move(content)))
    , rightSidebarDefaultItem(SplitViewItem::splitViewItemWithViewController(
          rightSidebarDefault ? std::move(rightSidebarDefault) : std::make_shared<RightSidebarContainerController>()))
    , rightSidebarInspectorItem(SplitViewItem::inspectorWithViewController(
          rightSidebarInspector ? std::move(rightSidebarInspector) : std::make_shared<RightSidebarContainerController>()))
{
    addSplitViewItem(sidebarItem);
    addSplitViewItem(mainItem);
    addSplitViewItem(rightSidebarDefaultItem);
    addSplitViewItem(rightSidebarInspectorItem);
    configureItems();
}

SidebarViewController::~SidebarViewController() = default;

void SidebarViewController::configureItems()
{
    if (auto* content = sidebarContentController()) content->setDelegate(this);
    sidebarItem->setMinimumThickness(sidebarMinimumThickness);
    sidebarItem->setCanCollapse(false);
    // The sidebar keeps its width when the window grows; the main area takes
    // the rest.
    sidebarItem->setHoldingPriority(260);
    mainItem->setMinimumThickness(mainMinimumThickness);
    mainItem->setCanCollapse(false);
    m_usesInspectorItem = ProcessInfo::isOperatingSystemAtLeastVersion(inspectorItemMajorVersion);
    (m_usesInspectorItem ? rightSidebarDefaultItem : rightSidebarInspectorItem)->setCollapsed(true);
    const auto used = usedRightItem();
    used->setCanCollapse(false);
    // Nothing to inspect yet.
    used->setCollapsed(true);
}

std::shared_ptr<SplitViewItem> SidebarViewController::usedRightItem() const
{
    return m_usesInspectorItem ? rightSidebarInspectorItem : rightSidebarDefaultItem;
}

void SidebarViewController::setDelegate(SidebarViewControllerDelegate* delegate)
{
    m_delegate = delegate ? delegate->weakSidebarDelegate() : WeakRef<SidebarViewControllerDelegate>();
}

SidebarContentController* SidebarViewController::sidebarContentController() const
{
    return sidebarItem ? dynamic_cast<SidebarContentController*>(sidebarItem->viewController().get()) : nullptr;
}

std::shared_ptr<ViewController> SidebarViewController::rightSidebarViewController() const
{
    const auto used = usedRightItem();
    auto* container = used ? dynamic_cast<VerticallyScrollingSidebarContainerController*>(used->viewController().get())
                           : nullptr;
    if (!container || !container->viewController()) return nullptr;
    for (const auto& child : container->childViewControllers())
        if (child.get() == container->viewController()) return child;
    return nullptr;
}

void SidebarViewController::setRightSidebarViewController(std::shared_ptr<ViewController> controller)
{
    const auto used = usedRightItem();
    if (!used) return;
    if (auto* container = dynamic_cast<VerticallyScrollingSidebarContainerController*>(used->viewController().get())) {
        container->loadViewIfNeeded();
        // The container leaves the same controller alone and embeds a new
        // one below its flipped container view.
        container->setViewController(controller);
    }
    used->setCollapsed(controller == nullptr);
}

void SidebarViewController::restoreSplitViewState(const QByteArray& state)
{
    std::vector<bool> collapsed;
    for (const auto& item : splitViewItems()) collapsed.push_back(item->isCollapsed());
    SplitViewController::restoreSplitViewState(state);
    const auto& items = splitViewItems();
    for (size_t i = 0; i < items.size() && i < collapsed.size(); ++i) items[i]->setCollapsed(collapsed[i]);
}

void SidebarViewController::sidebarItemSelected(const std::shared_ptr<SidebarItem>& item)
{
    if (auto* d = m_delegate.get()) d->sidebarItemSelected(item);
}

void SidebarViewController::requestedToHideItem(const std::shared_ptr<SidebarItem>& item)
{
    if (auto* d = m_delegate.get()) d->requestedToHideItem(item, *this);
}
