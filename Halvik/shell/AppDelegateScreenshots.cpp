#include "shell/AppDelegateScreenshots.h"

#include "HalvikUI/OnboardingWindowControllerV2.h"
#include "appkit/Alert.h"
#include "appkit/Screenshots.h"
#include "shell/AppDelegate.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QImage onboarding(std::optional<std::vector<std::shared_ptr<ViewController>>> pages)
{
    auto controller = std::make_shared<OnboardingWindowControllerV2>(QStringLiteral("screenshots"));
    if (pages) controller->setViewControllers(std::move(*pages));
    Window* window = controller->window();
    const QImage image = screenshots::grab(window, window->size());
    window->hide();
    return image;
}

QImage dataImportedAlert()
{
    // The alert as the desktop shows it, attached to a window of its own.
    Window host;
    host.resize(480, 200);
    auto alert = AppDelegate::makeDataImportedAlert();
    Alert::beginSheet(alert, &host);
    return screenshots::grabOpenMessageBoxes();
}

}  // namespace

void registerAppDelegateScreenshots()
{
    screenshots::add(QStringLiteral("onboarding"), [](const screenshots::Context&) { return onboarding(std::nullopt); }, true);
    screenshots::add(QStringLiteral("onboarding-sign-in"), [](const screenshots::Context&) {
        return onboarding(std::vector<std::shared_ptr<ViewController>>{
            std::make_shared<SyncLoginController>(nullptr, QStringLiteral("screenshots"), std::nullopt)});
    });
    screenshots::add(QStringLiteral("alert-data-imported"), [](const screenshots::Context&) { return dataImportedAlert(); });
}
