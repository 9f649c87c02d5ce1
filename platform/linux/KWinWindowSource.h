#pragma once

// The window source of KDE Plasma on Wayland: a small KWin script of ours,
// loaded into the running KWin over org.kde.KWin /Scripting (loadScript,
// then run), reports the windows (caption, resource class and name, desktop
// file name, pid, minimised) and which one is active to an object of ours
// on the session bus, on every activation (clientActivated in Plasma 5,
// windowActivated in Plasma 6), caption change, new, closed and minimised
// window. The script also asks us for requests (the window list again, or a
// window to activate or minimise): it holds a call to us open, which we
// answer when a request comes or after a while with none.
//
// Only the process that owns org.kde.KWin may report: calls from any other
// peer are refused (and said once in the log). Our bus name and the
// script's name carry the profile's scope and the program's name. The
// script is unloaded when the source goes.

#include "linux/ReportedWindows.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class KWinScriptWindowSource final : public ReportedWindowSource {
public:
    struct Options {
        QString busAddress;       // empty: the session bus
        QString scriptDirectory;  // where the script file is written (empty: the profile's runtime folder)
        // How long the start waits for KWin and the script's first report.
        std::chrono::milliseconds timeout{3000};
    };

    explicit KWinScriptWindowSource(Options options);
    KWinScriptWindowSource() : KWinScriptWindowSource(Options{}) {}
    ~KWinScriptWindowSource() override;
    KWinScriptWindowSource(const KWinScriptWindowSource&) = delete;
    KWinScriptWindowSource& operator=(const KWinScriptWindowSource&) = delete;

    QString kind() const override { return QStringLiteral("kwin-script"); }
    // KWin runs our script.
    bool available() const override;
    QString connectionError() const;

    bool activate(pid_t pid) override;
    bool hide(pid_t pid, bool hidden) override;

    // Asks the script for the window list again (answered by a report).
    void requestWindows();
    // The name KWin knows the script by, and the bus name the script calls.
    QString pluginName() const;
    QString serviceName() const;
    // The script's name for the `instance`-th source of `program` (file name) in this profile.
    static QString pluginNameFor(const QString& program, int instance = 1);
    static QString objectPath();
    static QString interfaceName();
    // Calls to our object refused because they came from another peer.
    int refusedCalls() const;

    // The script's text, calling `service`.
    static QString scriptText(const QString& service);

    struct State;  // private to the implementation

protected:
    ReportedWindowModel& model() const override;

private:
    std::shared_ptr<State> d;
};
