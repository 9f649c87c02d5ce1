#pragma once

// The window source of GNOME Shell on Wayland: a small Shell extension of
// ours ("halvik-windows@kestrova.info") reports the windows (title, WM
// class, app id, pid, minimised) and the focused one over the session bus,
// from inside the shell: a method answering them now and a signal on every
// change. Only gnome-shell (the owner of org.gnome.Shell) is heard.
//
// The extension is put into the user's extension folder only when the user
// agrees to give access (accessRequested, from the prompt that asks for
// accessibility access), and enabled through org.gnome.Shell.Extensions; a
// shell that was running before it was installed starts it with the next
// login. Without it, the log says so once and no window is seen: nothing is
// guessed.

#include "linux/ReportedWindows.h"

#include <QString>

#include <memory>
#include <optional>

class GnomeShellWindowSource final : public ReportedWindowSource {
public:
    struct Options {
        QString busAddress;  // empty: the session bus
        QString dataHome;    // where the extension is installed (empty: $XDG_DATA_HOME, else ~/.local/share)
    };

    explicit GnomeShellWindowSource(Options options);
    GnomeShellWindowSource() : GnomeShellWindowSource(Options{}) {}
    ~GnomeShellWindowSource() override;
    GnomeShellWindowSource(const GnomeShellWindowSource&) = delete;
    GnomeShellWindowSource& operator=(const GnomeShellWindowSource&) = delete;

    QString kind() const override { return QStringLiteral("gnome-shell-extension"); }
    // Our extension runs in the shell and reports.
    bool available() const override;
    // Why no window is seen (empty while the extension reports).
    QString connectionError() const;

    bool activate(pid_t pid) override;
    bool hide(pid_t pid, bool hidden) override;
    // Installs the extension (for the shell's version) and enables it.
    void accessRequested() override;
    // The extension is neither reporting nor installed (once installed, the
    // shell starts it at the next login).
    bool needsAccess() const override;

    static QString extensionUuid() { return QStringLiteral("halvik-windows@kestrova.info"); }
    static QString objectPath() { return QStringLiteral("/info/kestrova/Halvik/FocusedWindow"); }
    static QString interfaceName() { return QStringLiteral("info.kestrova.Halvik.FocusedWindow"); }
    // Writes the extension's files into `dataHome`/gnome-shell/extensions;
    // `shellMajorVersion` chooses its form (45 and later: modules; 0: unknown,
    // the older form). False with `error` when they cannot be written.
    static bool installExtension(const QString& dataHome, int shellMajorVersion, QString* error = nullptr);
    // Asks the shell to enable the extension; false when it cannot.
    bool enableExtension();

    struct State;  // private to the implementation

protected:
    ReportedWindowModel& model() const override;

private:
    std::shared_ptr<State> d;
};
