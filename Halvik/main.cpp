// The main application's entry: its command-line modes, one instance per
// profile (a second start hands its URLs and files to the first and exits),
// the database, then the application's run loop.

#include "HalvikIntegrations/HalvikIntegrations.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "appkit/Application.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Log.h"
#include "linux/LinuxDesktop.h"
#include "screenshots/ScreenshotMode.h"
#include "main-window/MainWindowController.h"
#include "shell/AppDelegate.h"
#include "shell/MainMenu.h"
#include "shell/ApplicationInstance.h"
#include "shell/ApplicationScripting.h"
#include "shell/DesktopIntegration.h"
#include "shell/Launch.h"

#include "foundation/Profile.h"
#include "linux/QtPlatformChoice.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.Halvik2"), QStringLiteral("main"));
    return log;
}

int installDesktopEntry()
{
    const auto result = DesktopIntegration::install(Profile::xdgDataHome(), DesktopIntegration::bundledTemplateFolder(),
                                                    QCoreApplication::applicationFilePath());
    if (!result.ok) {
        std::fprintf(stderr, "Halvik: %s\n", qPrintable(result.error));
        return 1;
    }
    for (const QString& file : result.written) std::printf("%s\n", qPrintable(file));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt stops a program whose platform plugin cannot start: say why instead.
    if (const QtPlatformChoice platform = prepareQtPlatform();
        !platform.usable && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Halvik: cannot show a window: %s\n", qPrintable(platform.reason));
        logger().error(QStringLiteral("cannot show a window: %1").arg(platform.reason));
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvik"));
    QApplication::setDesktopFileName(QStringLiteral("info.kestrova.Halvik2"));
    QApplication::setWindowIcon(SystemSymbols::applicationIcon());

    const Launch::CommandLine commandLine = Launch::parseCommandLine(QCoreApplication::arguments());
    if (!commandLine.error.isEmpty()) {
        std::fprintf(stderr, "Halvik: %s\n", qPrintable(commandLine.error));
        return 2;
    }
    if (commandLine.installDesktopEntry) return installDesktopEntry();

    // ---- "--screenshots DIR" ----
    // The screenshot mode renders every registered screenshot into DIR and
    // exits; it is called here, before the one-instance rule, so it runs
    // beside a running application.
    if (!commandLine.screenshotsDirectory.isEmpty()) return ScreenshotMode::run(commandLine.screenshotsDirectory);

    // ---- The real desktop (HALVIK_DESKTOP unset or "linux") ----
    registerLinuxDesktop();

    // ---- One instance per profile ----
    const LaunchRequest request = LaunchRequest::fromArguments(commandLine.inputs, QDir::currentPath());
    for (const QString& refused : request.refused)
        std::fprintf(stderr, "Halvik: refused \"%s\" (not a URL or file that can be opened)\n", qPrintable(refused));
    ApplicationInstance instance;
    switch (instance.claimOrForward(request)) {
    case ApplicationInstance::Outcome::forwarded:
        return 0;
    case ApplicationInstance::Outcome::failed:
        std::fprintf(stderr, "Halvik: another instance runs for this profile but does not answer\n");
        return 1;
    case ApplicationInstance::Outcome::primary:
        break;
    }
    NSApplication& application = NSApplication::shared();
    instance.setHandlers({
        [&application](const QStringList& urls) {
            logger().info(QStringLiteral("Opening %1 URL(s): %2").arg(urls.size()).arg(urls.join(QLatin1Char(' '))));
            application.openURLs(urls);
        },
        [&application](const QStringList& files) {
            logger().info(QStringLiteral("Opening %1 file(s): %2").arg(files.size()).arg(files.join(QLatin1Char(' '))));
            application.openFiles(files);
        },
        [&application] { application.activateIgnoringOtherApps(true); },
        ApplicationScripting::titleOfCurrentSelection,
        ApplicationScripting::linkToCurrentSelection,
    });
    std::printf("Halvik: serving %s\n", qPrintable(instance.usesBus() ? ApplicationInstance::serviceName() : ApplicationInstance::socketPath()));
    std::fflush(stdout);

    // ---- The database (the first window's fonts load meanwhile) ----
    Launch::loadFontsInBackground();
    Launch::presentDatabaseErrorsAsAlerts();
    const auto database = Launch::openDatabaseOrAlert();

    // ---- The application's delegate ----
    // It makes the sample data, starts the helper and chooses the first
    // window when launching finishes; URLs and files handed over below wait
    // until then.
    registerMainWindowStoryboard();
    AppDelegate delegate;
    application.setDelegate(&delegate);
    application.setMainMenu(makeMainMenu());

    // What this start was asked to open goes the same way as what later
    // starts forward.
    instance.deliver(request.urls, request.files);

    const int status = application.run();
    application.setDelegate(nullptr);
    DatabaseWrapper::setSharedInstance(nullptr);
    return status;
}
