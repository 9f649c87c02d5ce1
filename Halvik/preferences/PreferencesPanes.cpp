#include "preferences/PreferencesPanes.h"

#include "HalvikUI/DatabaseWrapper.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Localization.h"

#include <QLabel>
#include <QVBoxLayout>

using PreferencesPaneIdentifiers::identifierWithSuffix;

namespace {

constexpr QSize paneIconSize(56, 56);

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

}  // namespace

// MARK: - Panes without content yet

void EmptyPreferencesPaneController::loadView()
{
    setView(makeEmptyPaneView(toolbarItemImage(), preferencePaneTitle()));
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
