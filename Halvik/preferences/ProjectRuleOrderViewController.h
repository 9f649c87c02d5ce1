#pragma once

// The Rule Order pane: the projects of one list (personal, or one team's)
// in the order their rules are tried, the first row tried first. Dragging
// projects reorders them; an action moves the projects with rules to the
// top; a double click opens the project editor. Every change is a database
// write, and the rows follow the published holders once it has landed (the
// selection is kept by project identifier).
//
// While hidden the pane holds no subscriptions and shows no rows; each
// showing starts on the personal list.
//
// Main thread only.

#include "HalvikDatabase/Entities.h"
#include "HalvikDatabase/Holders.h"
#include "appkit/OutlineView.h"
#include "preferences/PreferencePaneBase.h"
// Qt's `forever` and `emit` macros must not meet the stream headers' names.
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class PotentiallyMutableDatabase;
class QComboBox;
class QLabel;
class QPushButton;

class ProjectRuleOrderViewController final : public PreferencePaneViewController,
                                             public TableViewDataSource,
                                             public OutlineViewDelegate {
    Q_OBJECT

public:
    // One project list of a combined holder (which it keeps alive).
    struct ChosenProjectsHolder {
        std::shared_ptr<const CombinedProjectsHolder> combined;
        const ProjectsHolder* holder = nullptr;
        friend bool operator==(const ChosenProjectsHolder& a, const ChosenProjectsHolder& b)
        {
            return a.combined == b.combined && a.holder == b.holder;
        }
    };
    // A drop's result: the projects in the order the write takes them and
    // the row of the list's rule order (lowest position first, counted
    // before the move) where the first of them lands.
    struct Drop {
        std::vector<Project> draggedProjects;
        qint64 targetRuleListPosition = 0;
    };
    // The hint under the list pop-up: its text (with *emphasis*) and whether
    // the list may be reordered.
    struct Hint {
        QString text;
        bool listEnabled = true;
    };

    static inline const Selector doubleClickAction = Selector("doubleClick:");
    static inline const Selector editClickedItemAction = Selector("editClickedItem:");
    static inline const Selector moveProjectsWithRulesAction = Selector("moveProjectsWithRulesToEndOfRuleList:");

    explicit ProjectRuleOrderViewController(std::shared_ptr<PotentiallyMutableDatabase> db);
    ~ProjectRuleOrderViewController() override;
    QString preferencePaneIdentifier() const override;
    QString preferencePaneTitle() const override;
    QString iconName() const override { return QStringLiteral("list.bullet.rectangle"); }
    const std::shared_ptr<PotentiallyMutableDatabase>& db() const { return m_db; }

    // Outlets (null until the view loads).
    QPointer<QWidget> membershipSelectorContainer;
    QPointer<QComboBox> membershipSelector;
    QPointer<QLabel> membershipRuleOrderHintLabel;
    QPointer<QPushButton> demoteButton;
    QPointer<OutlineView> tableView;

    // The state of the current showing.
    rx::BehaviorRelay<std::optional<TeamMembership>> membership{std::nullopt};
    rx::BehaviorRelay<std::optional<ChosenProjectsHolder>> projectsHolder{std::nullopt};
    rx::BehaviorRelay<std::vector<Project>> projects{std::vector<Project>()};

    static Hint hint(const std::optional<TeamMembership>& membership);
    // " (1 rule)", " (3 rules)", " (0 rules)".
    static QString ruleCountText(int count);

    // The drop of the projects on `pasteboard` above (or on) `row`; nothing
    // when refused.
    std::optional<Drop> dropComputation(const Pasteboard& pasteboard, int row, TableViewDropOperation operation) const;

    // Actions.
    void membershipSelected();
    void doubleClick();
    void editClickedItem() { doubleClick(); }
    void moveProjectsWithRulesToEndOfRuleList();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    // TableViewDataSource
    int numberOfRowsInTableView(OutlineView& view) override;
    OutlineItem itemForRow(OutlineView& view, int row) override;
    bool writeItems(OutlineView& view, const QList<OutlineItem>& items, Pasteboard& pasteboard) override;
    DragOperation validateDrop(OutlineView& view, const DraggingInfo& info, const OutlineItem& item, int childIndex) override;
    bool acceptDrop(OutlineView& view, const DraggingInfo& info, const OutlineItem& item, int childIndex) override;

    // OutlineViewDelegate
    OutlineCell cellForTableColumn(OutlineView& view, const TableColumn* column, const OutlineItem& item) override;

private:
    void rebuildMembershipPopUp(const TeamMembershipsHolder& holder);
    void updateHint(const std::optional<TeamMembership>& membership);
    void rowsChanged(const std::vector<Project>& rows);
    const ProjectWrapper* wrapperFor(Identifier<Project> id) const;

    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    rx::DisposeBag m_disposeBag;
    std::vector<Identifier<Project>> m_rememberedSelection;
};
