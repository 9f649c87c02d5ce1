#include "preferences/IntegrationsPreferencesChildren.h"

#include "HalvikUI/Appearance.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/IntegrationViews.h"
#include "HalvikUI/SolidBackgroundView.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"
#include "appkit/Application.h"
#include "appkit/Layout.h"
#include "appkit/Menu.h"
#include "foundation/Localization.h"
#include "shell/ViewHelpers.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

using namespace IntegrationsPreferencesActions;

namespace {

QString rowKey(Identifier<Integration> id)
{
    return QString::number(id.rawValue);
}

// An icon beside a column of texts, laid into `host`.
struct IconBesideTexts {
    QLabel* icon;
    QVBoxLayout* texts;
};

IconBesideTexts layIconBesideTexts(QWidget* host, const QMargins& margins, int spacing, int iconSize, Qt::Alignment iconAlignment,
                                   int textSpacing)
{
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    auto* icon = new QLabel;
    icon->setFixedSize(iconSize, iconSize);
    layout->addWidget(icon, 0, iconAlignment);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(textSpacing);
    layout->addLayout(texts, 1);
    return {icon, texts};
}

void setLabelColor(QLabel* label, const QColor& color)
{
    // Both roles: inside a table's viewport a label draws with the Text role.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

}  // namespace

// MARK: - Cell

IntegrationsCellView::IntegrationsCellView(QWidget* parent) : QWidget(parent)
{
    const auto [image, texts] = layIconBesideTexts(this, QMargins(6, 4, 8, 4), 8, 28, Qt::AlignVCenter, 1);
    auto* name = new QLabel;
    name->setFont(Appearance::fonts::preferencesText());
    auto* subtitle = new QLabel;
    QFont small = Appearance::fonts::preferencesText();
    small.setPointSizeF(small.pointSizeF() - 2);
    subtitle->setFont(small);
    texts->addWidget(name);
    texts->addWidget(subtitle);
    auto* warning = new QLabel;
    warning->setToolTip(L("This integration needs your attention.", "Preferences: Integrations: Tool tip of a row's warning mark."));
    static_cast<QHBoxLayout*>(this->layout())->addWidget(warning, 0, Qt::AlignVCenter);
    for (QLabel* label : {name, subtitle}) {
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(10);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    imageView = image;
    textField = name;
    subtitleLabel = subtitle;
    warningLabel = warning;
    // Clicks belong to the table.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSelected(false);
}

void IntegrationsCellView::configure(const IntegrationsViewModel& viewModel)
{
    textField->setText(viewModel.name);
    subtitleLabel->setText(viewModel.label);
    // Expansion tool tips: the whole texts show over a cut-off row.
    setToolTip(viewModel.name + QLatin1Char('\n') + viewModel.label);
    imageView->setPixmap(viewModel.icon.pixmap(imageView->size()));
    const bool warns = viewModel.status.showsWarning();
    warningLabel->setVisible(warns);
    warningLabel->setText(warns ? integrationWarningMark : QString());
}

void IntegrationsCellView::setSelected(bool selected)
{
    const QPalette base = QApplication::palette(this);
    QColor name = base.color(selected ? QPalette::HighlightedText : QPalette::WindowText);
    // The status line: the name's colour, part of the way to the row's
    // background.
    const QColor background = base.color(selected ? QPalette::Highlight : QPalette::Base);
    const double weight = selected ? 0.8 : 0.55;
    const QColor subtitle = QColor::fromRgbF(name.redF() * weight + background.redF() * (1 - weight),
                                             name.greenF() * weight + background.greenF() * (1 - weight),
                                             name.blueF() * weight + background.blueF() * (1 - weight));
    setLabelColor(textField, name);
    setLabelColor(subtitleLabel, subtitle);
    setLabelColor(warningLabel, name);
}

// MARK: - List

IntegrationsPreferencesListViewController::IntegrationsPreferencesListViewController()
{
    registerAction(removeIntegrationAction, [this](QObject*) { this->removeIntegration(); });
}

IntegrationsPreferencesListViewController::~IntegrationsPreferencesListViewController()
{
    if (tableView) {
        tableView->setDataSource(nullptr);
        tableView->setDelegate(nullptr);
    }
}

void IntegrationsPreferencesListViewController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* table = new OutlineView;
    table->addTableColumn(QStringLiteral("integration"));
    table->setHeaderVisible(false);
    table->setColumnAutoresizingStyle(OutlineView::ColumnAutoresizingStyle::lastColumnOnly);
    table->setRowHeight(rowHeight);
    table->setAllowsMultipleSelection(false);
    table->setAllowsEmptySelection(true);
    auto menu = std::make_shared<Menu>();
    menu->addItemWithTitle(L("Remove", "Preferences: Integrations: Context menu item that removes an integration."),
                           removeIntegrationAction);
    table->setMenu(menu);
    layout->addWidget(table);
    tableView = table;
    table->setDataSource(this);
    table->setDelegate(this);
    setView(view);
    table->reloadData();
}

std::optional<int> IntegrationsPreferencesListViewController::rowOf(const OutlineItem& item) const
{
    for (size_t i = 0; i < m_viewModel.size(); ++i)
        if (item && item.key() == rowKey(m_viewModel[i].identifier)) return int(i);
    return std::nullopt;
}

void IntegrationsPreferencesListViewController::updateViewModel(std::vector<IntegrationsViewModel> viewModel)
{
    std::optional<Identifier<Integration>> remembered;
    if (tableView) {
        const int selected = tableView->selectedRow();
        if (selected >= 0 && selected < int(m_viewModel.size())) remembered = m_viewModel[size_t(selected)].identifier;
    }
    m_viewModel = std::move(viewModel);
    if (tableView) tableView->reloadData();
    if (!remembered || !tableView) return;
    for (size_t i = 0; i < m_viewModel.size(); ++i) {
        if (m_viewModel[i].identifier != *remembered) continue;
        tableView->selectRowIndexes({int(i)}, false);
        return;
    }
}

void IntegrationsPreferencesListViewController::selectRow(Identifier<Integration> identifier)
{
    if (!tableView) return;
    for (size_t i = 0; i < m_viewModel.size(); ++i) {
        if (m_viewModel[i].identifier != identifier) continue;
        tableView->selectRowIndexes({int(i)}, false);
        return;
    }
}

void IntegrationsPreferencesListViewController::removeIntegration()
{
    if (!tableView) return;
    // A context-menu click names its row; a clicked row outside the list
    // does not fall back to the selection.
    const int clicked = tableView->clickedRow();
    const int row = clicked >= 0 ? clicked : tableView->selectedRow();
    if (row < 0 || row >= int(m_viewModel.size())) return;
    if (auto handler = deletionEventHandler) handler(m_viewModel[size_t(row)].identifier);
}

std::optional<Identifier<Integration>> IntegrationsPreferencesListViewController::selectedIntegrationIdentifier() const
{
    if (!tableView) return std::nullopt;
    const int selected = tableView->selectedRow();
    if (selected < 0 || selected >= int(m_viewModel.size())) return std::nullopt;
    return m_viewModel[size_t(selected)].identifier;
}

int IntegrationsPreferencesListViewController::numberOfRowsInTableView(OutlineView&)
{
    return int(m_viewModel.size());
}

OutlineItem IntegrationsPreferencesListViewController::itemForRow(OutlineView&, int row)
{
    if (row < 0 || row >= int(m_viewModel.size())) return {};
    const IntegrationsViewModel& model = m_viewModel[size_t(row)];
    return OutlineItem::make(rowKey(model.identifier), std::make_shared<IntegrationsViewModel>(model));
}

QVariant IntegrationsPreferencesListViewController::objectValue(OutlineView&, const TableColumn*, const OutlineItem& item)
{
    const auto row = rowOf(item);
    if (!row) return {};
    return m_viewModel[size_t(*row)].name;
}

QWidget* IntegrationsPreferencesListViewController::viewForTableColumn(OutlineView&, const TableColumn*, const OutlineItem& item)
{
    const auto row = rowOf(item);
    if (!row) return nullptr;
    auto* cell = new IntegrationsCellView;
    cell->setObjectName(IntegrationsCellView::identifier);
    cell->configure(m_viewModel[size_t(*row)]);
    return cell;
}

bool IntegrationsPreferencesListViewController::paintCell(OutlineView&, QPainter&, const OutlineCellGeometry&,
                                                          const TableColumn*, const OutlineItem&)
{
    return true;
}

int IntegrationsPreferencesListViewController::heightOfRowByItem(OutlineView&, const OutlineItem&)
{
    return rowHeight;
}

void IntegrationsPreferencesListViewController::selectionDidChange(OutlineView& view)
{
    for (int row = 0; row < view.numberOfRows(); ++row)
        if (auto* cell = qobject_cast<IntegrationsCellView*>(view.viewAtColumn(0, row))) cell->setSelected(view.isRowSelected(row));
    NSApplication::shared().sendActionFromWidget(selectIntegrationAction, &view, this);
}

bool IntegrationsPreferencesListViewController::validateMenuItem(MenuItem& item)
{
    if (item.action() == removeIntegrationAction) return tableView && tableView->clickedRow() >= 0;
    return true;
}

// MARK: - Actions bar

IntegrationsPreferencesActionsViewController::IntegrationsPreferencesActionsViewController() = default;

void IntegrationsPreferencesActionsViewController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);
    auto* add = new QPushButton(QStringLiteral("+"));
    add->setToolTip(L("Add Integration", "Preferences: Integrations: Tool tip of the add button."));
    auto* remove = new QPushButton(QStringLiteral("\u2212"));
    remove->setToolTip(L("Remove Integration", "Preferences: Integrations: Tool tip of the remove button."));
    for (QPushButton* button : {add, remove}) {
        button->setFixedSize(28, 24);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    connect(add, &QPushButton::clicked, this,
            [add] { NSApplication::shared().sendActionFromWidget(addIntegrationAction, add, add); });
    connect(remove, &QPushButton::clicked, this,
            [remove] { NSApplication::shared().sendActionFromWidget(removeIntegrationAction, remove, remove); });
    addButton = add;
    removeButton = remove;
    setView(view);
    updateButtons();
}

void IntegrationsPreferencesActionsViewController::setTableView(OutlineView* table)
{
    if (m_selectionConnection) disconnect(m_selectionConnection);
    tableView = table;
    if (table)
        m_selectionConnection = connect(table, &OutlineView::selectionDidChange, this, [this] { updateButtons(); });
}

void IntegrationsPreferencesActionsViewController::viewDidAppear()
{
    ViewController::viewDidAppear();
    if (addButton) addButton->setEnabled(true);
    updateButtons();
}

void IntegrationsPreferencesActionsViewController::updateButtons()
{
    if (!tableView) return;
    const bool selected = tableView->numberOfSelectedRows() >= 1;
    if (removeButton) removeButton->setEnabled(selected);
    if (addButton) addButton->setEnabled(selected);
}

// MARK: - Detail

using Contents = IntegrationsPreferencesDetailViewController::Contents;

Contents Contents::addIntegration(IntegrationBlueprints blueprints)
{
    Contents contents;
    contents.kind = Kind::addIntegration;
    contents.blueprints = std::move(blueprints);
    return contents;
}

Contents Contents::configureIntegration(Integration integration, IntegrationDescriptor descriptor,
                                        std::vector<IntegrationProject> projects, IntegrationStatus status)
{
    Contents contents;
    contents.kind = Kind::configureIntegration;
    contents.integration = std::move(integration);
    contents.descriptor = std::move(descriptor);
    contents.integrationProjects = std::move(projects);
    contents.status = status;
    return contents;
}

Contents Contents::unrecognizedIntegration(Integration integration)
{
    Contents contents;
    contents.kind = Kind::unrecognizedIntegration;
    contents.integration = std::move(integration);
    return contents;
}

bool Contents::same(const Contents& a, const Contents& b)
{
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Kind::noAvailableBlueprints:
        return true;
    case Kind::unrecognizedIntegration:
        return a.integration && b.integration && a.integration->id == b.integration->id;
    case Kind::configureIntegration: {
        if (!(a.status == b.status) || !a.integration || !b.integration || a.integration->id != b.integration->id)
            return false;
        if (a.descriptor != b.descriptor) return false;
        auto ids = [](const std::vector<IntegrationProject>& projects) {
            std::vector<Identifier<IntegrationProject>> result;
            for (const auto& project : projects) result.push_back(project.id);
            std::sort(result.begin(), result.end());
            return result;
        };
        return ids(a.integrationProjects) == ids(b.integrationProjects);
    }
    case Kind::addIntegration:
        break;
    }
    return blueprintListsEqual(a.blueprints, b.blueprints);
}

IntegrationsPreferencesDetailViewController::IntegrationsPreferencesDetailViewController() = default;

VerticallyScrollingContainerController& IntegrationsPreferencesDetailViewController::verticallyScrollingContainerController()
{
    if (!m_container) m_container = std::make_shared<VerticallyScrollingContainerController>();
    return *m_container;
}

ViewController* IntegrationsPreferencesDetailViewController::currentChild() const
{
    return m_container ? m_container->viewController() : nullptr;
}

void IntegrationsPreferencesDetailViewController::setContents(Contents contents)
{
    const Contents old = std::exchange(m_contents, std::move(contents));
    if (Contents::same(old, m_contents)) return;
    if (!isViewLoaded()) return;
    verticallyScrollingContainerController().setViewController(makeChild(m_contents));
}

void IntegrationsPreferencesDetailViewController::loadView()
{
    auto* view = new QWidget;
    detailHostingView = view;
    setView(view);
}

void IntegrationsPreferencesDetailViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    VerticallyScrollingContainerController& container = verticallyScrollingContainerController();
    if (m_container->parentViewController() != this) addChildViewController(m_container);
    if (detailHostingView) container.view()->setParent(detailHostingView);
    if (QScrollArea* scroll = container.scrollView()) {
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        if (container.flippedView()) container.flippedView()->setAutoFillBackground(false);
    }
    if (QWidget* superview = container.view()->parentWidget()) pinEdges(container.view(), superview, EdgeMask::all);
    container.setViewController(makeChild(m_contents));
}

std::shared_ptr<ViewController> IntegrationsPreferencesDetailViewController::makeChild(const Contents& contents) const
{
    const_cast<IntegrationsPreferencesDetailViewController*>(this)->m_buildCount++;
    switch (contents.kind) {
    case Contents::Kind::addIntegration:
        return std::make_shared<AddIntegrationViewController>(contents.blueprints);
    case Contents::Kind::configureIntegration:
        return std::make_shared<EditIntegrationViewController>(*contents.descriptor, contents.integrationProjects,
                                                               contents.status);
    case Contents::Kind::unrecognizedIntegration:
        return std::make_shared<UnrecognizedIntegrationViewController>(*contents.integration);
    case Contents::Kind::noAvailableBlueprints:
        break;
    }
    return std::make_shared<NoAvailableBlueprintsViewController>();
}

void NoAvailableBlueprintsViewController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(6);
    layout->addStretch(1);
    auto* title = new QLabel(L("No additional integrations available",
                               "Preferences: Integrations: Title of the placeholder when nothing can be added."));
    convertToLabelStyle(title);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(Appearance::fonts::noDataTitle());
    setLabelColor(title, Appearance::colors::brightLabel());
    auto* detail = new QLabel(L("Please pick an existing integration on the left to configure it.",
                                "Preferences: Integrations: Text of the placeholder when nothing can be added."));
    convertToLabelStyle(detail);
    detail->setAlignment(Qt::AlignCenter);
    detail->setFont(Appearance::fonts::preferencesText());
    setLabelColor(detail, Appearance::colors::brightLabel());
    layout->addWidget(title);
    layout->addWidget(detail);
    layout->addStretch(1);
    titleLabel = title;
    detailLabel = detail;
    setView(view);
}

// MARK: - Catalogue

AddIntegrationViewController::AddIntegrationViewController(IntegrationBlueprints displayableIntegrationBlueprints)
    : m_blueprints(std::move(displayableIntegrationBlueprints))
{
}

void AddIntegrationViewController::loadView()
{
    const EdgeInsets insets = Appearance::spacing::appleSystemPreferenceInsets();
    auto* root = new NotClippingView;
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(int(insets.left), int(insets.top), int(insets.right), int(insets.bottom));
    auto* stack = new QWidget;
    auto* stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->setSpacing(8);
    rootLayout->addWidget(stack);
    rootLayout->addStretch(1);
    integrationsStack = stack;

    for (size_t index = 0; index < m_blueprints.size(); ++index) {
        const auto& blueprint = *m_blueprints[index];
        const DisplayableIntegrationBlueprint::Handler handler = blueprint.action(this);

        auto* row = new ClickAbsorbingView;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 4, 0, 6);
        rowLayout->setSpacing(0);
        QLabel* icon = blueprint.iconView();
        rowLayout->addWidget(icon, 0, Qt::AlignVCenter);
        rowLayout->addSpacing(int(insets.bottom));
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        titles->addWidget(blueprint.titleLabel(false));
        rowLayout->addLayout(titles, 1);
        auto [control, activation] = blueprint.accessory(handler);
        if (control) rowLayout->addWidget(control, 0, Qt::AlignVCenter);
        row->setMinimumHeight(icon->height() + 10);
        row->setClickAction(activation);
        stackLayout->addWidget(row);

        if (index + 1 < m_blueprints.size()) {
            auto* separator = new SolidBackgroundView(Appearance::colors::separator());
            separator->setThickness(1.0);
            separator->setLeadingInset(0);
            separator->setTrailingInset(0);
            separator->setMinimumOpacity(0.1);
            separator->setCornerRadius(0);
            stackLayout->addWidget(separator);
        }
    }
    setView(root);
}

std::vector<QWidget*> AddIntegrationViewController::arrangedViews() const
{
    std::vector<QWidget*> views;
    if (!integrationsStack || !integrationsStack->layout()) return views;
    QLayout* layout = integrationsStack->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget()) views.push_back(widget);
    return views;
}

std::vector<ClickAbsorbingView*> AddIntegrationViewController::rows() const
{
    std::vector<ClickAbsorbingView*> result;
    for (QWidget* view : arrangedViews())
        if (auto* row = qobject_cast<ClickAbsorbingView*>(view)) result.push_back(row);
    return result;
}

std::vector<SolidBackgroundView*> AddIntegrationViewController::separators() const
{
    std::vector<SolidBackgroundView*> result;
    for (QWidget* view : arrangedViews())
        if (auto* separator = qobject_cast<SolidBackgroundView*>(view)) result.push_back(separator);
    return result;
}

void AddIntegrationViewController::startAddingIntegration(const IntegrationDescriptor& descriptor)
{
    for (const auto& entry : m_blueprints) {
        const auto* mac = dynamic_cast<const MacManagedIntegrationBlueprint*>(entry.get());
        if (!mac || !(mac->descriptor() == descriptor)) continue;
        if (mac->availableAction().kind == MacManagedIntegrationBlueprint::Action::Kind::unavailable) return;
        MacManagedIntegrationBlueprint::presentCreationSheet(*this, descriptor);
        return;
    }
}

// MARK: - Configuration

EditIntegrationViewController::EditIntegrationViewController(IntegrationDescriptor integrationDescriptor,
                                                             std::vector<IntegrationProject> integrationProjects,
                                                             IntegrationStatus status)
    : m_descriptor(std::move(integrationDescriptor)), m_projects(std::move(integrationProjects)), m_status(status)
{
}

void EditIntegrationViewController::loadView()
{
    auto* view = new QWidget;
    setView(view);
    setTranslatesAutoresizingMaskIntoConstraints(view, false);
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper) return;
    m_form = editingForm(m_descriptor, wrapper->db(), m_projects, m_status);
    QWidget* formView = m_form->view();
    formView->setParent(view);
    pinEdges(formView, view, EdgeMask::all);
}

// MARK: - Notice

UnrecognizedIntegrationViewController::UnrecognizedIntegrationViewController(Integration integration)
    : m_integration(std::move(integration))
{
}

void UnrecognizedIntegrationViewController::loadView()
{
    auto* view = new QWidget;
    const auto [icon, texts] = layIconBesideTexts(view, QMargins(20, 20, 20, 20), 14, 48, Qt::AlignTop, 6);
    auto* title = new QLabel;
    convertToLabelStyle(title);
    QFont titleFont = Appearance::fonts::preferencesText();
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 2);
    title->setFont(titleFont);
    title->setTextFormat(Qt::PlainText);
    auto* message = new TextFieldWithLinkSupport;
    message->setWordWrap(true);
    message->setFont(Appearance::fonts::system());
    texts->addWidget(title);
    texts->addWidget(message);
    texts->addStretch(1);
    iconView = icon;
    titleLabel = title;
    messageLabel = message;
    setView(view);
    awakeFromNib();
}

void UnrecognizedIntegrationViewController::awakeFromNib()
{
    ViewController::awakeFromNib();
    if (const auto image = IntegrationIcons::iconImage(m_integration); image && iconView)
        iconView->setPixmap(image->pixmap(iconView->size()));
    if (titleLabel) titleLabel->setText(m_integration.displayTitle);
    if (!messageLabel) return;
    if (m_integration.webAppURL) {
        messageLabel->setAttributedStringValue(IntegrationsWebApp::unrecognizedIntegrationMessage(
            m_integration, Appearance::fonts::system(), Appearance::colors::label(),
            QApplication::palette().color(QPalette::Link)));
    } else {
        messageLabel->setStringValue(IntegrationsWebApp::unrecognizedIntegrationMessage(m_integration, QFont(), QColor(), QColor()).string());
    }
}
