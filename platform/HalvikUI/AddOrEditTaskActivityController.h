#pragma once

// The time-entry editor. `TaskActivityEditorView` is the form: the start,
// the end (or "running"), the title and the project, and Save and Cancel. It
// answers one TaskActivityEditorRequest: Save hands the values to the
// request's `save` and closes when that succeeds; Cancel (or closing the
// window) calls `cancel`. The helper opens it in a window of its own.
//
// `AddOrEditTaskActivityController` is the editor as a view controller, the
// content of the main window's popovers: it is set up like
// TaskActivityEditorConfiguration and shows the form for that set-up; when
// the form finishes it closes the popover that hosts it.
//
// Main thread.

#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/TaskActivityEditorConfiguration.h"

#include "appkit/ViewController.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class Popover;
class PopoverDelegate;
enum class RectEdge;

class QCheckBox;
class QComboBox;
class QFormLayout;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class TaskActivityEditorView : public QWidget {
    Q_OBJECT

public:
    struct ProjectChoice {
        Identifier<Project> id;
        QString title;
    };

    TaskActivityEditorView(TaskActivityEditorRequest request, std::vector<ProjectChoice> projects,
                                    QWidget* parent = nullptr);
    ~TaskActivityEditorView() override;

    // Opens the editor in a window of its own (in place of a popover); the
    // window deletes itself when it closes.
    static QPointer<TaskActivityEditorView> presentEditorInPopoverSubstituteWindow(
        const TaskActivityEditorRequest& request);
    static QPointer<TaskActivityEditorView> presentEditorInPopoverSubstituteWindow(
        const TaskActivityEditorRequest& request, std::vector<ProjectChoice> projects);
    // The projects of the shared database that are not archived, in rule
    // order, with their full title chains.
    static std::vector<ProjectChoice> projectChoicesFromSharedDatabase();
    static std::vector<ProjectChoice> projectChoices(const Database& db);

    // Shows another request (the fields take its values; nothing is
    // answered to the previous one).
    void setRequest(TaskActivityEditorRequest request, std::vector<ProjectChoice> projects);

    // What the fields hold now (dates in seconds since the reference date).
    TaskActivityValues currentValues() const;
    // Validates and saves; answers whether the request took the values.
    bool save();
    void cancel();

    QDateTimeEdit* startEdit() const { return m_start; }
    QDateTimeEdit* endEdit() const { return m_end; }
    QCheckBox* runningCheckBox() const { return m_running; }
    QLineEdit* titleEdit() const { return m_title; }
    QComboBox* projectComboBox() const { return m_project; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The last problem shown (empty when none).
    QString errorText() const;

signals:
    void finished(bool saved);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void finish(bool saved);

    TaskActivityEditorRequest m_request;
    QFormLayout* m_form = nullptr;
    QDateTimeEdit* m_start = nullptr;
    QDateTimeEdit* m_end = nullptr;
    QCheckBox* m_running = nullptr;
    QLineEdit* m_title = nullptr;
    QComboBox* m_project = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_finished = false;
};

// The editor presenter of the programs: every request opens an editor
// window.
class WindowTaskActivityEditorPresenter final : public TaskActivityEditorPresenter {
public:
    void presentEditor(const TaskActivityEditorRequest& request) override;
    QPointer<TaskActivityEditorView> lastEditor() const { return m_last; }

private:
    QPointer<TaskActivityEditorView> m_last;
};

class AddOrEditTaskActivityController : public ViewController {
    Q_OBJECT

public:
    // AddOrEditTaskActivityController(db:analyticsAttributes:).
    AddOrEditTaskActivityController(std::shared_ptr<PotentiallyMutableDatabase> db,
                                    TaskActivityDescriptor::AnalyticsAttributes analyticsAttributes);
    ~AddOrEditTaskActivityController() override;

    // The popover that hosts the editor; `hostedInPopover` says the editor
    // sits in a popover (it closes that popover when it finishes).
    void setHostingPopover(Popover* popover, bool hostedInPopover);
    Popover* hostingPopover() const;
    bool isHostedInPopover() const { return m_hostedInPopover; }

    // The date range of a new entry (seconds since the reference date).
    void setDateRange(double start, double end);
    void configureForAddingTaskActivity(bool endingRightNow);
    // configure(forEditing:).
    void configureForEditing(const TaskActivity& taskActivity);
    void setSuggestedProjectID(std::optional<Identifier<Project>> projectID);
    std::optional<Identifier<Project>> suggestedProjectID() const { return m_configuration.preselectedProjectID; }
    // Receives each entry the user confirms; without one the editor stores
    // it itself (see TaskActivityEditorConfiguration::request).
    void setSaveHandler(std::function<void(const TaskActivityDescriptor& descriptor)> handler);

    const TaskActivityEditorConfiguration& configuration() const { return m_configuration; }
    // The form (one for the controller's life; it takes every change of the
    // set-up).
    TaskActivityEditorView* editorView();
    // The form's fields and values (the timeline follows them).
    QDateTimeEdit* startEdit();
    QDateTimeEdit* endEdit();
    TaskActivityValues currentValues();
    // The projects the form offers (tests; else the shared database's).
    void setProjectChoices(std::vector<TaskActivityEditorView::ProjectChoice> projects);

    void loadView() override;

    // A new popover (application-defined behaviour, animated as the main
    // application's preference says, `delegate` when given) hosting `editor`,
    // shown at `rect` of `view` on `edge`. Nobody needs to own it: it deletes
    // itself once it closed.
    static QPointer<Popover> presentInPopover(const std::shared_ptr<AddOrEditTaskActivityController>& editor,
                                              const QRect& rect, QWidget* view, RectEdge edge,
                                              PopoverDelegate* delegate = nullptr);

signals:
    void finished(bool saved);

private:
    void rebuild();

    TaskActivityEditorConfiguration m_configuration;
    QPointer<Popover> m_popover;
    bool m_hostedInPopover = false;
    std::optional<std::vector<TaskActivityEditorView::ProjectChoice>> m_projects;
    QPointer<TaskActivityEditorView> m_form;
    QPointer<QLabel> m_heading;
};
