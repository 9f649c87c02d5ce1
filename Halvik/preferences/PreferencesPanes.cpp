#include "preferences/PreferencesPanes.h"

#include "HalvikUI/DatabaseWrapper.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Localization.h"

#include <QLabel>
#include <QVBoxLayout>

using PreferencesPaneIdentifiers::identifierWithSuffix;

namespace {

constexpr QSize paneIconSize(56, 56);

QIcon paneIcon(const QString& name, const QString& title)
{
    return SystemSymbols::image(name, title);
}

// The icon and title of a pane without content yet, centred in a pane of
// the usual size.
QWidget* makeEmptyPaneView(const QIcon& icon, const QString& title)
{
    auto* view = new QWidget;
    view->setMinimumSize(preferencesPaneDefaultSize);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->addStretch(1);
    auto* image = new QLabel;
    image->setAlignment(Qt::AlignCenter);
    image->setPixmap(icon.pixmap(paneIconSize));
    layout->addWidget(image);
    auto* label = new QLabel(title);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    layout->addWidget(label);
    layout->addStretch(1);
    return view;
}

std::vector<StackedElementPointer> emptyStackedPane(const QIcon& icon, const QString& title)
{
    return {std::make_shared<ImageElement>(icon, paneIconSize, StackViewGravity::center),
            std::make_shared<SpacerElement>(10, std::nullopt, 0, StackViewGravity::center),
            TextElement::system(title, QFont::DemiBold, std::nullopt, Qt::AlignCenter, StackViewGravity::center)};
}

}  // namespace

// MARK: - Panes without content yet

void EmptyPreferencesPaneController::loadView()
{
    setView(makeEmptyPaneView(toolbarItemImage(), preferencePaneTitle()));
}

// MARK: - Integrations

IntegrationsPreferencesViewController::IntegrationsPreferencesViewController()
{
    setPreferredContentSize(preferencesPaneDefaultSize);
    setTitle(preferencePaneTitle());
}

QString IntegrationsPreferencesViewController::preferencePaneIdentifier() const
{
    return identifierWithSuffix(QStringLiteral("integrations"));
}

QString IntegrationsPreferencesViewController::preferencePaneTitle() const
{
    return L("Integrations", "Preferences: Integrations: Title of the preferences pane.");
}

// MARK: - Calendar

CalendarPreferencesViewController::CalendarPreferencesViewController()
    : StackedElementsViewController(emptyStackedPane(SystemSymbols::image(QStringLiteral("calendar")),
                                                     L("Calendar", "Preferences: Calendar: Title of the preferences pane.")))
{
    setPreferredContentSize(preferencesPaneDefaultSize);
    setTitle(preferencePaneTitle());
}

QString CalendarPreferencesViewController::preferencePaneIdentifier() const
{
    return identifierWithSuffix(QStringLiteral("calendar"));
}

QString CalendarPreferencesViewController::preferencePaneTitle() const
{
    return L("Calendar", "Preferences: Calendar: Title of the preferences pane.");
}

QIcon CalendarPreferencesViewController::toolbarItemImage() const
{
    return paneIcon(QStringLiteral("calendar"), preferencePaneTitle());
}

// MARK: - Account

SyncPreferencesController::SyncPreferencesController(SyncCoordinator* syncCoordinator,
                                                     SyncPreferencesControllerDelegate* delegate)
    : StackedElementsViewController(emptyStackedPane(SystemSymbols::image(QStringLiteral("cloud")),
                                                     L("Account", "Preferences: Sync: Title of the preferences pane.")))
    , m_syncCoordinator(syncCoordinator)
    , m_delegate(delegate, delegate ? delegate->syncPreferencesDelegateLifetime() : std::weak_ptr<const void>())
{
    setPreferredContentSize(preferencesPaneDefaultSize);
    setTitle(preferencePaneTitle());
}

QString SyncPreferencesController::preferencePaneIdentifier() const
{
    return identifierWithSuffix(QStringLiteral("sync"));
}

QString SyncPreferencesController::preferencePaneTitle() const
{
    return L("Account", "Preferences: Sync: Title of the preferences pane.");
}

QIcon SyncPreferencesController::toolbarItemImage() const
{
    return paneIcon(QStringLiteral("cloud"), preferencePaneTitle());
}

// MARK: - The pane list

std::vector<std::shared_ptr<ViewController>> makePreferencesPanes(SyncPreferencesControllerDelegate* syncDelegate)
{
    const auto wrapper = DatabaseWrapper::sharedInstance();
    std::shared_ptr<PotentiallyMutableDatabase> db = wrapper ? wrapper->db() : nullptr;
    SyncCoordinator* coordinator = wrapper ? &wrapper->syncManager().syncCoordinator() : nullptr;
    return {
        std::make_shared<GeneralPreferencesViewController>(),
        std::make_shared<MenuItemPreferencesViewController>(),
        std::make_shared<AdvancedPreferencesViewController>(),
        std::make_shared<IntegrationsPreferencesViewController>(),
        std::make_shared<CalendarPreferencesViewController>(),
        std::make_shared<ProjectRuleOrderViewController>(db),
        std::make_shared<ExclusionsPreferencesViewController>(db),
        std::make_shared<SyncPreferencesController>(coordinator, syncDelegate),
    };
}
