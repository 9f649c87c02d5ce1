#pragma once

// The time-entry editor: a small window with the start, the end (or
// "running"), the title and the project, and Save and Cancel. It answers one
// TaskActivityEditorRequest: Save hands the values to the request's `save`
// and closes when that succeeds; Cancel (or closing the window) calls
// `cancel`. The same editor serves the helper and the main application.
//
// Main thread.

#include "HalvikUI/OngoingTaskActivityManager.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class AddOrEditTaskActivityController : public QWidget {
    Q_OBJECT

public:
    struct ProjectChoice {
        Identifier<Project> id;
        QString title;
    };

    AddOrEditTaskActivityController(TaskActivityEditorRequest request, std::vector<ProjectChoice> projects,
                                    QWidget* parent = nullptr);
    ~AddOrEditTaskActivityController() override;

    // Opens the editor in a window of its own (in place of a popover); the
    // window deletes itself when it closes.
    static QPointer<AddOrEditTaskActivityController> presentEditorInPopoverSubstituteWindow(
        const TaskActivityEditorRequest& request);
    static QPointer<AddOrEditTaskActivityController> presentEditorInPopoverSubstituteWindow(
        const TaskActivityEditorRequest& request, std::vector<ProjectChoice> projects);
    // The projects of the shared database that are not archived, in rule
    // order, with their full title chains.
    static std::vector<ProjectChoice> projectChoicesFromSharedDatabase();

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
    QPointer<AddOrEditTaskActivityController> lastEditor() const { return m_last; }

private:
    QPointer<AddOrEditTaskActivityController> m_last;
};
