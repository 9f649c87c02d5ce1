#pragma once

// Who an application on the Linux desktop is: its desktop entry (found from
// the window's WM_CLASS, else its executable, over the XDG data folders),
// and the identifier the programs key it on: the desktop entry's id, or,
// for applications the extractors know under another name, that name (the
// bundled table resources/linux-applications.json), else the WM_CLASS class.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

struct DesktopEntry {
    QString id;              // "org.mozilla.firefox": the file's path below applications/, "/" as "-", without ".desktop"
    QString path;            // the .desktop file
    QString name;            // Name, localised when a translation exists
    QString icon;            // Icon: a theme name or an absolute path
    QString exec;            // Exec, as written
    QString tryExec;
    QString startupWMClass;
    bool noDisplay = false;

    friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

namespace DesktopEntries {

// Reads the [Desktop Entry] group of one file; nothing when it is not an
// application entry (Type other than Application) or when it is hidden.
// `locale` is like "de_DE" (Name[de_DE], then Name[de], then Name).
std::optional<DesktopEntry> parse(const QString& path, const QString& id, const QString& locale);

// The words of an Exec line (quoting undone, "%%" kept as "%"), with the
// field codes removed, except that %f/%F/%u/%U become `files` (%f and %u the
// first only).
QStringList execArguments(const QString& exec, const QStringList& files = {});

// The program an Exec line runs: its first word, after "env" and VAR=value
// assignments.
QString execProgram(const QString& exec);

}  // namespace DesktopEntries

// All desktop entries of a list of data folders (each holding
// applications/), the earlier folder winning for the same id; matched
// against windows, cached. Thread-safe.
class DesktopEntryIndex {
public:
    explicit DesktopEntryIndex(QStringList dataFolders = defaultDataFolders(), QString locale = {});

    // The profile's data folder (Profile::xdgDataHome), then $XDG_DATA_DIRS
    // (else /usr/local/share and /usr/share), then the Flatpak and Snap
    // export folders when they are not listed already.
    static QStringList defaultDataFolders();
    QStringList dataFolders() const { return m_folders; }

    // The entry of an application with this WM_CLASS (instance, class) and
    // executable (any may be empty): StartupWMClass equal to the class or
    // instance; else an entry id equal to either (case aside, or its last
    // dot-separated part); else an entry whose Exec (or TryExec) runs the
    // executable. Nothing when none fits.
    std::optional<DesktopEntry> find(const QString& wmInstance, const QString& wmClass, const QString& executable) const;
    std::optional<DesktopEntry> entry(const QString& id) const;
    QList<DesktopEntry> entries() const;

    // The file of an icon name: an absolute path as it is; else the icon
    // theme folders (`theme`, then hicolor) of the data folders, largest
    // first, then pixmaps/.
    std::optional<QString> iconPath(const QString& icon, const QString& theme = {}) const;

private:
    void refreshLocked() const;

    QStringList m_folders;
    QString m_locale;
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable QDateTime m_checked;
    mutable QHash<QString, QDateTime> m_stamps;  // applications folder → modification time
    mutable QList<DesktopEntry> m_entries;        // in folder order
    mutable QHash<QString, std::optional<DesktopEntry>> m_found;
};

// Linux application ids to the identifiers the extractors are keyed on.
class ApplicationIdentifiers {
public:
    ApplicationIdentifiers() = default;
    // {"applications": {"<linux id>": "<identifier>", ...},
    //  "webApplications": {"<browser>": "<browser identifier>", ...}}; ids
    // compare without case. A web application's entry id
    // "<browser>-<32-letter app id>-<profile>" becomes
    // "<browser identifier>.app.<app id>". Nothing (with `error`) for a
    // malformed table.
    static std::optional<ApplicationIdentifiers> fromJson(const QByteArray& json, QString* error = nullptr);
    // resources/linux-applications.json of the bundles (loaded once; empty
    // when missing, with a log line).
    static const ApplicationIdentifiers& bundled();
    static void resetForTesting();

    // The identifier for a Linux id; the id itself when the table has none.
    QString identifierFor(const QString& linuxId) const;
    // The Linux ids the table maps to `identifier` (lower case).
    QStringList linuxIdsFor(const QString& identifier) const;
    int size() const { return int(m_table.size()); }

private:
    QHash<QString, QString> m_table;     // lower-case id → identifier
    QHash<QString, QString> m_webApps;   // browser prefix → the browser's identifier
    QRegularExpression m_webAppId;
};

// What the desktop answers about one application.
struct ApplicationIdentity {
    std::optional<QString> bundleIdentifier;
    std::optional<DesktopEntry> entry;
    QString displayName;
    std::optional<QString> iconPath;
};

// The identity of an application from its window class and executable (or
// the desktop entry the window server names, when it is installed); its
// icon is looked up in `iconTheme` (the desktop's, from Qt) before hicolor.
ApplicationIdentity identifyApplication(const DesktopEntryIndex& index, const ApplicationIdentifiers& identifiers,
                                        const QString& wmInstance, const QString& wmClass, const QString& executable,
                                        const QString& iconTheme = {}, const QString& desktopEntry = {});
