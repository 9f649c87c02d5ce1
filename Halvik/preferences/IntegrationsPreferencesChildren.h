#pragma once

// The children of the Integrations pane: the list of configured
// integrations (with its cell view), the add/remove bar under it, the detail
// area that shows one child chosen by its contents inside a vertically
// scrolling container, and those children: the catalogue, the
// configuration form's host, the notice of an unrecognised integration and
// the placeholder. None of them talks to the database.
//
// Main thread only.

#include "HalvikDatabase/HalvikDatabase.h"
#include "HalvikIntegrations/HalvikIntegrations.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"
#include "appkit/OutlineView.h"
#include "appkit/ViewController.h"
#include "preferences/IntegrationsPreferencesModels.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ClickAbsorbingView;
class SolidBackgroundView;
class VerticallyScrollingContainerController;

namespace IntegrationsPreferencesActions {
inline const Selector selectIntegrationAction = Selector("selectIntegration:");
inline const Selector addIntegrationAction = Selector("addIntegration:");
inline const Selector removeIntegrationAction = Selector("removeIntegration:");
}  // namespace IntegrationsPreferencesActions

// MARK: - List

// One row: the icon, the name over the status label, and the warning mark.
class IntegrationsCellView : public QWidget {
    Q_OBJECT

public:
    static inline const QString identifier = QStringLiteral("Halvik.IntegrationCellView");

    explicit IntegrationsCellView(QWidget* parent = nullptr);
    void configure(const IntegrationsViewModel& viewModel);
    // Texts in the selection's colours while the row is selected.
    void setSelected(bool selected);

    QPointer<QLabel> imageView;
    QPointer<QLabel> textField;
    QPointer<QLabel> subtitleLabel;
    QPointer<QLabel> warningLabel;
};

class IntegrationsPreferencesListViewController final : public ViewController,
                                                        public IntegrationSelectable,
                                                        public TableViewDataSource,
                                                        public OutlineViewDelegate,
                                                        public MenuItemValidation {
    Q_OBJECT

public:
    static constexpr int rowHeight = 46;

    IntegrationsPreferencesListViewController();
    ~IntegrationsPreferencesListViewController() override;

    void loadView() override;

    QPointer<OutlineView> tableView;
    const std::vector<IntegrationsViewModel>& viewModel() const { return m_viewModel; }
    std::function<void(Identifier<Integration>)> deletionEventHandler;

    // Replaces the rows, keeping the selected integration selected.
    void updateViewModel(std::vector<IntegrationsViewModel> viewModel);
    // Selects the first row with that identifier (nothing when none has it).
    void selectRow(Identifier<Integration> identifier);
    void removeIntegration();

    std::optional<Identifier<Integration>> selectedIntegrationIdentifier() const override;

    // Table data source and delegate.
    int numberOfRowsInTableView(OutlineView& view) override;
    OutlineItem itemForRow(OutlineView& view, int row) override;
    QVariant objectValue(OutlineView& view, const TableColumn* column, const OutlineItem& item) override;
    QWidget* viewForTableColumn(OutlineView& view, const TableColumn* column, const OutlineItem& item) override;
    // The cell view shows the row; the table paints nothing under it.
    bool paintCell(OutlineView& view, QPainter& painter, const OutlineCellGeometry& geometry, const TableColumn* column,
                   const OutlineItem& item) override;
    int heightOfRowByItem(OutlineView& view, const OutlineItem& item) override;
    void selectionDidChange(OutlineView& view) override;
    bool validateMenuItem(MenuItem& item) override;

private:
    std::optional<int> rowOf(const OutlineItem& item) const;
    std::vector<IntegrationsViewModel> m_viewModel;
};

// MARK: - Actions bar

class IntegrationsPreferencesActionsViewController final : public ViewController {
    Q_OBJECT

public:
    IntegrationsPreferencesActionsViewController();
    void loadView() override;
    void viewDidAppear() override;

    // Observes the table's selection (set before the view loads).
    void setTableView(OutlineView* table);
    QPointer<OutlineView> tableView;
    QPointer<QPushButton> addButton;
    QPointer<QPushButton> removeButton;

    void updateButtons();

private:
    QMetaObject::Connection m_selectionConnection;
};

// MARK: - Detail

class IntegrationsPreferencesDetailViewController final : public ViewController {
    Q_OBJECT

public:
    struct Contents {
        enum class Kind { addIntegration, configureIntegration, unrecognizedIntegration, noAvailableBlueprints };

        Kind kind = Kind::noAvailableBlueprints;
        IntegrationBlueprints blueprints;                 // addIntegration
        std::optional<Integration> integration;           // configureIntegration, unrecognizedIntegration
        std::optional<IntegrationDescriptor> descriptor;  // configureIntegration
        std::vector<IntegrationProject> integrationProjects;
        IntegrationStatus status;

        static Contents addIntegration(IntegrationBlueprints blueprints);
        static Contents configureIntegration(Integration integration, IntegrationDescriptor descriptor,
                                             std::vector<IntegrationProject> projects, IntegrationStatus status);
        static Contents unrecognizedIntegration(Integration integration);
        static Contents noAvailableBlueprints() { return {}; }

        // The change check: equal contents keep the shown child.
        static bool same(const Contents& a, const Contents& b);
    };

    IntegrationsPreferencesDetailViewController();

    const Contents& contents() const { return m_contents; }
    void setContents(Contents contents);

    void loadView() override;
    void viewDidLoad() override;

    QPointer<QWidget> detailHostingView;
    VerticallyScrollingContainerController& verticallyScrollingContainerController();
    // The shown child (null before the view loads).
    ViewController* currentChild() const;
    // How many times a child was built (diagnostics and tests).
    int childBuildCount() const { return m_buildCount; }

private:
    std::shared_ptr<ViewController> makeChild(const Contents& contents) const;

    Contents m_contents;
    std::shared_ptr<VerticallyScrollingContainerController> m_container;
    int m_buildCount = 0;
};

class NoAvailableBlueprintsViewController final : public ViewController {
    Q_OBJECT

public:
    void loadView() override;
    QPointer<QLabel> titleLabel;
    QPointer<QLabel> detailLabel;
};

// MARK: - Detail children

class AddIntegrationViewController final : public ViewController {
    Q_OBJECT

public:
    explicit AddIntegrationViewController(IntegrationBlueprints displayableIntegrationBlueprints);

    const IntegrationBlueprints& displayableIntegrationBlueprints() const { return m_blueprints; }
    void loadView() override;
    // Starts the set-up of that kind when its entry can be set up.
    void startAddingIntegration(const IntegrationDescriptor& descriptor);

    // The stack's views in order: rows and the separators between them.
    QPointer<QWidget> integrationsStack;
    std::vector<ClickAbsorbingView*> rows() const;
    std::vector<SolidBackgroundView*> separators() const;
    std::vector<QWidget*> arrangedViews() const;

private:
    IntegrationBlueprints m_blueprints;
};

class EditIntegrationViewController final : public ViewController {
    Q_OBJECT

public:
    EditIntegrationViewController(IntegrationDescriptor integrationDescriptor,
                                  std::vector<IntegrationProject> integrationProjects, IntegrationStatus status);
    void loadView() override;

    const IntegrationDescriptor& integrationDescriptor() const { return m_descriptor; }
    const std::vector<IntegrationProject>& integrationProjects() const { return m_projects; }
    const IntegrationStatus& status() const { return m_status; }
    IntegrationEditingForm* form() const { return m_form.get(); }

private:
    IntegrationDescriptor m_descriptor;
    std::vector<IntegrationProject> m_projects;
    IntegrationStatus m_status;
    std::unique_ptr<IntegrationEditingForm> m_form;
};

class UnrecognizedIntegrationViewController final : public ViewController {
    Q_OBJECT

public:
    explicit UnrecognizedIntegrationViewController(Integration integration);
    void loadView() override;
    void awakeFromNib() override;

    const Integration& integration() const { return m_integration; }
    QPointer<QLabel> iconView;
    QPointer<QLabel> titleLabel;
    QPointer<TextFieldWithLinkSupport> messageLabel;

private:
    Integration m_integration;
};
