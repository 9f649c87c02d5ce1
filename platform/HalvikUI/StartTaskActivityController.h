#pragma once

// The start-timer popover of the main application: a title field, a project
// menu and Start. The main application does not run timers itself: Start
// posts a StartTaskActivityNotification on the distributed centre, which the
// helper checks and acts on. The popover keeps itself alive until it closes.
//
// Main thread.

#include "HalvikUI/AddOrEditTaskActivityController.h"

#include "appkit/Popover.h"
#include "appkit/ViewController.h"

#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>
#include <vector>

class PotentiallyMutableDatabase;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class StartTaskActivityController : public ViewController {
    Q_OBJECT

public:
    StartTaskActivityController(std::shared_ptr<PotentiallyMutableDatabase> db,
                                std::optional<Identifier<Project>> suggestedProjectID,
                                std::optional<QString> suggestedTitle);
    ~StartTaskActivityController() override;

    // presentForSendingNotification(_:relativeTo:of:preferredEdge:
    // suggestedProjectID:suggestedTitle:): shows the popover at `rect` of
    // `view` (application-defined behaviour; animated as the main
    // application's preference says) and answers it. The popover deletes
    // itself once it closed.
    static QPointer<Popover> presentForSendingNotification(std::shared_ptr<PotentiallyMutableDatabase> db,
                                                           const QRect& rect, QWidget* view, RectEdge preferredEdge,
                                                           std::optional<Identifier<Project>> suggestedProjectID,
                                                           std::optional<QString> suggestedTitle);

    // The projects offered (tests; else the database's).
    void setProjectChoices(std::vector<TaskActivityEditorView::ProjectChoice> projects);
    void setHostingPopover(Popover* popover);

    // Posts the start request for the fields' values and closes the popover;
    // answers whether the request went out.
    bool start();
    void cancel();

    // The request Start would post now.
    StartTaskActivityNotification currentRequest();

    QLineEdit* titleField();
    QComboBox* projectComboBox();
    QPushButton* startButton();
    QString errorText() const;

    void loadView() override;

signals:
    void finished(bool started);

private:
    void fillProjects();

    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    std::optional<Identifier<Project>> m_suggestedProjectID;
    std::optional<QString> m_suggestedTitle;
    std::optional<std::vector<TaskActivityEditorView::ProjectChoice>> m_projects;
    QPointer<Popover> m_popover;
    QLineEdit* m_title = nullptr;
    QComboBox* m_project = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_cancel = nullptr;
};
