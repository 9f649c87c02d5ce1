#pragma once

// Watches one folder and reports what changed in it, as events of a path
// and flags, to one listener.
//
//   - Latency: the first change after a quiet period opens a window of
//     `latency()` seconds (3 s by default, on the installed Scheduler);
//     everything that happens in the window is reported together when it
//     closes, one event per changed entry (so a file written five times in
//     the window gives one event).
//   - Only the folder's own entries count: a file or folder created,
//     removed, renamed or replaced in it, and a file in it modified or its
//     attributes changed. What happens inside a subfolder is not reported.
//   - No history: the first report covers changes after the watch started.
//   - The folder itself replaced (removed and created again, or another
//     folder renamed over it) or removed: one event for the folder's path
//     with `rootChanged`, then the differences between the old and the new
//     contents; the watch moves to the new folder (or waits for the folder
//     to appear again).
//
// Changes are found by comparing listings of the folder (names, inodes,
// sizes, times) taken when the window closes with those of the last report;
// the kernel's notifications (through a backend) only open windows. A
// change undone within one window (a file created and removed again) is
// therefore not reported.
//
// Main thread only: the listener is called on the main queue.

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

// Flag bits of an event, with the platform's values.
namespace PathWatcherEventFlag {
constexpr quint64 rootChanged = 0x20;
constexpr quint64 itemCreated = 0x100;
constexpr quint64 itemRemoved = 0x200;
constexpr quint64 itemInodeMetaMod = 0x400;
constexpr quint64 itemRenamed = 0x800;
constexpr quint64 itemModified = 0x1000;
constexpr quint64 itemIsFile = 0x10000;
constexpr quint64 itemIsDir = 0x20000;
constexpr quint64 itemIsSymlink = 0x40000;
}  // namespace PathWatcherEventFlag

struct PathWatcherEvent {
    QString path;
    quint64 flags = 0;

    bool has(quint64 flag) const { return (flags & flag) == flag; }
    friend bool operator==(const PathWatcherEvent&, const PathWatcherEvent&) = default;
};

class PathWatcher;

// The listener protocol.
class PathWatcherListener {
public:
    virtual ~PathWatcherListener() = default;
    virtual void pathWatcher(PathWatcher& watcher, const PathWatcherEvent& event) = 0;
};

// Where change notices come from. The watcher tells it which paths to
// watch; it calls the change handler (on the main thread) when the kernel
// reports anything under them.
class PathWatcherBackend {
public:
    using ChangeHandler = std::function<void(const QString& path)>;

    virtual ~PathWatcherBackend() = default;
    // The full set to watch from now on. `renewed` lists paths of the set
    // whose file was replaced since the last call: their watch must be
    // taken anew, as the old one follows the old file.
    virtual void setWatchedPaths(const QStringList& paths, const QStringList& renewed) = 0;
    void setChangeHandler(ChangeHandler handler) { handler_ = std::move(handler); }

protected:
    void changed(const QString& path) const
    {
        if (handler_) handler_(path);
    }

private:
    ChangeHandler handler_;
};

// The backend over QFileSystemWatcher.
std::unique_ptr<PathWatcherBackend> makeFileSystemWatcherBackend();

class PathWatcher {
public:
    using EventHandler = std::function<void(PathWatcher& watcher, const PathWatcherEvent& event)>;

    static constexpr double defaultLatency = 3.0;
    // Files of the folder given a watch of their own (so that writes into
    // them are noticed); more are still compared when a window closes.
    static constexpr int maximumWatchedFiles = 256;
    // Entries of the folder compared at most (the rest are ignored).
    static constexpr int maximumEntries = 10000;

    // The process-wide watcher over QFileSystemWatcher, made on first use
    // (Kits::resetForTesting drops it).
    static PathWatcher& sharedWatcher();

    // `backend` null: QFileSystemWatcher.
    explicit PathWatcher(std::unique_ptr<PathWatcherBackend> backend = nullptr);
    ~PathWatcher();
    PathWatcher(const PathWatcher&) = delete;
    PathWatcher& operator=(const PathWatcher&) = delete;

    // The listener, held weakly; and, alternatively or as well, a handler.
    void setListener(std::weak_ptr<PathWatcherListener> listener);
    void setEventHandler(EventHandler handler);

    double latency() const;
    void setLatency(double seconds);

    // Starts watching `path` (made absolute and clean), replacing any earlier
    // watch. A path that does not exist yet is watched for its creation.
    // False only for an empty path.
    bool startWatchingPath(const QString& path);
    void stopWatching();
    bool isWatching() const;
    QString watchedPath() const;

    // Whether a latency window is open (a change was noticed and is not yet
    // reported).
    bool hasPendingChanges() const;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};
