#include "HalvikIntegrations/HalvikIntegrations.h"

#include "HalvikDatabase/Mutations.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/IntegrationViews.h"
#include "foundation/Localization.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace IntegrationDescriptorViews {

QLabel* imageView(const QIcon& icon)
{
    auto* view = new QLabel;
    view->setFixedSize(iconSize, iconSize);
    view->setAlignment(Qt::AlignCenter);
    if (!icon.isNull()) view->setPixmap(icon.pixmap(QSize(iconSize, iconSize)));
    return view;
}

QLabel* titleLabel(const QString& text, bool bold)
{
    auto* label = new QLabel(text);
    convertToLabelStyle(label);
    label->setWordWrap(false);
    QFont font = Appearance::fonts::preferencesText();
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
    return label;
}

}  // namespace IntegrationDescriptorViews

// MARK: - Creation sheet

IntegrationCreationViewController::IntegrationCreationViewController(std::shared_ptr<PotentiallyMutableDatabase> db,
                                                                     IntegrationDescriptor integrationDescriptor)
    : m_db(std::move(db)), m_descriptor(std::move(integrationDescriptor))
{
    setTitle(L("Add %1", "Integrations: Title of the set-up sheet of an integration.").arg(m_descriptor.metadata().title));
}

void IntegrationCreationViewController::loadView()
{
    const auto metadata = m_descriptor.metadata();
    m_onlyClose = m_db && IntegrationCreation::isAlreadySetUp(m_descriptor, HalvikIntegrationsDatabaseAdapter(m_db).integrations());

    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    // The sheet keeps the size of its content.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(IntegrationDescriptorViews::imageView(IntegrationIcons::displayIcon(m_descriptor)), 0, Qt::AlignTop);
    auto* title = IntegrationDescriptorViews::titleLabel(metadata.title, true);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    title->setFont(titleFont);
    header->addWidget(title, 1, Qt::AlignVCenter);
    layout->addLayout(header);

    auto* message = new QLabel;
    convertToLabelStyle(message);
    message->setWordWrap(true);
    message->setFixedWidth(380);
    message->setFont(Appearance::fonts::preferencesText());
    if (m_onlyClose) {
        message->setText(L("%1 is already set up. You can change its settings in the list of integrations.",
                           "Integrations: Set-up sheet text when the integration already exists.")
                             .arg(metadata.title));
    } else {
        message->setText(L("This system has no source of %1 data, so the integration brings in nothing here. "
                           "Adding it keeps its settings for the devices that have one.",
                           "Integrations: Set-up sheet text of an integration without a data source.")
                             .arg(metadata.title));
    }
    layout->addWidget(message);
    messageLabel = message;

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (m_onlyClose) {
        auto* close = new QPushButton(L("Close", "Integrations: Button that closes the set-up sheet."));
        close->setDefault(true);
        connect(close, &QPushButton::clicked, this, [this] { cancel(); });
        buttons->addWidget(close);
        cancelButton = close;
    } else {
        auto* cancelButtonView = new QPushButton(L("Cancel", "Integrations: Button that cancels the set-up."));
        connect(cancelButtonView, &QPushButton::clicked, this, [this] { cancel(); });
        auto* add = new QPushButton(L("Create", "Integrations: Button that creates the integration."));
        add->setDefault(true);
        connect(add, &QPushButton::clicked, this, [this] { create(); });
        buttons->addWidget(cancelButtonView);
        buttons->addWidget(add);
        cancelButton = cancelButtonView;
        createButton = add;
    }
    layout->addLayout(buttons);
    setView(view);
}

void IntegrationCreationViewController::create()
{
    loadViewIfNeeded();
    if (m_onlyClose) return;
    const QString title = m_descriptor.metadata().title;
    // Read again at the moment of creation: another window or process may
    // have set the kind up since the sheet opened.
    std::optional<QString> failure;
    if (!m_db) {
        failure = L("%1 could not be added because the database is not available.",
                    "Integrations: Error when an integration is created without a database.")
                      .arg(title);
    } else if (IntegrationCreation::isAlreadySetUp(m_descriptor, HalvikIntegrationsDatabaseAdapter(m_db).integrations())) {
        failure = L("%1 could not be added because it is already set up.",
                    "Integrations: Error when a single integration of a kind already exists.")
                      .arg(title);
    }
    const IntegrationDescriptor descriptor = m_descriptor;
    dismiss(nullptr);
    if (failure) IntegrationNotifications::post(IntegrationCreationFailed{*failure});
    else IntegrationNotifications::post(IntegrationCreation::completion(descriptor));
}

void IntegrationCreationViewController::cancel()
{
    dismiss(nullptr);
}

// MARK: - Configuration form

IntegrationEditingForm::IntegrationEditingForm(std::shared_ptr<PotentiallyMutableDatabase> db,
                                               IntegrationDescriptor descriptor,
                                               std::vector<IntegrationProject> integrationProjects,
                                               IntegrationStatus status)
    : m_db(std::move(db)), m_descriptor(std::move(descriptor)), m_projects(std::move(integrationProjects)), m_status(status)
{
}

IntegrationEditingForm::~IntegrationEditingForm()
{
    // A view nobody placed is still ours.
    if (m_view && !m_view->parent()) delete m_view.data();
}

QString IntegrationEditingForm::statusText(const IntegrationDescriptor& descriptor, const IntegrationStatus& status)
{
    const QString title = descriptor.metadata().title;
    switch (status.kind) {
    case IntegrationStatus::Kind::outdated:
        return L("This integration was set up with a newer version of Halvik. Update Halvik to change its settings.",
                 "Integrations: Configuration status of an integration that needs a newer version of the app.");
    case IntegrationStatus::Kind::requiresMacOSUpdate:
        return L("%1 needs version %2 of the operating system or later.",
                 "Integrations: Configuration status of an integration that needs a newer system.")
            .arg(title, status.requiredVersion ? status.requiredVersion->toString() : QStringLiteral("?"));
    case IntegrationStatus::Kind::usable:
        break;
    }
    return L("%1 is set up. This system has no source of its data, so nothing is brought in here.",
             "Integrations: Configuration status of a usable integration without a data source.")
        .arg(title);
}

std::vector<QCheckBox*> IntegrationEditingForm::visibilityBoxes() const
{
    std::vector<QCheckBox*> boxes;
    for (const auto& box : m_boxes)
        if (box) boxes.push_back(box.data());
    return boxes;
}

QWidget* IntegrationEditingForm::view()
{
    if (m_view) return m_view;
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(IntegrationDescriptorViews::imageView(IntegrationIcons::displayIcon(m_descriptor)));
    header->addWidget(IntegrationDescriptorViews::titleLabel(m_descriptor.metadata().title, true), 1);
    layout->addLayout(header);

    auto* status = new QLabel(statusText(m_descriptor, m_status));
    convertToLabelStyle(status);
    status->setWordWrap(true);
    status->setFont(Appearance::fonts::preferencesText());
    layout->addWidget(status);
    m_statusLabel = status;

    layout->addSpacing(6);
    auto* projectsTitle = IntegrationDescriptorViews::titleLabel(
        L("Projects", "Integrations: Heading of the projects an integration brings."), true);
    layout->addWidget(projectsTitle);
    if (m_projects.empty()) {
        auto* none = new QLabel(L("This integration has brought no projects yet.",
                                  "Integrations: Text when an integration has no projects."));
        convertToLabelStyle(none);
        none->setFont(Appearance::fonts::preferencesText());
        none->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(none);
    }
    const bool editable = m_status.kind != IntegrationStatus::Kind::outdated;
    for (const IntegrationProject& project : m_projects) {
        auto* box = new QCheckBox(project.title);
        box->setToolTip(L("Shown in Halvik when checked.", "Integrations: Tool tip of a project's visibility box."));
        box->setChecked(!project.isHidden);
        box->setEnabled(editable);
        const Identifier<IntegrationProject> id = project.id;
        QObject::connect(box, &QCheckBox::toggled, box, [id](bool checked) {
            IntegrationNotifications::post(IntegrationConfigurationChanged{IntegrationProject::SetIsHidden(!checked, id)});
        });
        layout->addWidget(box);
        m_boxes.emplace_back(box);
    }
    layout->addStretch(1);
    m_view = view;
    return view;
}

std::unique_ptr<IntegrationEditingForm> editingForm(const IntegrationDescriptor& descriptor,
                                                    std::shared_ptr<PotentiallyMutableDatabase> db,
                                                    std::vector<IntegrationProject> integrationProjects,
                                                    IntegrationStatus status)
{
    return std::make_unique<IntegrationEditingForm>(std::move(db), descriptor, std::move(integrationProjects), status);
}
