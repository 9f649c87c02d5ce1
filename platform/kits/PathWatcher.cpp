#include "kits/PathWatcher.h"

#include "kits/KitsState.h"

#include "foundation/Dispatch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

namespace {

struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
    friend bool operator<(const Identity& a, const Identity& b)
    {
        return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    }
};

struct EntryState {
    Identity identity;
    bool isDirectory = false;
    bool isSymlink = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint32 mode = 0;
};

struct Snapshot {
    bool rootExists = false;
    Identity root;
    std::map<QString, EntryState> entries;

    friend bool operator==(const Snapshot& a, const Snapshot& b)
    {
        if (a.rootExists != b.rootExists || !(a.root == b.root) || a.entries.size() != b.entries.size()) return false;
        for (auto i = a.entries.begin(), j = b.entries.begin(); i != a.entries.end(); ++i, ++j) {
            const EntryState& x = i->second;
            const EntryState& y = j->second;
            if (i->first != j->first || !(x.identity == y.identity) || x.size != y.size ||
                x.modifiedNs != y.modifiedNs || x.changedNs != y.changedNs || x.mode != y.mode)
                return false;
        }
        return true;
    }
};

qint64 nanoseconds(const struct timespec& t)
{
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

std::optional<EntryState> entryState(const QString& path, bool followLinks)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if ((followLinks ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info)) != 0)
        return std::nullopt;
    EntryState state;
    state.identity = {quint64(info.st_dev), quint64(info.st_ino)};
    state.isDirectory = S_ISDIR(info.st_mode);
    state.isSymlink = S_ISLNK(info.st_mode);
    state.size = qint64(info.st_size);
    state.modifiedNs = nanoseconds(info.st_mtim);
    state.changedNs = nanoseconds(info.st_ctim);
    state.mode = quint32(info.st_mode);
    return state;
}

QString childPath(const QString& root, const QString& name)
{
    return root.endsWith(QLatin1Char('/')) ? root + name : root + QLatin1Char('/') + name;
}

Snapshot takeSnapshot(const QString& root)
{
    Snapshot snapshot;
    const auto rootState = entryState(root, true);
    if (!rootState || !rootState->isDirectory) return snapshot;
    snapshot.rootExists = true;
    snapshot.root = rootState->identity;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext() && int(snapshot.entries.size()) < PathWatcher::maximumEntries) {
        it.next();
        const QString name = it.fileName();
        if (const auto state = entryState(childPath(root, name), false)) snapshot.entries.emplace(name, *state);
    }
    return snapshot;
}

quint64 kindFlag(const EntryState& state)
{
    if (state.isSymlink) return PathWatcherEventFlag::itemIsSymlink;
    if (state.isDirectory) return PathWatcherEventFlag::itemIsDir;
    return PathWatcherEventFlag::itemIsFile;
}

std::vector<PathWatcherEvent> differences(const QString& root, const Snapshot& before, const Snapshot& after)
{
    using namespace PathWatcherEventFlag;
    std::vector<PathWatcherEvent> events;
    if (before.rootExists != after.rootExists || (after.rootExists && !(before.root == after.root)))
        events.push_back({root, rootChanged | itemIsDir});

    // Entries that left under one name and came back under another.
    std::map<Identity, QString> departed;
    std::map<Identity, QString> arrived;
    for (const auto& [name, state] : before.entries) {
        const auto now = after.entries.find(name);
        if (now == after.entries.end() || !(now->second.identity == state.identity)) departed.emplace(state.identity, name);
    }
    for (const auto& [name, state] : after.entries) {
        const auto then = before.entries.find(name);
        if (then == before.entries.end() || !(then->second.identity == state.identity)) arrived.emplace(state.identity, name);
    }

    std::map<QString, quint64> flagsByName;
    for (const auto& [name, state] : before.entries) {
        const auto now = after.entries.find(name);
        if (now != after.entries.end() && now->second.identity == state.identity) {
            const EntryState& current = now->second;
            // A subfolder's own times change with its contents: not ours.
            if (current.isDirectory) continue;
            quint64 flags = 0;
            if (current.size != state.size || current.modifiedNs != state.modifiedNs) flags |= itemModified;
            if (current.mode != state.mode || (!flags && current.changedNs != state.changedNs)) flags |= itemInodeMetaMod;
            if (flags) flagsByName[name] |= flags | kindFlag(current);
            continue;
        }
        quint64 flags = itemRemoved | kindFlag(state);
        if (arrived.count(state.identity)) flags |= itemRenamed;
        flagsByName[name] |= flags;
    }
    for (const auto& [name, state] : after.entries) {
        const auto then = before.entries.find(name);
        if (then != before.entries.end() && then->second.identity == state.identity) continue;
        quint64 flags = itemCreated | kindFlag(state);
        if (departed.count(state.identity)) flags |= itemRenamed;
        flagsByName[name] |= flags;
    }
    for (const auto& [name, flags] : flagsByName) events.push_back({childPath(root, name), flags});
    return events;
}

// The backend over QFileSystemWatcher (which drops a path by itself when
// its file goes away; the next set re-adds it once it exists).
class FileSystemWatcherBackend final : public PathWatcherBackend {
public:
    FileSystemWatcherBackend()
    {
        QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, [this](const QString& path) { changed(path); });
        QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged,
                         [this](const QString& path) { changed(path); });
    }

    void setWatchedPaths(const QStringList& paths, const QStringList& renewed) override
    {
        const QStringList current = watcher_.files() + watcher_.directories();
        const QSet<QString> wanted(paths.begin(), paths.end());
        const QSet<QString> renew(renewed.begin(), renewed.end());
        QStringList remove;
        QSet<QString> kept;
        for (const QString& path : current) {
            if (!wanted.contains(path) || renew.contains(path))
                remove.append(path);
            else
                kept.insert(path);
        }
        if (!remove.isEmpty()) watcher_.removePaths(remove);
        QStringList add;
        for (const QString& path : paths) {
            if (!kept.contains(path) && QFileInfo::exists(path)) add.append(path);
        }
        if (!add.isEmpty()) watcher_.addPaths(add);
    }

private:
    QFileSystemWatcher watcher_;
};

}  // namespace

std::unique_ptr<PathWatcherBackend> makeFileSystemWatcherBackend()
{
    return std::make_unique<FileSystemWatcherBackend>();
}

struct PathWatcher::Impl : std::enable_shared_from_this<Impl> {
    PathWatcher* owner = nullptr;
    std::unique_ptr<PathWatcherBackend> backend;
    std::weak_ptr<PathWatcherListener> listener;
    EventHandler handler;
    double latency = PathWatcher::defaultLatency;

    QString root;
    bool watching = false;
    quint64 generation = 0;
    Snapshot last;
    ScheduledJobHandle pending;
    std::map<QString, Identity> armed;  // watched path -> the file its watch follows

    void noticeChange()
    {
        if (!watching || pending) return;
        std::weak_ptr<Impl> weak = weak_from_this();
        const quint64 gen = generation;
        pending = DispatchQueue::main().asyncAfter(latency, [weak, gen] {
            if (auto impl = weak.lock(); impl && impl->generation == gen) impl->flush();
        });
    }

    // Points the backend at the folder, its parent (to notice the folder
    // being replaced) and the folder's files; or, while the folder is
    // missing, at its nearest existing ancestor.
    void arm(const Snapshot& snapshot)
    {
        QStringList paths;
        if (snapshot.rootExists) {
            paths.append(root);
            const QString parent = QFileInfo(root).path();
            if (parent != root && QFileInfo(parent).isDir()) paths.append(parent);
            int files = 0;
            for (const auto& [name, state] : snapshot.entries) {
                if (files >= PathWatcher::maximumWatchedFiles) break;
                if (state.isDirectory || state.isSymlink) continue;
                paths.append(childPath(root, name));
                ++files;
            }
        } else {
            QString ancestor = QFileInfo(root).path();
            while (!QFileInfo(ancestor).isDir() && QFileInfo(ancestor).path() != ancestor)
                ancestor = QFileInfo(ancestor).path();
            if (QFileInfo(ancestor).isDir()) paths.append(ancestor);
        }

        std::map<QString, Identity> now;
        QStringList renewed;
        for (const QString& path : paths) {
            const auto state = entryState(path, true);
            if (!state) continue;
            now[path] = state->identity;
            const auto before = armed.find(path);
            if (before != armed.end() && !(before->second == state->identity)) renewed.append(path);
        }
        armed = std::move(now);
        backend->setWatchedPaths(paths, renewed);
    }

    void flush()
    {
        pending.reset();
        if (!watching) return;
        Snapshot now = takeSnapshot(root);
        const std::vector<PathWatcherEvent> events = differences(root, last, now);
        last = std::move(now);
        arm(last);
        // What changed while the watches were being moved opens a new window.
        if (!(takeSnapshot(root) == last)) noticeChange();
        deliver(events);
    }

    void deliver(const std::vector<PathWatcherEvent>& events)
    {
        const quint64 gen = generation;
        std::shared_ptr<Impl> keep = shared_from_this();
        for (const PathWatcherEvent& event : events) {
            if (generation != gen) return;  // the listener stopped or moved the watch
            const std::shared_ptr<PathWatcherListener> target = listener.lock();
            const EventHandler callback = handler;
            if (target) target->pathWatcher(*owner, event);
            if (callback && generation == gen) callback(*owner, event);
        }
    }
};

PathWatcher& PathWatcher::sharedWatcher()
{
    auto& s = Kits::detail::state();
    std::lock_guard lock(s.mutex);
    if (!s.pathWatcher) s.pathWatcher = std::make_unique<PathWatcher>();
    return *s.pathWatcher;
}

PathWatcher::PathWatcher(std::unique_ptr<PathWatcherBackend> backend) : d(std::make_shared<Impl>())
{
    d->owner = this;
    d->backend = backend ? std::move(backend) : makeFileSystemWatcherBackend();
    std::weak_ptr<Impl> weak = d;
    d->backend->setChangeHandler([weak](const QString&) {
        if (auto impl = weak.lock()) impl->noticeChange();
    });
}

PathWatcher::~PathWatcher()
{
    stopWatching();
    d->backend->setChangeHandler(nullptr);
}

void PathWatcher::setListener(std::weak_ptr<PathWatcherListener> listener)
{
    d->listener = std::move(listener);
}

void PathWatcher::setEventHandler(EventHandler handler)
{
    d->handler = std::move(handler);
}

double PathWatcher::latency() const
{
    return d->latency;
}

void PathWatcher::setLatency(double seconds)
{
    d->latency = seconds > 0 ? seconds : 0;
}

bool PathWatcher::startWatchingPath(const QString& path)
{
    if (path.isEmpty()) return false;
    stopWatching();
    d->root = QDir::cleanPath(QDir(path).absolutePath());
    d->watching = true;
    d->last = takeSnapshot(d->root);
    d->arm(d->last);
    return true;
}

void PathWatcher::stopWatching()
{
    ++d->generation;
    if (d->pending) d->pending->cancel();
    d->pending.reset();
    if (d->watching) d->backend->setWatchedPaths({}, {});
    d->watching = false;
    d->armed.clear();
    d->last = Snapshot{};
    d->root.clear();
}

bool PathWatcher::isWatching() const
{
    return d->watching;
}

QString PathWatcher::watchedPath() const
{
    return d->root;
}

bool PathWatcher::hasPendingChanges() const
{
    return d->pending != nullptr;
}
