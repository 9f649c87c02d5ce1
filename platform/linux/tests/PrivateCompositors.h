#pragma once

// Private KWin and GNOME Shell compositors for the Wayland tests, on top of
// a PrivateDesktop (its session bus, folders and clean-up), each headless
// (kwin_wayland --virtual; gnome-shell --headless with mutter's virtual
// monitor), with a runtime folder of its own inside the desktop's and the
// desktop's private session bus. Neither refuses root.
//
//     PrivateDesktop desktop(options);             // no display; GNOME Shell also needs .systemBus
//     ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
//     PrivateKWin kwin(desktop);
//     ASSERT_TRUE(kwin.start()) << kwin.error().toStdString();
//     WaylandTestClient client(kwin.clientEnvironment(), [&] { return kwin.log(); }, "Budget.ods");

#include "PrivateDesktop.h"

#include <QDBusMessage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <optional>

// Calls a method on the bus at `address` (a connection of its own, closed
// after); the reply, an error message when the call failed.
QDBusMessage callOnBus(const QString& address, const QString& service, const QString& path, const QString& interface,
                       const QString& method, const QVariantList& arguments = {});

class PrivateCompositor {
public:
    virtual ~PrivateCompositor();
    PrivateCompositor(const PrivateCompositor&) = delete;
    PrivateCompositor& operator=(const PrivateCompositor&) = delete;

    // Starts the compositor and waits until its socket is there and it
    // answers on the bus; false with error() (its log) otherwise.
    virtual bool start(std::chrono::milliseconds timeout = std::chrono::seconds(30)) = 0;
    QString error() const { return m_error; }
    QString log() const;
    QString waylandSocket() const { return m_waylandSocket; }  // absolute: WAYLAND_DISPLAY for clients
    pid_t pid() const;

    // The desktop's environment for a native Wayland client.
    QProcessEnvironment clientEnvironment() const;

protected:
    PrivateCompositor(PrivateDesktop& desktop, QString name, QString desktopName);
    // Starts `program` with `arguments` and `variables` on top of the
    // desktop's environment, and waits for its socket and for `ready`.
    bool launch(const QString& program, const QStringList& arguments, const QStringList& variables,
                const std::function<bool()>& ready, std::chrono::milliseconds timeout);

    PrivateDesktop& m_desktop;
    QString m_name;         // its log's name and folder
    QString m_desktopName;  // XDG_CURRENT_DESKTOP for its clients
    QString m_root;
    QString m_runtime;
    QString m_socketName;
    QString m_waylandSocket;
    QString m_error;
    QProcess* m_process = nullptr;
};

class PrivateKWin final : public PrivateCompositor {
public:
    explicit PrivateKWin(PrivateDesktop& desktop);
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(30)) override;
    // Whether KWin has a script loaded under `pluginName`.
    std::optional<bool> isScriptLoaded(const QString& pluginName) const;
};

class PrivateGnomeShell final : public PrivateCompositor {
public:
    // The shell reads extensions from the desktop's data folder
    // (dataHome()/gnome-shell/extensions); its settings stay in memory.
    explicit PrivateGnomeShell(PrivateDesktop& desktop);
    // Also leaves the overview the shell starts in, so that windows take focus.
    bool start(std::chrono::milliseconds timeout = std::chrono::seconds(30)) override;
};
