#include "HalvikUI/AddOrEditTaskActivityController.h"

#include "HalvikUI/DatabaseWrapper.h"

#include "HalvikDatabase/values/DateRange.h"

#include "foundation/Localization.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
QDateTime shownDateTime(double referenceSeconds)
{
    return ReferenceDate::dateTime(referenceSeconds).toLocalTime();
}

// The original value while the field still shows it (the field drops
// fractions of a second), else what the field holds.
double editedSeconds(const QDateTimeEdit* edit, double original)
{
    if (edit->dateTime() == edit->property("halvikShown").toDateTime()) return original;
    return ReferenceDate::secondsSinceReferenceDate(edit->dateTime());
}

void showDate(QDateTimeEdit* edit, double referenceSeconds)
{
    edit->setDateTime(shownDateTime(referenceSeconds));
    edit->setProperty("halvikShown", edit->dateTime());
}
}  // namespace

AddOrEditTaskActivityController::AddOrEditTaskActivityController(TaskActivityEditorRequest request,
                                                                 std::vector<ProjectChoice> projects, QWidget* parent)
    : QWidget(parent), m_request(std::move(request))
{
    setObjectName(QStringLiteral("AddOrEditTaskActivityController"));
    switch (m_request.kind) {
    case TaskActivityEditorRequest::Kind::startTimer:
        setWindowTitle(L("Start Timer", "Time Entry Editor: Window title when starting a timer."));
        break;
    case TaskActivityEditorRequest::Kind::edit:
        setWindowTitle(L("Edit Time Entry", "Time Entry Editor: Window title when editing a time entry."));
        break;
    case TaskActivityEditorRequest::Kind::idlePeriod:
        setWindowTitle(L("What did you do while you were away?",
                         "Time Entry Editor: Window title when asking about the time away from the computer."));
        break;
    }

    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    m_start = new QDateTimeEdit(this);
    m_start->setObjectName(QStringLiteral("start"));
    m_start->setDisplayFormat(format);
    m_start->setCalendarPopup(true);
    showDate(m_start, m_request.values.startDate);

    m_end = new QDateTimeEdit(this);
    m_end->setObjectName(QStringLiteral("end"));
    m_end->setDisplayFormat(format);
    m_end->setCalendarPopup(true);
    showDate(m_end, m_request.values.endDate.value_or(m_request.values.startDate));

    m_running = new QCheckBox(L("Running", "Time Entry Editor: Check box that keeps the timer running (no end)."), this);
    m_running->setObjectName(QStringLiteral("running"));
    m_running->setChecked(!m_request.values.endDate);
    // A new timer always runs; the away time always ends.
    m_running->setVisible(m_request.kind == TaskActivityEditorRequest::Kind::edit);
    m_end->setEnabled(!m_running->isChecked());
    m_end->setVisible(m_request.kind != TaskActivityEditorRequest::Kind::startTimer);
    connect(m_running, &QCheckBox::toggled, m_end, [this](bool running) { m_end->setEnabled(!running); });

    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setPlaceholderText(L("What are you working on?", "Time Entry Editor: Placeholder of the title field."));
    m_title->setMaxLength(1000);
    m_title->setText(m_request.values.title.value_or(QString()));

    m_project = new QComboBox(this);
    m_project->setObjectName(QStringLiteral("project"));
    m_project->addItem(L("No Project", "Time Entry Editor: Project menu item for no project."), QVariant());
    for (const auto& choice : projects) m_project->addItem(choice.title, QVariant::fromValue(choice.id.rawValue));
    if (m_request.values.projectID) {
        const int index = m_project->findData(QVariant::fromValue(m_request.values.projectID->rawValue));
        if (index >= 0) m_project->setCurrentIndex(index);
    }

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setVisible(false);
    m_error->setWordWrap(true);

    m_save = new QPushButton(m_request.kind == TaskActivityEditorRequest::Kind::startTimer
                                 ? L("Start", "Time Entry Editor: Button that starts the timer.")
                                 : L("Save", "Time Entry Editor: Button that saves the time entry."),
                             this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    m_cancel = new QPushButton(L("Cancel", "Time Entry Editor: Button that closes the editor without saving."), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });

    auto* form = new QFormLayout;
    form->addRow(L("Start:", "Time Entry Editor: Label of the start field."), m_start);
    auto* endRow = new QHBoxLayout;
    endRow->addWidget(m_end, 1);
    endRow->addWidget(m_running);
    if (m_request.kind != TaskActivityEditorRequest::Kind::startTimer)
        form->addRow(L("End:", "Time Entry Editor: Label of the end field."), endRow);
    else
        delete endRow;
    form->addRow(L("Title:", "Time Entry Editor: Label of the title field."), m_title);
    form->addRow(L("Project:", "Time Entry Editor: Label of the project menu."), m_project);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_error);
    layout->addLayout(buttons);
}

AddOrEditTaskActivityController::~AddOrEditTaskActivityController()
{
    // Closed without an answer (the window was destroyed): that is a cancel.
    if (!m_finished) {
        m_finished = true;
        if (m_request.cancel) m_request.cancel();
    }
}

TaskActivityValues AddOrEditTaskActivityController::currentValues() const
{
    TaskActivityValues values;
    values.startDate = editedSeconds(m_start, m_request.values.startDate);
    const bool running = m_request.kind == TaskActivityEditorRequest::Kind::startTimer
        || (m_request.kind == TaskActivityEditorRequest::Kind::edit && m_running->isChecked());
    if (!running) values.endDate = editedSeconds(m_end, m_request.values.endDate.value_or(m_request.values.startDate));
    const QString title = m_title->text().trimmed();
    if (!title.isEmpty()) values.title = title;
    const QVariant project = m_project->currentData();
    if (project.isValid()) values.projectID = Identifier<Project>(project.toLongLong());
    return values;
}

bool AddOrEditTaskActivityController::save()
{
    if (m_finished) return false;
    const TaskActivityValues values = currentValues();
    QString problem;
    if (!std::isfinite(values.startDate) || (values.endDate && !std::isfinite(*values.endDate)))
        problem = L("Please enter a valid date.", "Time Entry Editor: Error for an invalid date.");
    else if (values.endDate && *values.endDate < values.startDate)
        problem = L("The end must not be before the start.", "Time Entry Editor: Error for an end before the start.");
    else if (!m_request.save || !m_request.save(values))
        problem = L("The time entry could not be saved.", "Time Entry Editor: Error when saving failed.");
    if (!problem.isEmpty()) {
        m_error->setText(problem);
        m_error->setVisible(true);
        return false;
    }
    finish(true);
    return true;
}

void AddOrEditTaskActivityController::cancel()
{
    if (m_finished) return;
    if (m_request.cancel) m_request.cancel();
    finish(false);
}

QString AddOrEditTaskActivityController::errorText() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

void AddOrEditTaskActivityController::finish(bool saved)
{
    m_finished = true;
    emit finished(saved);
    close();
}

void AddOrEditTaskActivityController::closeEvent(QCloseEvent* event)
{
    if (!m_finished) {
        m_finished = true;
        if (m_request.cancel) m_request.cancel();
        emit finished(false);
    }
    QWidget::closeEvent(event);
}

std::vector<AddOrEditTaskActivityController::ProjectChoice> AddOrEditTaskActivityController::projectChoicesFromSharedDatabase()
{
    std::vector<ProjectChoice> choices;
    auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) return choices;
    const auto holder = wrapper->db()->combinedProjectsHolder().value();
    if (!holder) return choices;
    for (const ProjectWrapper* project : holder->allByRuleListPosition()) {
        if (!project || !project->backingEntity || project->isTransitivelyArchived) continue;
        choices.push_back({project->backingEntity->id, project->joinedTitleChain});
    }
    return choices;
}

QPointer<AddOrEditTaskActivityController> AddOrEditTaskActivityController::presentEditorInPopoverSubstituteWindow(
    const TaskActivityEditorRequest& request)
{
    return presentEditorInPopoverSubstituteWindow(request, projectChoicesFromSharedDatabase());
}

QPointer<AddOrEditTaskActivityController> AddOrEditTaskActivityController::presentEditorInPopoverSubstituteWindow(
    const TaskActivityEditorRequest& request, std::vector<ProjectChoice> projects)
{
    auto* editor = new AddOrEditTaskActivityController(request, std::move(projects));
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowFlag(Qt::Tool);
    editor->setWindowFlag(Qt::WindowStaysOnTopHint);
    editor->show();
    editor->raise();
    editor->activateWindow();
    return editor;
}

void WindowTaskActivityEditorPresenter::presentEditor(const TaskActivityEditorRequest& request)
{
    m_last = AddOrEditTaskActivityController::presentEditorInPopoverSubstituteWindow(request);
}
