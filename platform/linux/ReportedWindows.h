#pragma once

// The windows a compositor reports to us from inside itself (a KWin script,
// a GNOME Shell extension): each report is the whole list, front to back,
// and which window is active, as a small JSON text. The model keeps the
// latest report for the window sources built on it and tells their observer
// what changed, by owner pid.
//
// A report:
//   {"active": "<id>", "windows": [{"id": "<id>", "title": "...", "class": "...",
//     "instance": "...", "desktop": "<desktop entry id>", "pid": 1234, "minimized": false}, ...]}

#include "linux/WindowSource.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

class QObject;
class QThread;

#include <cstdint>
#include <mutex>
#include <optional>

struct ReportedWindow {
    QString key;           // the compositor's id for the window
    pid_t pid = 0;         // 0: the compositor names no owner
    QString title;
    QString windowClass;   // the resource class / WM class (on Wayland, the app id)
    QString instance;      // the resource name / WM class instance
    QString desktopEntry;  // the desktop entry id, without ".desktop"
    bool minimized = false;

    friend bool operator==(const ReportedWindow&, const ReportedWindow&) = default;
};

struct WindowReport {
    QString activeKey;  // empty: no window is active
    QList<ReportedWindow> windows;  // front to back
};

namespace WindowReports {
// Reads a report; nothing when it is not one (too long, not JSON, wrong
// shapes). Entries without an id are left out; texts are cut to a sane
// length, and at most a few thousand windows are kept.
std::optional<WindowReport> parse(const QByteArray& json);
}  // namespace WindowReports

// Tells `observer` what changed between two states of the owners (front to
// back, no repeats) and the frontmost owner (0: none): launched, then
// deactivated/activated, then terminated.
void notifyWindowChanges(const WindowSource::Observer& observer, const QList<pid_t>& ownersBefore,
                         const QList<pid_t>& ownersAfter, pid_t frontBefore, pid_t frontAfter);

// The latest report of a compositor; thread-safe.
class ReportedWindowModel {
public:
    // Replaces the windows with a new report; the observer hears of the
    // changes (on the calling thread).
    void apply(const WindowReport& report);
    // Forgets every window (the compositor's reporter went away).
    void clear();
    void setObserver(WindowSource::Observer observer);

    std::optional<ReportedWindow> frontmost() const;
    // The pid the frontmost window is listed under (its stand-in pid when
    // the compositor names no owner).
    std::optional<pid_t> frontmostPid() const;
    QList<LinuxWindow> windows() const;
    QList<ReportedWindow> reported() const;
    // The compositor's id of the front window of `pid` (as windows() lists it).
    std::optional<QString> keyOf(pid_t pid) const;
    QList<QString> keysOf(pid_t pid) const;
    // Changes with every report that changed something.
    std::uint64_t generation() const;
    // Whether a report arrived since the last clear().
    bool hasReport() const;

private:
    pid_t listedPidLocked(const ReportedWindow& window);
    QList<pid_t> ownersLocked() const;
    pid_t frontPidLocked() const;

    mutable std::mutex m_mutex;
    WindowReport m_report;
    QList<pid_t> m_listedPids;  // per window of m_report
    bool m_hasReport = false;
    std::uint64_t m_generation = 1;
    QHash<QString, std::uint32_t> m_ids;  // key → window id
    std::uint32_t m_nextId = 1;
    QHash<QString, pid_t> m_standIns;  // application → stand-in pid
    WindowSource::Observer m_observer;
};

// A window source whose windows a compositor reports (ReportedWindowModel):
// it answers from the latest report while available().
class ReportedWindowSource : public WindowSource {
public:
    std::optional<pid_t> frontmostPid() const override;
    QList<LinuxWindow> windows() const override;
    // Wayland clients learn no global geometry: no screens.
    QList<DesktopScreenInfo> screens() const override { return {}; }
    std::optional<std::uint64_t> generation() const override;
    void setObserver(Observer observer) override;
    // The active window as reported last.
    std::optional<ReportedWindow> frontmost() const;

protected:
    virtual ReportedWindowModel& model() const = 0;
};

// The thread with an event loop on which a reporting source's bus objects
// (its receiver, its watch on the compositor's name, its timers) live:
// they are made children of worker() before start(), and are deleted on
// that thread by stop() (or the destructor).
class ReportWorkerThread {
public:
    explicit ReportWorkerThread(const QString& name);
    ~ReportWorkerThread();
    ReportWorkerThread(const ReportWorkerThread&) = delete;
    ReportWorkerThread& operator=(const ReportWorkerThread&) = delete;

    QObject* worker() const { return m_worker; }
    void start();
    void stop();

private:
    QThread* m_thread = nullptr;
    QObject* m_worker = nullptr;
    bool m_started = false;
};
