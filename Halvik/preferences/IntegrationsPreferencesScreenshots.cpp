#include "preferences/IntegrationsPreferencesViewController.h"

#include "appkit/Button.h"
#include "appkit/Screenshots.h"
#include "appkit/Window.h"
#include "preferences/PreferencesPanes.h"
#include "preferences/PreferencesWindowControllerWithUndo.h"

#include <QScrollArea>

#include <functional>

namespace {

// The Integrations pane in the preferences window, prepared once it shows.
QImage paneImage(const std::function<void(IntegrationsPreferencesViewController& pane)>& prepare)
{
    auto controller = PreferencesWindowControllerWithUndo::makeConfigured(makePreferencesPanes(nullptr));
    IntegrationsPreferencesViewController* pane = nullptr;
    for (const auto& candidate : controller->preferencePanes())
        if ((pane = dynamic_cast<IntegrationsPreferencesViewController*>(candidate.get()))) break;
    if (!pane) return {};
    controller->activatePane(pane, false);
    Window* window = controller->window();
    (void)screenshots::grab(window);
    if (prepare) prepare(*pane);
    const QImage image = screenshots::grab(window);
    window->close();
    return image;
}

// Selects the row of that name, as a click does.
void selectRowNamed(IntegrationsPreferencesViewController& pane, const QString& name)
{
    if (!pane.listViewController || !pane.listViewController->tableView) return;
    const auto& rows = pane.listViewController->viewModel();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name) pane.listViewController->tableView->selectRowIndexes({int(i)}, false);
}

}  // namespace

void registerIntegrationsPreferencesScreenshots()
{
    screenshots::add(QStringLiteral("preferences-integrations"), [](const screenshots::Context&) {
        return paneImage(nullptr);
    }, true);
    screenshots::add(QStringLiteral("preferences-integrations-configure"), [](const screenshots::Context&) {
        return paneImage([](IntegrationsPreferencesViewController& pane) { selectRowNamed(pane, QStringLiteral("Screen Time")); });
    }, true);
    screenshots::add(QStringLiteral("preferences-integrations-unrecognized"), [](const screenshots::Context&) {
        return paneImage([](IntegrationsPreferencesViewController& pane) { selectRowNamed(pane, QStringLiteral("Issue Tracker")); });
    });
    screenshots::add(QStringLiteral("integration-creation-sheet"), [](const screenshots::Context&) {
        QImage sheet;
        (void)paneImage([&sheet](IntegrationsPreferencesViewController& pane) {
            const auto reminders = IntegrationDescriptor::fromRawValue(QStringLiteral("com.apple.Reminders"));
            if (!reminders || !pane.detailViewController) return;
            pane.selectOrAddIntegration(*reminders);
            ViewController* catalogue = pane.detailViewController->currentChild();
            if (!catalogue || catalogue->presentedViewControllers().empty()) return;
            ViewController* creation = catalogue->presentedViewControllers().front().get();
            if (QWidget* window = creation->view()->window()) {
                sheet = screenshots::grab(window);
                catalogue->dismissViewController(creation);
            }
        });
        return sheet;
    });
}
