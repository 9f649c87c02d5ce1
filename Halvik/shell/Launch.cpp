#include "shell/Launch.h"

#include "HalvikDatabase/Database.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "appkit/Alert.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QThreadPool>

namespace {

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.Halvik2"), QStringLiteral("Launch"));
    return log;
}

}  // namespace

namespace Launch {

void presentDatabaseErrorsAsAlerts()
{
    DatabaseErrorPresentation::setDefaultPresenter([](const DatabaseError& error, const QString& file, int line) {
        logger().error(QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(error.message()));
        Alert alert;
        alert.setAlertStyle(NSAlertStyleWarning);
        alert.setMessageText(Localization::localizedString("The change could not be saved.",
                                             "Database Error: Title of the alert shown when reading or writing the database failed."));
        alert.setInformativeText(error.message());
        alert.runModal();
    });
}

void loadFontsInBackground()
{
    // Fonts are safe to use off the main thread (the font database locks
    // itself); the face and configuration it loads are shared by every
    // thread afterwards. The run loop's end waits for the work, so it never
    // meets the font database's teardown.
    auto* pool = new QThreadPool(qApp);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, pool, [pool] { pool->waitForDone(); });
    const QFont font = QApplication::font();
    pool->start([font] {
        QImage image(96, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (const bool bold : {false, true}) {
            QFont face = font;
            face.setBold(bold);
            painter.setFont(face);
            painter.drawText(QPointF(0, 16), QStringLiteral("Today 0123456789 \u2013 \u25B6"));
            (void)QFontMetrics(face).horizontalAdvance(QStringLiteral("Yesterday"));
        }
    });
}

std::shared_ptr<DatabaseWrapper> openDatabaseOrAlert(const QString& path)
{
    const QString file = path.isEmpty() ? PotentiallyMutableDatabase::defaultPath() : path;
    try {
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = file;
        auto wrapper = std::make_shared<DatabaseWrapper>(PotentiallyMutableDatabase::open(configuration));
        // The helper writes the same file.
        wrapper->db()->observeChangesFromOtherProcesses(2.0);
        DatabaseWrapper::setSharedInstance(wrapper);
        return wrapper;
    } catch (const std::exception& error) {
        const QString message = QString::fromUtf8(error.what());
        logger().error(QStringLiteral("Cannot open the database %1: %2").arg(file, message));
        Alert alert;
        alert.setAlertStyle(NSAlertStyleCritical);
        alert.setMessageText(Localization::localizedString("The time database could not be opened.",
                                             "Database Error: Title of the alert shown when the database file cannot be opened at launch."));
        alert.setInformativeText(
            Localization::format(Localization::localizedString("%@\n\n%@\n\nThe file was left unchanged. Halvik runs without data until the problem is solved.",
                                   "Database Error: Text of the alert shown when the database file cannot be opened at launch (the file's path, then the error)."),
                   {QFileInfo(file).absoluteFilePath(), message}));
        alert.runModal();
        return nullptr;
    }
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--install-desktop-entry")) {
            line.installDesktopEntry = true;
        } else if (argument == QLatin1String("--screenshots")) {
            if (i + 1 >= arguments.size()) {
                line.error = QStringLiteral("--screenshots needs a folder");
                break;
            }
            line.screenshotsDirectory = arguments[++i];
        } else if (argument == QLatin1String("--")) {
            line.inputs += arguments.mid(i + 1);
            break;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            // Options of Qt and of the desktop (-platform, --display …) were
            // taken by QApplication; anything else is ignored.
            continue;
        } else {
            line.inputs << argument;
        }
    }
    return line;
}

}  // namespace Launch
