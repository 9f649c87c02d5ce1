#include "linux/QtPlatformChoice.h"

#include <QDir>
#include <QLibraryInfo>

#include <wayland-client.h>
#include <xcb/xcb.h>

namespace {

bool pluginInstalled(const QString& prefix)
{
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")};
    for (const QString& folder : folders) {
        if (!QDir(folder).entryList({QStringLiteral("libq%1*.so").arg(prefix)}, QDir::Files).isEmpty()) return true;
    }
    // Plugins may also come from QT_PLUGIN_PATH: then Qt is the judge.
    return !qEnvironmentVariableIsEmpty("QT_PLUGIN_PATH");
}

}  // namespace

bool waylandCompositorAnswers(const QString& display)
{
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return false;
    const QByteArray name = display.toLocal8Bit();
    wl_display* connection = wl_display_connect(display.isEmpty() ? nullptr : name.constData());
    if (!connection) return false;
    wl_display_disconnect(connection);
    return true;
}

bool x11ServerAnswers(const QString& display)
{
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : name.constData(), nullptr);
    const bool ok = connection && xcb_connection_has_error(connection) == 0;
    if (connection) xcb_disconnect(connection);
    return ok;
}

QtPlatformChoice prepareQtPlatform()
{
    QtPlatformChoice choice;
    const QString explicitPlatform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // "wayland:option", "xcb;wayland": the first name decides.
    const QString first = explicitPlatform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
    if (first == QLatin1String("offscreen") || first == QLatin1String("minimal")) {
        choice.platform = explicitPlatform;
        choice.reason = QStringLiteral("QT_QPA_PLATFORM is %1").arg(explicitPlatform);
        return choice;
    }
    const bool wayland = waylandCompositorAnswers() && pluginInstalled(QStringLiteral("wayland"));
    const bool x11 = x11ServerAnswers() && pluginInstalled(QStringLiteral("xcb"));
    if (!explicitPlatform.isEmpty()) {
        const bool starts = first.startsWith(QLatin1String("wayland")) ? wayland : first == QLatin1String("xcb") ? x11 : true;
        if (starts) {
            choice.usable = true;
            choice.platform = explicitPlatform;
            return choice;
        }
        qunsetenv("QT_QPA_PLATFORM");
        choice.reason = QStringLiteral("QT_QPA_PLATFORM is %1, but its display cannot be reached").arg(explicitPlatform);
        return choice;
    }
    const bool waylandSession = qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("x11");
    if (wayland && (waylandSession || !x11)) {
        choice.platform = QStringLiteral("wayland");
    } else if (x11) {
        choice.platform = QStringLiteral("xcb");
    } else if (wayland) {
        choice.platform = QStringLiteral("wayland");
    }
    if (choice.platform.isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && waylandCompositorAnswers() && !pluginInstalled(QStringLiteral("wayland")))
            choice.reason = QStringLiteral("the Wayland compositor answers, but Qt's Wayland platform plugin (qt6-wayland) is not installed, and no X server answers");
        else if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY"))
            choice.reason = QStringLiteral("neither WAYLAND_DISPLAY nor DISPLAY is set");
        else
            choice.reason = QStringLiteral("neither the Wayland compositor (WAYLAND_DISPLAY \"%1\") nor the X server (DISPLAY \"%2\") can be reached")
                                .arg(qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("DISPLAY"));
        return choice;
    }
    qputenv("QT_QPA_PLATFORM", choice.platform.toUtf8());
    choice.usable = true;
    return choice;
}
