#pragma once

// The project and filter editors, shown in a popover at a row of a list.
//
// The project editor edits the title, the colour, the productivity score
// and the rule; the filter editor the title and the rule. Each change is
// one write (the title when editing it ends and it is not empty; the rule
// only when it is valid). Fields the user may not change (a team's
// permissions) are disabled. While the rule editor shows an invalid rule
// the popover stays open on outside clicks, and Escape shows the last valid
// rule again. A project opened for creating has its title selected.
//
// Main thread only.

#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikDatabase/Entities.h"
#include "appkit/Popover.h"
#include "appkit/ViewController.h"

#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

class PotentiallyMutableDatabase;
class PredicateEditorViewController;

class GroupingEditorController : public ViewController, public PopoverDelegate {
    Q_OBJECT

public:
    // GroupingEditorController.edit(_:forCreating:db:relativeTo:of:)
    static QPointer<Popover> edit(const Project& project, bool forCreating, std::shared_ptr<PotentiallyMutableDatabase> db,
                                  const QRect& relativeTo, QWidget* of);
    // GroupingEditorController.edit(_:db:relativeTo:of:)
    static QPointer<Popover> edit(const Filter& filter, std::shared_ptr<PotentiallyMutableDatabase> db,
                                  const QRect& relativeTo, QWidget* of);

    // The editor of a project or a filter (without a popover: tests and
    // screenshots place it themselves).
    GroupingEditorController(const Project& project, bool forCreating, std::shared_ptr<PotentiallyMutableDatabase> db);
    GroupingEditorController(const Filter& filter, std::shared_ptr<PotentiallyMutableDatabase> db);
    ~GroupingEditorController() override;

    bool isProjectEditor() const { return m_projectID.has_value(); }
    QLineEdit* titleField() const { return m_titleField.data(); }
    QPushButton* colorButton() const { return m_colorButton.data(); }
    QComboBox* productivityScorePopUp() const { return m_scorePopUp.data(); }
    PredicateEditorViewController* predicateEditor() const { return m_predicateEditor.get(); }

    // Writes the title field's text (nothing for an empty or unchanged one).
    void commitTitle();
    void setColor(const QColor& color);
    // The score of the pop-up's item (−1, −0.5, 0, 0.5 or 1).
    void setProductivityScore(double score);

    void loadView() override;
    bool popoverShouldClose(Popover& popover) override;

private:
    void build();
    void applyPermissions();

    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    std::optional<Identifier<Project>> m_projectID;
    std::optional<Identifier<Filter>> m_filterID;
    std::optional<Identifier<TeamMembership>> m_membershipID;
    QString m_title;
    QColor m_color;
    double m_score = 0;
    std::optional<Predicate> m_predicate;
    bool m_forCreating = false;
    QPointer<QLineEdit> m_titleField;
    QPointer<QPushButton> m_colorButton;
    QPointer<QComboBox> m_scorePopUp;
    std::shared_ptr<PredicateEditorViewController> m_predicateEditor;
};

// confirmDeletion(_:window:deletables:): asks in `window` (a sheet) whether
// to delete the elements and deletes them softly, as one undoable write.
// Answers at once; the deletion follows the answer.
void confirmDeletion(std::shared_ptr<PotentiallyMutableDatabase> db, QWidget* window,
                     const std::vector<BatchDeletable::Target>& deletables, const QStringList& titles);
