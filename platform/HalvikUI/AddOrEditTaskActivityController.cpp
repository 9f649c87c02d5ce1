#include "HalvikUI/AddOrEditTaskActivityController.h"

#include "HalvikUI/DatabaseWrapper.h"

#include "HalvikDatabase/values/DateRange.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include "appkit/Popover.h"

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

TaskActivityEditorView::TaskActivityEditorView(TaskActivityEditorRequest request,
                                                                 std::vector<ProjectChoice> projects, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AddOrEditTaskActivityController"));
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    m_start = new QDateTimeEdit(this);
    m_start->setObjectName(QStringLiteral("start"));
    m_start->setDisplayFormat(format);
    m_start->setCalendarPopup(true);

    m_end = new QDateTimeEdit(this);
    m_end->setObjectName(QStringLiteral("end"));
    m_end->setDisplayFormat(format);
    m_end->setCalendarPopup(true);

    m_running = new QCheckBox(L("Running", "Time Entry Editor: Check box that keeps the timer running (no end)."), this);
    m_running->setObjectName(QStringLiteral("running"));
    connect(m_running, &QCheckBox::toggled, m_end, [this](bool running) { m_end->setEnabled(!running); });

    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setPlaceholderText(L("What are you working on?", "Time Entry Editor: Placeholder of the title field."));
    m_title->setMaxLength(1000);

    m_project = new QComboBox(this);
    m_project->setObjectName(QStringLiteral("project"));

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setVisible(false);
    m_error->setWordWrap(true);

    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    m_cancel = new QPushButton(L("Cancel", "Time Entry Editor: Button that closes the editor without saving."), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });

    m_form = new QFormLayout;
    m_form->addRow(L("Start:", "Time Entry Editor: Label of the start field."), m_start);
    auto* endRow = new QHBoxLayout;
    endRow->addWidget(m_end, 1);
    endRow->addWidget(m_running);
    m_form->addRow(L("End:", "Time Entry Editor: Label of the end field."), endRow);
    m_form->addRow(L("Title:", "Time Entry Editor: Label of the title field."), m_title);
    m_form->addRow(L("Project:", "Time Entry Editor: Label of the project menu."), m_project);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(m_form);
    layout->addWidget(m_error);
    layout->addLayout(buttons);

    setRequest(std::move(request), std::move(projects));
}

void TaskActivityEditorView::setRequest(TaskActivityEditorRequest request, std::vector<ProjectChoice> projects)
{
    m_request = std::move(request);
    m_finished = false;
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
    showDate(m_start, m_request.values.startDate);
    showDate(m_end, m_request.values.endDate.value_or(m_request.values.startDate));
    m_running->setChecked(!m_request.values.endDate);
    // The row first: showing it shows every widget in it.
    m_form->setRowVisible(1, m_request.kind != TaskActivityEditorRequest::Kind::startTimer);
    // A new timer always runs; the away time and a new entry always end.
    m_running->setVisible(m_request.kind == TaskActivityEditorRequest::Kind::edit);
    m_end->setEnabled(!m_running->isChecked());
    m_title->setText(m_request.values.title.value_or(QString()));

    m_project->clear();
    m_project->addItem(L("No Project", "Time Entry Editor: Project menu item for no project."), QVariant());
    for (const auto& choice : projects) m_project->addItem(choice.title, QVariant::fromValue(choice.id.rawValue));
    if (m_request.values.projectID) {
        const int index = m_project->findData(QVariant::fromValue(m_request.values.projectID->rawValue));
        if (index >= 0) m_project->setCurrentIndex(index);
    }
    m_save->setText(m_request.kind == TaskActivityEditorRequest::Kind::startTimer
                        ? L("Start", "Time Entry Editor: Button that starts the timer.")
                        : L("Save", "Time Entry Editor: Button that saves the time entry."));
    m_error->clear();
    m_error->setVisible(false);
}

TaskActivityEditorView::~TaskActivityEditorView()
{
    // Closed without an answer (the window was destroyed): that is a cancel.
    if (!m_finished) {
        m_finished = true;
        if (m_request.cancel) m_request.cancel();
    }
}

TaskActivityValues TaskActivityEditorView::currentValues() const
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

bool TaskActivityEditorView::save()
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

void TaskActivityEditorView::cancel()
{
    if (m_finished) return;
    if (m_request.cancel) m_request.cancel();
    finish(false);
}

QString TaskActivityEditorView::errorText() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

void TaskActivityEditorView::finish(bool saved)
{
    m_finished = true;
    emit finished(saved);
    close();
}

void TaskActivityEditorView::closeEvent(QCloseEvent* event)
{
    if (!m_finished) {
        m_finished = true;
        if (m_request.cancel) m_request.cancel();
        emit finished(false);
    }
    QWidget::closeEvent(event);
}

std::vector<TaskActivityEditorView::ProjectChoice> TaskActivityEditorView::projectChoicesFromSharedDatabase()
{
    auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) return {};
    return projectChoices(*wrapper->db());
}

std::vector<TaskActivityEditorView::ProjectChoice> TaskActivityEditorView::projectChoices(const Database& db)
{
    std::vector<ProjectChoice> choices;
    const auto holder = db.combinedProjectsHolder().value();
    if (!holder) return choices;
    for (const ProjectWrapper* project : holder->allByRuleListPosition()) {
        if (!project || !project->backingEntity || project->isTransitivelyArchived) continue;
        choices.push_back({project->backingEntity->id, project->joinedTitleChain});
    }
    return choices;
}

QPointer<TaskActivityEditorView> TaskActivityEditorView::presentEditorInPopoverSubstituteWindow(
    const TaskActivityEditorRequest& request)
{
    return presentEditorInPopoverSubstituteWindow(request, projectChoicesFromSharedDatabase());
}

QPointer<TaskActivityEditorView> TaskActivityEditorView::presentEditorInPopoverSubstituteWindow(
    const TaskActivityEditorRequest& request, std::vector<ProjectChoice> projects)
{
    auto* editor = new TaskActivityEditorView(request, std::move(projects));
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
    m_last = TaskActivityEditorView::presentEditorInPopoverSubstituteWindow(request);
}

AddOrEditTaskActivityController::AddOrEditTaskActivityController(
    std::shared_ptr<PotentiallyMutableDatabase> db, TaskActivityDescriptor::AnalyticsAttributes analyticsAttributes)
    : m_configuration(std::move(db), std::move(analyticsAttributes))
{
    m_configuration.startDate = trackingNow();
    m_configuration.endDate = m_configuration.startDate;
}

AddOrEditTaskActivityController::~AddOrEditTaskActivityController() = default;

void AddOrEditTaskActivityController::setHostingPopover(Popover* popover, bool hostedInPopover)
{
    m_popover = popover;
    m_hostedInPopover = hostedInPopover;
}

Popover* AddOrEditTaskActivityController::hostingPopover() const
{
    return m_popover.data();
}

void AddOrEditTaskActivityController::setDateRange(double start, double end)
{
    m_configuration.setDateRange(start, std::max(start, end));
    rebuild();
}

void AddOrEditTaskActivityController::configureForAddingTaskActivity(bool endingRightNow)
{
    m_configuration.configureForAddingTaskActivity(endingRightNow);
    m_configuration.headingLabel = L("Add Time Entry", "Time Entry Editor: Heading when adding a time entry.");
    rebuild();
}

void AddOrEditTaskActivityController::configureForEditing(const TaskActivity& taskActivity)
{
    m_configuration.configureForEditing(taskActivity);
    m_configuration.headingLabel = L("Edit Time Entry", "Time Entry Editor: Window title when editing a time entry.");
    rebuild();
}

void AddOrEditTaskActivityController::setSuggestedProjectID(std::optional<Identifier<Project>> projectID)
{
    m_configuration.preselectedProjectID = projectID;
    rebuild();
}

void AddOrEditTaskActivityController::setSaveHandler(std::function<void(const TaskActivityDescriptor&)> handler)
{
    m_configuration.saveHandler = std::move(handler);
    rebuild();
}

void AddOrEditTaskActivityController::setProjectChoices(std::vector<TaskActivityEditorView::ProjectChoice> projects)
{
    m_projects = std::move(projects);
    rebuild();
}

TaskActivityEditorView* AddOrEditTaskActivityController::editorView()
{
    loadViewIfNeeded();
    return m_form.data();
}

void AddOrEditTaskActivityController::loadView()
{
    auto* container = new QWidget;
    container->setObjectName(QStringLiteral("AddOrEditTaskActivityContainer"));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    setView(container);
    rebuild();
}

void AddOrEditTaskActivityController::rebuild()
{
    QWidget* container = viewIfLoaded();
    if (!container) return;
    std::vector<TaskActivityEditorView::ProjectChoice> projects;
    if (m_projects)
        projects = *m_projects;
    else if (m_configuration.db())
        projects = TaskActivityEditorView::projectChoices(*m_configuration.db());
    TaskActivityEditorRequest request = m_configuration.request(false);
    request.cancel = {};
    if (!m_form) {
        m_heading = new QLabel(container);
        m_heading->setObjectName(QStringLiteral("heading"));
        QFont font = m_heading->font();
        font.setBold(true);
        m_heading->setFont(font);
        container->layout()->addWidget(m_heading);
        m_form = new TaskActivityEditorView(std::move(request), std::move(projects), container);
        m_form->setWindowFlags(Qt::Widget);
        // The container gives the margins; the heading lines up with the form.
        m_form->layout()->setContentsMargins(0, 6, 0, 0);
        container->layout()->setContentsMargins(12, 10, 12, 10);
        container->layout()->addWidget(m_form);
        connect(m_form, &TaskActivityEditorView::finished, this, [this](bool saved) {
            emit finished(saved);
            if (m_hostedInPopover && m_popover) m_popover->close();
        });
    } else {
        m_form->setRequest(std::move(request), std::move(projects));
        m_form->setVisible(true);  // a finished form hid itself
    }
    if (m_configuration.headingLabel) m_form->setWindowTitle(*m_configuration.headingLabel);
    m_heading->setText(m_form->windowTitle());
    setTitle(m_form->windowTitle());
    m_form->titleEdit()->setFocus();
}

QDateTimeEdit* AddOrEditTaskActivityController::startEdit()
{
    return editorView()->startEdit();
}

QDateTimeEdit* AddOrEditTaskActivityController::endEdit()
{
    return editorView()->endEdit();
}

TaskActivityValues AddOrEditTaskActivityController::currentValues()
{
    return editorView()->currentValues();
}

QPointer<Popover> AddOrEditTaskActivityController::presentInPopover(
    const std::shared_ptr<AddOrEditTaskActivityController>& editor, const QRect& rect, QWidget* view, RectEdge edge,
    PopoverDelegate* delegate)
{
    auto* popover = new Popover;
    popover->setBehavior(PopoverBehavior::applicationDefined);
    popover->setAnimates(MainAppPreferences::sharedInstance().popoverAnimationsEnabled());
    popover->setDelegate(delegate);
    popover->setContentViewController(editor);
    editor->setHostingPopover(popover, true);
    QObject::connect(popover, &Popover::didClose, popover, &QObject::deleteLater);
    popover->show(rect, view, edge);
    return popover;
}
