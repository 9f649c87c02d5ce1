#include "linux/WindowSourceChoice.h"

#include "linux/GnomeShellWindowSource.h"
#include "linux/KWinWindowSource.h"
#include "linux/WaylandClient.h"
#include "linux/WaylandIdleSource.h"
#include "linux/WaylandWindowSource.h"
#include "linux/X11WindowSource.h"

#include "foundation/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace {

Log::Logger choiceLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("Desktop"));
}

bool isWayland(const SessionFacts& facts)
{
    if (facts.sessionType.compare(QLatin1String("x11"), Qt::CaseInsensitive) == 0) return false;
    return !facts.waylandDisplay.isEmpty() ||
           facts.sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

bool offers(const SessionFacts& facts, const char* interface)
{
    return facts.waylandGlobals.contains(QLatin1String(interface));
}

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
bool desktopIs(const SessionFacts& facts, const char* name)
{
    const QStringList names = facts.currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& entry : names) {
        if (entry.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

const QString kwinName = QStringLiteral("org.kde.KWin");
const QString gnomeShellName = QStringLiteral("org.gnome.Shell");

}  // namespace

SessionFacts SessionFacts::current()
{
    SessionFacts facts;
    facts.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    facts.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    facts.x11Display = qEnvironmentVariable("DISPLAY");
    facts.currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    if (!facts.waylandDisplay.isEmpty() && facts.sessionType.compare(QLatin1String("x11"), Qt::CaseInsensitive) != 0)
        facts.waylandGlobals = waylandGlobalInterfaces(facts.waylandDisplay);
    if (isWayland(facts)) {
        if (QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface()) {
            for (const QString& name : {kwinName, gnomeShellName}) {
                if (const QDBusReply<bool> has = bus->isServiceRegistered(name); has.isValid() && has.value())
                    facts.busNames << name;
            }
        }
    }
    return facts;
}

SourceChoice chooseSources(const SessionFacts& facts)
{
    SourceChoice choice;
    const QString desktop = facts.currentDesktop.isEmpty() ? QStringLiteral("an unnamed desktop") : facts.currentDesktop;
    if (!isWayland(facts)) {
        choice.windows = facts.x11Display.isEmpty() ? WindowRoute::none : WindowRoute::x11;
        choice.idle = facts.x11Display.isEmpty() ? IdleRoute::dbus : IdleRoute::x11;
        choice.reason = facts.x11Display.isEmpty() ? QStringLiteral("no X11 or Wayland display")
                                                   : QStringLiteral("an X11 session of %1").arg(desktop);
        return choice;
    }
    const bool notifies = offers(facts, "ext_idle_notifier_v1") || offers(facts, "org_kde_kwin_idle");
    choice.idle = notifies ? IdleRoute::waylandNotify : IdleRoute::dbus;
    if (offers(facts, "zwlr_foreign_toplevel_manager_v1")) {
        choice.windows = WindowRoute::wlrForeignToplevel;
        choice.reason = QStringLiteral("a Wayland session of %1 with the wlroots toplevel manager").arg(desktop);
        return choice;
    }
    // KDE Plasma and GNOME by their names on the bus, else by the session's
    // desktop name (the bus may not be reachable yet).
    const bool kwin = facts.busNames.contains(kwinName);
    const bool gnome = facts.busNames.contains(gnomeShellName);
    if (kwin || (!gnome && desktopIs(facts, "KDE"))) {
        choice.windows = WindowRoute::kwinScript;
        choice.reason = QStringLiteral("a Wayland session of %1 with KWin, through our KWin script").arg(desktop);
        return choice;
    }
    if (gnome || desktopIs(facts, "GNOME")) {
        choice.windows = WindowRoute::gnomeShellExtension;
        choice.reason = QStringLiteral("a Wayland session of %1 with GNOME Shell, through our Shell extension").arg(desktop);
        return choice;
    }
    if (!facts.x11Display.isEmpty()) {
        // Only the windows of XWayland clients are seen.
        choice.windows = WindowRoute::x11;
        choice.reason = facts.waylandGlobals.isEmpty() && !facts.waylandDisplay.isEmpty()
                            ? QStringLiteral("a Wayland session of %1 whose compositor cannot be reached: only the "
                                             "windows of X11 applications (XWayland) are seen").arg(desktop)
                            : QStringLiteral("a Wayland session of %1 without a toplevel manager we read: only the "
                                             "windows of X11 applications (XWayland) are seen").arg(desktop);
        return choice;
    }
    choice.windows = WindowRoute::none;
    choice.reason = QStringLiteral("a Wayland session of %1 without a toplevel manager we read and without XWayland: "
                                   "no window is seen").arg(desktop);
    return choice;
}

LinuxDesktop::Sources makeSessionSources()
{
    const SessionFacts facts = SessionFacts::current();
    const SourceChoice choice = chooseSources(facts);
    LinuxDesktop::Sources sources;
    QString windowKind = QStringLiteral("none");
    switch (choice.windows) {
    case WindowRoute::x11: {
        auto x11 = std::make_unique<X11WindowSource>();
        if (!x11->available()) {
            choiceLog().error(QStringLiteral("the real desktop has no display (%1): no application, window or idle "
                                             "time is seen, as on the null desktop")
                                  .arg(x11->connectionError()));
        }
        windowKind = x11->kind();
        sources.windows = std::move(x11);
        break;
    }
    case WindowRoute::wlrForeignToplevel: {
        auto wayland = std::make_unique<WaylandToplevelWindowSource>();
        if (!wayland->available()) {
            choiceLog().error(QStringLiteral("the Wayland toplevel manager cannot be read (%1): no window is seen")
                                  .arg(wayland->connectionError()));
        }
        windowKind = wayland->kind();
        sources.windows = std::move(wayland);
        break;
    }
    case WindowRoute::kwinScript: {
        auto kwin = std::make_unique<KWinScriptWindowSource>();
        if (!kwin->available()) {
            choiceLog().error(QStringLiteral("KWin does not run our script (%1): no window is seen")
                                  .arg(kwin->connectionError()));
        }
        windowKind = kwin->kind();
        sources.windows = std::move(kwin);
        break;
    }
    case WindowRoute::gnomeShellExtension: {
        // Without the extension the source says why itself, once.
        auto gnome = std::make_unique<GnomeShellWindowSource>();
        windowKind = gnome->kind();
        sources.windows = std::move(gnome);
        break;
    }
    case WindowRoute::none:
        choiceLog().error(QStringLiteral("the real desktop sees no window (%1): no application or window is seen, as on "
                                         "the null desktop").arg(choice.reason));
        break;
    }

    std::vector<std::unique_ptr<IdleSource>> idle;
    if (choice.idle == IdleRoute::x11) idle.push_back(makeXScreenSaverIdleSource());
    if (choice.idle == IdleRoute::waylandNotify) idle.push_back(makeWaylandIdleSource(facts.waylandDisplay));
    if (choice.idle == IdleRoute::x11) {
        idle.push_back(makeScreenSaverIdleSource());
        idle.push_back(makeMutterIdleSource());
    } else {
        idle.push_back(makeMutterIdleSource());
        idle.push_back(makeScreenSaverIdleSource());
    }
    QStringList idleKinds;
    for (const auto& source : idle) {
        if (source) idleKinds << source->kind();
    }
    sources.idle = std::make_unique<FallbackIdleSource>(std::move(idle));
    choiceLog().notice(QStringLiteral("%1: window source %2, idle time from %3")
                           .arg(choice.reason, windowKind, idleKinds.join(QStringLiteral(", then "))));
    return sources;
}
