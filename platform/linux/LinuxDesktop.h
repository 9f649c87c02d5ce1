#pragma once

// The real Linux desktop: a `DesktopProvider` composed of a window source
// (X11 today), the AT-SPI accessibility source and an idle source. Without a
// reachable display (or accessibility bus) the missing parts answer like the
// null desktop, and the log says so once.
//
// Application identity: the bundle identifier of an application is its
// desktop entry id (or the identifier the bundled table maps it to), else
// its WM_CLASS class; its bundle path is the desktop entry file.

#include "linux/ApplicationIdentity.h"
#include "linux/AtspiSource.h"
#include "linux/IdleSource.h"
#include "linux/WindowSource.h"
#include "simulator/Desktop.h"

#include <QByteArray>
#include <QHash>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

class LinuxDesktop final : public DesktopProvider {
public:
    struct Sources {
        std::unique_ptr<WindowSource> windows;  // null: none
        std::unique_ptr<IdleSource> idle;       // null: 0 seconds
        std::shared_ptr<DesktopEntryIndex> entries;
        const ApplicationIdentifiers* identifiers = nullptr;  // null: the bundled table
        bool accessibility = true;                             // false: no AT-SPI source (tests)
    };

    // The session's own sources: X11 on $DISPLAY, AT-SPI on the session's
    // accessibility bus, XScreenSaver / D-Bus idle time, the XDG data folders.
    LinuxDesktop();
    explicit LinuxDesktop(Sources sources);
    ~LinuxDesktop() override;

    QString kind() const override { return QStringLiteral("linux"); }
    // Whether the window source reaches a display.
    bool hasDisplay() const;
    WindowSource* windowSource() const { return m_windows.get(); }
    AtspiSource* accessibility() const { return m_atspi.get(); }

    // --- DesktopProvider ---
    QList<DesktopApplicationInfo> runningApplications() const override;
    std::optional<DesktopApplicationInfo> application(pid_t pid) const override;
    // Also begins a sample of the accessibility source (AtspiSource::
    // beginSample): the tracking loop asks it first in every sample.
    std::optional<pid_t> frontmostApplication() const override;
    bool activateApplication(pid_t pid) override;
    bool hideApplication(pid_t pid, bool hidden) override;
    bool terminateApplication(pid_t pid, bool force) override;
    std::optional<QString> bundlePathForBundleIdentifier(const QString& bundleIdentifier) const override;
    bool openURL(const QUrl& url) override;
    void revealInFileManager(const QList<QUrl>& urls) override;
    std::optional<pid_t> openApplication(const QString& bundlePath, const QStringList& arguments, bool activates) override;
    QList<DesktopScreenInfo> screens() const override;
    double secondsSinceLastUserInput() const override;
    bool isProcessTrusted(bool prompt) override;
    AXUIElement applicationElement(pid_t pid) override;
    AXUIElement systemWideElement() override;
    AXError copyAttributeValue(const AXUIElement& element, const QString& attribute, AXValue* value) override;
    AXError copyAttributeNames(const AXUIElement& element, QStringList* names) override;
    AXError attributeValueCount(const AXUIElement& element, const QString& attribute, std::int64_t* count) override;
    AXError isAttributeSettable(const AXUIElement& element, const QString& attribute, bool* settable) override;
    AXError setAttributeValue(const AXUIElement& element, const QString& attribute, const AXValue& value) override;
    AXError copyActionNames(const AXUIElement& element, QStringList* names) override;
    AXError copyActionDescription(const AXUIElement& element, const QString& action, QString* description) override;
    AXError performAction(const AXUIElement& element, const QString& action) override;
    AXError elementAtPosition(const AXUIElement& application, float x, float y, AXUIElement* element) override;
    AXError pidOfElement(const AXUIElement& element, pid_t* pid) override;
    AXError setMessagingTimeout(const AXUIElement& element, float seconds) override;
    QList<WindowListEntry> windowList() const override;
    bool screenCaptureAccess() const override;
    bool requestScreenCaptureAccess() override;
    // Other applications' preference domains cannot be opened on Linux.
    bool canOpenPreferenceDomain(const QString&) const override { return false; }
    std::optional<QVariant> preferenceValue(const QString&, const QString&) const override { return std::nullopt; }
    bool setPreferenceValue(const QString&, const QString&, const QVariant&) override { return false; }
    bool synchronizePreferenceDomain(const QString&) override { return false; }

private:
    // `started`: the process's start time (ProcFacts::startTime), which
    // tells whether the cached identity is still this process's.
    DesktopApplicationInfo infoFor(pid_t pid, const QList<LinuxWindow>& windows, quint64 started) const;
    void forget(pid_t pid);

    // Cleared when the provider goes, so events still queued are dropped.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<WindowSource> m_windows;
    std::unique_ptr<AtspiSource> m_atspi;
    std::unique_ptr<FallbackIdleSource> m_idle;
    mutable std::mutex m_idleMutex;
    std::shared_ptr<DesktopEntryIndex> m_entries;
    const ApplicationIdentifiers* m_identifiers;
    QString m_iconTheme;  // the desktop's icon theme, read once on the main thread

    // Identities by pid, kept while the process lives (its start time tells
    // a reused pid apart).
    struct CachedIdentity {
        quint64 startTime = 0;
        ApplicationIdentity identity;
        QString executable;
    };
    mutable std::mutex m_cacheMutex;
    mutable QHash<pid_t, CachedIdentity> m_identities;

    // The latest answer of application(pid), kept while the window source's
    // model is unchanged (its generation) and the process lives (a pidfd
    // that is not yet readable names the same, running process), so that the
    // several reads of one application in a sample cost one lookup. Within
    // one sample (frontmostApplication begins one, for at most half a
    // second) the process found running once is not asked again.
    struct CachedAnswer {
        int pidfd = -1;
        std::uint64_t generation = 0;
        std::uint64_t aliveInSample = 0;  // the sample that last saw the process running
        DesktopApplicationInfo info;
    };
    mutable QHash<pid_t, CachedAnswer> m_answers;  // under m_cacheMutex
    mutable std::uint64_t m_sample = 0;            // under m_cacheMutex
    mutable std::chrono::steady_clock::time_point m_sampleUntil;
    std::optional<DesktopApplicationInfo> cachedAnswer(pid_t pid, std::uint64_t generation) const;
    void keepAnswer(pid_t pid, std::uint64_t generation, const DesktopApplicationInfo& info) const;
    void dropAnswerLocked(pid_t pid) const;
};

// Facts about a process from /proc.
namespace ProcFacts {
// The executable (/proc/<pid>/exe, else the first word of the command line).
QString executable(pid_t pid);
// The start time in clock ticks after boot; 0 when unknown.
quint64 startTime(pid_t pid);
// The real user id of the process, when it can be read.
std::optional<uid_t> owner(pid_t pid);
// The same, from a process folder (/proc/<pid>, or one laid out like it)
// and from the text of its stat and status files.
QString executableIn(const QString& folder);
quint64 startTimeOfStat(const char* stat, std::size_t length);
std::optional<uid_t> ownerOfStatus(const QByteArray& status);
}  // namespace ProcFacts

// Makes HALVIK_DESKTOP "linux" (and an unset HALVIK_DESKTOP) choose the real
// desktop in this program: LinuxDesktop and the Linux power assertions
// (registerLinuxPowerAssertions). Called once at the top of each program's
// main, before anything asks for a provider; the test main never calls it.
void registerLinuxDesktop();
