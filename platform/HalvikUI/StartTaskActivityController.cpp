#include "HalvikUI/StartTaskActivityController.h"

#include "HalvikUI/TimerNotifications.h"

#include "HalvikDatabase/Database.h"
#include "HalvikLegacy/MainAppPreferences.h"

#include "foundation/Localization.h"
#include "foundation/Log.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

StartTaskActivityController::StartTaskActivityController(std::shared_ptr<PotentiallyMutableDatabase> db,
                                                         std::optional<Identifier<Project>> suggestedProjectID,
                                                         std::optional<QString> suggestedTitle)
    : m_db(std::move(db)), m_suggestedProjectID(suggestedProjectID), m_suggestedTitle(std::move(suggestedTitle))
{
    setTitle(L("Start Timer", "Time Entry Editor: Window title when starting a timer."));
}

StartTaskActivityController::~StartTaskActivityController() = default;

void StartTaskActivityController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("StartTaskActivityController"));
    auto* heading = new QLabel(title(), view);
    heading->setObjectName(QStringLiteral("heading"));
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);

    m_title = new QLineEdit(view);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setPlaceholderText(L("What are you working on?", "Time Entry Editor: Placeholder of the title field."));
    m_title->setMaxLength(StartTaskActivityNotification::maximumTitleLength);
    m_title->setText(m_suggestedTitle.value_or(QString()));
    m_title->setMinimumWidth(260);

    m_project = new QComboBox(view);
    m_project->setObjectName(QStringLiteral("project"));

    m_error = new QLabel(view);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->setVisible(false);

    m_start = new QPushButton(L("Start", "Time Entry Editor: Button that starts the timer."), view);
    m_start->setObjectName(QStringLiteral("start"));
    m_start->setDefault(true);
    m_cancel = new QPushButton(L("Cancel", "Time Entry Editor: Button that closes the editor without saving."), view);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_start, &QPushButton::clicked, this, [this] { start(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_title, &QLineEdit::returnPressed, this, [this] { start(); });

    auto* form = new QFormLayout;
    form->addRow(L("Title:", "Time Entry Editor: Label of the title field."), m_title);
    form->addRow(L("Project:", "Time Entry Editor: Label of the project menu."), m_project);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_start);
    auto* layout = new QVBoxLayout(view);
    // The same margins and heading gap as the time entry editor's popover.
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(heading);
    layout->addSpacing(6);
    layout->addLayout(form);
    layout->addWidget(m_error);
    layout->addLayout(buttons);
    setView(view);
    fillProjects();
}

void StartTaskActivityController::fillProjects()
{
    if (!m_project) return;
    std::vector<TaskActivityEditorView::ProjectChoice> projects;
    if (m_projects)
        projects = *m_projects;
    else if (m_db)
        projects = TaskActivityEditorView::projectChoices(*m_db);
    m_project->clear();
    m_project->addItem(L("No Project", "Time Entry Editor: Project menu item for no project."), QVariant());
    for (const auto& choice : projects) m_project->addItem(choice.title, QVariant::fromValue(choice.id.rawValue));
    if (m_suggestedProjectID) {
        const int index = m_project->findData(QVariant::fromValue(m_suggestedProjectID->rawValue));
        if (index >= 0) m_project->setCurrentIndex(index);
    }
}

void StartTaskActivityController::setProjectChoices(std::vector<TaskActivityEditorView::ProjectChoice> projects)
{
    m_projects = std::move(projects);
    fillProjects();
}

void StartTaskActivityController::setHostingPopover(Popover* popover)
{
    m_popover = popover;
}

QLineEdit* StartTaskActivityController::titleField()
{
    loadViewIfNeeded();
    return m_title;
}

QComboBox* StartTaskActivityController::projectComboBox()
{
    loadViewIfNeeded();
    return m_project;
}

QPushButton* StartTaskActivityController::startButton()
{
    loadViewIfNeeded();
    return m_start;
}

QString StartTaskActivityController::errorText() const
{
    return m_error && m_error->isVisible() ? m_error->text() : QString();
}

StartTaskActivityNotification StartTaskActivityController::currentRequest()
{
    loadViewIfNeeded();
    StartTaskActivityNotification request;
    request.title = StartTaskActivityNotification::boundedTitle(m_title->text());
    const QVariant project = m_project->currentData();
    if (project.isValid()) request.projectID = project.toLongLong();
    return request;
}

bool StartTaskActivityController::start()
{
    const StartTaskActivityNotification request = currentRequest();
    try {
        postDistributedNotification(request.makeNotification());
    } catch (const std::exception& error) {
        Log::Logger(QStringLiteral("info.kestrova.HalvikUI"), QStringLiteral("StartTaskActivityController"))
            .error(QStringLiteral("The start request could not be made: %1").arg(QString::fromUtf8(error.what())));
        m_error->setText(L("The timer could not be started.", "Time Entry Editor: Error when a timer could not be started."));
        m_error->setVisible(true);
        return false;
    }
    emit finished(true);
    if (m_popover) m_popover->close();
    return true;
}

void StartTaskActivityController::cancel()
{
    emit finished(false);
    if (m_popover) m_popover->close();
}

QPointer<Popover> StartTaskActivityController::presentForSendingNotification(
    std::shared_ptr<PotentiallyMutableDatabase> db, const QRect& rect, QWidget* view, RectEdge preferredEdge,
    std::optional<Identifier<Project>> suggestedProjectID, std::optional<QString> suggestedTitle)
{
    auto controller = std::make_shared<StartTaskActivityController>(std::move(db), suggestedProjectID,
                                                                    std::move(suggestedTitle));
    auto* popover = new Popover;
    popover->setBehavior(PopoverBehavior::applicationDefined);
    popover->setAnimates(MainAppPreferences::sharedInstance().popoverAnimationsEnabled());
    popover->setContentViewController(controller);
    controller->setHostingPopover(popover);
    // Nobody else owns it: it goes once it closed.
    QObject::connect(popover, &Popover::didClose, popover, &QObject::deleteLater);
    popover->show(rect, view, preferredEdge);
    controller->titleField()->setFocus();
    return popover;
}
