#include "foundation/UserDefaults.h"

#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/Profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>


namespace {

void logError(const QString& message)
{
    Log::write(Log::Level::error, QStringLiteral("Halvik"), QStringLiteral("UserDefaults"), message);
}

// What a file looked like when last read; a watcher event that leaves it
// unchanged (our own write, a temporary file beside it) is not a change.
struct FileIdentity
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;

    static FileIdentity of(const QString& path)
    {
        FileIdentity id;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) return id;
        id.exists = true;
        id.device = quint64(st.st_dev);
        id.inode = quint64(st.st_ino);
        id.size = qint64(st.st_size);
        id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        id.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        return id;
    }
    bool operator==(const FileIdentity&) const = default;
};

enum class FileState { Missing, Valid, Unusable };

struct FileContents
{
    FileState state = FileState::Missing;
    QVariantMap values;
    QString error;
    FileIdentity identity;
};

}  // namespace

// ---------------------------------------------------------------------------
// Process-wide state: the live instances by domain (so a write reaches the
// other instances of this process at once), the standard instance, and the
// unusable files already reported.

namespace {

struct ProcessState
{
    std::mutex mutex;
    std::multimap<QString, std::weak_ptr<UserDefaults::Impl>> instances;
    QSet<QString> reportedUnusable;  // path + identity
    QString standardDomainName;
    std::unique_ptr<UserDefaults> standard;
    // Used on the main thread only.
    QPointer<QFileSystemWatcher> watcher;
};

// Never destroyed: instances held by other statics may end after this
// file's statics would have.
ProcessState& processState()
{
    static ProcessState* state = new ProcessState;
    return *state;
}

void reportUnusableOnce(const QString& path, const FileContents& contents)
{
    const QString tag = QStringLiteral("%1|%2|%3|%4")
                            .arg(path)
                            .arg(contents.identity.inode)
                            .arg(contents.identity.size)
                            .arg(contents.identity.mtimeNs);
    {
        std::lock_guard lock(processState().mutex);
        if (processState().reportedUnusable.contains(tag)) return;
        processState().reportedUnusable.insert(tag);
    }
    logError(QStringLiteral("Preference file %1 cannot be used (%2); treating it as empty").arg(path, contents.error));
}

FileContents readDomainFile(const QString& path)
{
    FileContents result;
    result.identity = FileIdentity::of(path);
    if (!result.identity.exists) return result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.state = FileState::Unusable;
        result.error = file.errorString();
        reportUnusableOnce(path, result);
        return result;
    }
    const QByteArray bytes = file.readAll();
    QString error;
    auto dict = PropertyList::dictionaryFromXml(bytes, &error);
    if (!dict) {
        result.state = FileState::Unusable;
        result.error = error;
        reportUnusableOnce(path, result);
        return result;
    }
    result.state = FileState::Valid;
    result.values = *dict;
    return result;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

void fsyncDirectory(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Replaces `path` by `bytes` atomically: temporary file beside it, fsync,
// rename, fsync of the folder.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    QByteArray tmpl = QFile::encodeName(path + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    ::fchmod(fd, 0600);
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) *error = QString::fromLocal8Bit(strerror(errno));
    ::close(fd);
    if (ok && ::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        ok = false;
    }
    if (!ok) {
        ::unlink(tmpl.constData());
        return false;
    }
    fsyncDirectory(QFileInfo(path).absolutePath());
    return true;
}

// Holds the advisory lock of one domain for its lifetime.
class DomainLock
{
public:
    explicit DomainLock(const QString& lockPath)
    {
        fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return;
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd);
                fd = -1;
                return;
            }
        }
    }
    ~DomainLock()
    {
        if (fd >= 0) {
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    }
    bool locked() const { return fd >= 0; }

private:
    int fd = -1;
};

QString corruptCopyPath(const QString& path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz"));
    QString candidate = QStringLiteral("%1.corrupt-%2").arg(path, stamp);
    for (int n = 1; QFileInfo::exists(candidate); ++n) candidate = QStringLiteral("%1.corrupt-%2-%3").arg(path, stamp).arg(n);
    return candidate;
}

struct WriteResult
{
    bool ok = false;
    QVariantMap values;  // what the file holds now (or would, on failure)
    FileIdentity identity;
};

// The one write path: under the lock, re-read, apply, replace.
// `changes` maps keys to new values (null = remove); with `replaceAll` the
// file gets exactly `changes`' non-null values; with `removeFile` the file
// is deleted.
WriteResult writeDomain(const QString& path, const QVariantMap& changes, bool replaceAll, bool removeFile)
{
    WriteResult result;
    DomainLock lock(path + QStringLiteral(".lock"));
    if (!lock.locked()) logError(QStringLiteral("Cannot lock preference file %1; writing anyway").arg(path));

    const FileContents current = readDomainFile(path);
    result.values = replaceAll ? QVariantMap() : current.values;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isValid())
            result.values.insert(it.key(), it.value());
        else
            result.values.remove(it.key());
    }

    if (current.state == FileState::Unusable) {
        // Keep what could not be read beside the new file.
        const QString keep = corruptCopyPath(path);
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(keep).constData()) == 0) {
            logError(QStringLiteral("Kept unusable preference file as %1").arg(keep));
        } else {
            logError(QStringLiteral("Cannot move unusable preference file %1 aside (%2); not writing it")
                         .arg(path, QString::fromLocal8Bit(strerror(errno))));
            result.identity = current.identity;
            return result;
        }
    }

    if (removeFile) {
        result.values.clear();
        result.ok = ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
        result.identity = FileIdentity::of(path);
        return result;
    }

    const QByteArray bytes = PropertyList::toXml(QVariant(result.values));
    QString error;
    if (bytes.isEmpty() || !writeFileAtomically(path, bytes, &error)) {
        logError(QStringLiteral("Cannot write preference file %1: %2").arg(path, error));
        result.identity = FileIdentity::of(path);
        return result;
    }
    result.ok = true;
    result.identity = FileIdentity::of(path);
    return result;
}

QVariant effective(const QVariantMap& stored, const QVariantMap& registered, const QString& key)
{
    auto it = stored.find(key);
    if (it != stored.end()) return it.value();
    return registered.value(key);
}

}  // namespace

// ---------------------------------------------------------------------------

struct UserDefaults::Impl : std::enable_shared_from_this<UserDefaults::Impl>
{
    struct ObserverEntry
    {
        QString key;
        bool allKeys = false;
        Observer callback;
        std::atomic<bool> alive{true};
    };

    class Token : public Observation
    {
    public:
        Token(std::weak_ptr<Impl> owner, std::shared_ptr<ObserverEntry> entry) : owner(std::move(owner)), entry(std::move(entry)) {}
        ~Token() override { invalidate(); }
        void invalidate() override
        {
            if (!entry) return;
            entry->alive = false;
            if (auto impl = owner.lock()) impl->removeObserver(entry.get());
            entry.reset();
        }

    private:
        std::weak_ptr<Impl> owner;
        std::shared_ptr<ObserverEntry> entry;
    };

    QString domain;
    bool persistent = false;
    QString path;

    mutable std::mutex mutex;
    QVariantMap stored;
    QVariantMap registered;
    FileIdentity identity;
    std::vector<std::shared_ptr<ObserverEntry>> observers;


    void removeObserver(ObserverEntry* entry)
    {
        std::lock_guard lock(mutex);
        std::erase_if(observers, [entry](const auto& e) { return e.get() == entry; });
    }

    struct Change
    {
        QString key;
        QVariant oldValue;
        QVariant newValue;
    };

    // Replaces the stored values and answers what changed (effective values).
    std::vector<Change> adopt(const QVariantMap& newStored, const FileIdentity& newIdentity)
    {
        std::vector<Change> changes;
        QSet<QString> keys;
        for (auto it = stored.begin(); it != stored.end(); ++it) keys.insert(it.key());
        for (auto it = newStored.begin(); it != newStored.end(); ++it) keys.insert(it.key());
        for (const QString& key : std::as_const(keys)) {
            const QVariant before = effective(stored, registered, key);
            const QVariant after = effective(newStored, registered, key);
            if (!PropertyList::equal(before, after)) changes.push_back({key, before, after});
        }
        stored = newStored;
        identity = newIdentity;
        return changes;
    }

    void notify(const std::vector<Change>& changes)
    {
        if (changes.empty()) return;
        std::vector<std::shared_ptr<ObserverEntry>> snapshot;
        {
            std::lock_guard lock(mutex);
            snapshot = observers;
        }
        for (const Change& change : changes) {
            for (const auto& entry : snapshot) {
                if (!entry->alive) continue;
                if (entry->allKeys || entry->key == change.key) entry->callback(change.key, change.oldValue, change.newValue);
            }
        }
    }

    void reload(bool onlyWhenChanged)
    {
        if (!persistent) return;
        std::vector<Change> changes;
        {
            // Reading under the instance mutex keeps concurrent reloads and
            // writes of this instance in order.
            std::lock_guard lock(mutex);
            if (onlyWhenChanged && FileIdentity::of(path) == identity) return;
            const FileContents contents = readDomainFile(path);
            changes = adopt(contents.values, contents.identity);
        }
        notify(changes);
    }

    // Writes under the domain lock, then tells the observers and the other
    // instances of this domain.
    bool write(const QVariantMap& changes)
    {
        std::vector<Change> diff;
        bool ok = true;
        {
            std::lock_guard lock(mutex);
            if (persistent) {
                const WriteResult result = writeDomain(path, changes, false, false);
                ok = result.ok;
                diff = adopt(result.values, result.identity);
            } else {
                QVariantMap next = stored;
                for (auto it = changes.begin(); it != changes.end(); ++it) {
                    if (it.value().isValid())
                        next.insert(it.key(), it.value());
                    else
                        next.remove(it.key());
                }
                diff = adopt(next, identity);
            }
        }
        notify(diff);
        if (persistent) reloadPeers(domain, this);
        return ok;
    }

    static void reloadPeers(const QString& domain, const Impl* except)
    {
        std::vector<std::shared_ptr<Impl>> peers;
        {
            std::lock_guard lock(processState().mutex);
            auto range = processState().instances.equal_range(domain);
            for (auto it = range.first; it != range.second; ++it)
                if (auto peer = it->second.lock(); peer && peer.get() != except) peers.push_back(peer);
        }
        for (const auto& peer : peers) peer->reload(false);
    }

    // Every change in the preferences folder, and in a watched domain file,
    // makes each instance compare its file with what it last read.
    static void onWatcherEvent()
    {
        std::vector<std::shared_ptr<Impl>> live;
        {
            std::lock_guard lock(processState().mutex);
            for (const auto& [domain, weak] : processState().instances)
                if (auto impl = weak.lock()) live.push_back(impl);
        }
        for (const auto& impl : live) {
            armWatcher(impl->path);  // a rename replaced the watched file
            impl->reload(true);
        }
    }

    // On the main thread: the one watcher of the process, parented to the
    // application so it ends with it.
    static void armWatcher(const QString& path)
    {
        ProcessState& state = processState();
        if (!state.watcher) {
            state.watcher = new QFileSystemWatcher(QCoreApplication::instance());
            QObject::connect(state.watcher, &QFileSystemWatcher::directoryChanged, state.watcher, [](const QString&) { onWatcherEvent(); });
            QObject::connect(state.watcher, &QFileSystemWatcher::fileChanged, state.watcher, [](const QString&) { onWatcherEvent(); });
        }
        const QString dir = QFileInfo(path).absolutePath();
        if (!state.watcher->directories().contains(dir)) state.watcher->addPath(dir);
        if (QFileInfo::exists(path) && !state.watcher->files().contains(path)) state.watcher->addPath(path);
    }

    void startWatching()
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || !persistent) return;
        const QString watchedPath = path;
        if (QThread::currentThread() == app->thread())
            armWatcher(watchedPath);
        else
            QMetaObject::invokeMethod(app, [watchedPath] { armWatcher(watchedPath); }, Qt::QueuedConnection);
    }
};

// ---------------------------------------------------------------------------

UserDefaults& UserDefaults::standard()
{
    ProcessState& state = processState();
    QString name;
    {
        std::lock_guard lock(state.mutex);
        if (state.standard) return *state.standard;
        name = state.standardDomainName;
    }
    if (name.isEmpty()) name = Bundle::main().bundleIdentifier().value_or(QString());
    if (name.isEmpty()) {
        if (QCoreApplication::instance()) {
            name = QCoreApplication::organizationDomain();
            if (name.isEmpty()) name = QCoreApplication::applicationName();
        }
        if (name.isEmpty()) name = QStringLiteral("info.kestrova.unnamed");
    }
    auto made = std::make_unique<UserDefaults>(name);
    std::lock_guard lock(state.mutex);
    if (!state.standard) state.standard = std::move(made);
    return *state.standard;
}

void UserDefaults::setStandardDomainName(const QString& domainName)
{
    std::lock_guard lock(processState().mutex);
    processState().standardDomainName = domainName;
}

QString UserDefaults::standardDomainName()
{
    {
        std::lock_guard lock(processState().mutex);
        if (processState().standard) return processState().standard->domainName();
    }
    return standard().domainName();
}

void UserDefaults::resetStandardForTesting()
{
    std::unique_ptr<UserDefaults> old;
    {
        std::lock_guard lock(processState().mutex);
        old = std::move(processState().standard);
        processState().standardDomainName.clear();
    }
}

bool UserDefaults::isValidDomainName(const QString& domainName)
{
    if (domainName.isEmpty() || domainName.startsWith(u'.')) return false;
    if (domainName.contains(u'/') || domainName.contains(QChar(0))) return false;
    return domainName.toUtf8().size() <= 200;
}

QString UserDefaults::pathForDomain(const QString& domainName)
{
    if (!isValidDomainName(domainName)) return QString();
    return Profile::preferencesDirectory() + u'/' + domainName + QStringLiteral(".plist");
}

UserDefaults::UserDefaults(const QString& suiteName) : d(std::make_shared<Impl>())
{
    d->domain = suiteName.isEmpty() ? standardDomainName() : suiteName;
    d->persistent = isValidDomainName(d->domain);
    if (!d->persistent) {
        logError(QStringLiteral("Preference domain name \"%1\" cannot name a file; keeping it in memory only").arg(d->domain));
        return;
    }
    d->path = pathForDomain(d->domain);
    QDir().mkpath(QFileInfo(d->path).absolutePath());
    {
        const FileContents contents = readDomainFile(d->path);
        d->stored = contents.values;
        d->identity = contents.identity;
    }
    {
        std::lock_guard lock(processState().mutex);
        auto& instances = processState().instances;
        for (auto it = instances.begin(); it != instances.end();) {
            if (it->second.expired())
                it = instances.erase(it);
            else
                ++it;
        }
        instances.emplace(d->domain, d);
    }
    d->startWatching();
}

std::shared_ptr<UserDefaults> UserDefaults::withSuiteName(const QString& suiteName)
{
    if (!suiteName.isEmpty() && !isValidDomainName(suiteName)) return nullptr;
    return std::make_shared<UserDefaults>(suiteName);
}

UserDefaults::~UserDefaults()
{
    std::lock_guard lock(processState().mutex);
    auto& instances = processState().instances;
    for (auto it = instances.begin(); it != instances.end();) {
        auto peer = it->second.lock();
        if (!peer || peer == d)
            it = instances.erase(it);
        else
            ++it;
    }
}

QString UserDefaults::domainName() const { return d->domain; }
bool UserDefaults::isPersistent() const { return d->persistent; }
QString UserDefaults::filePath() const { return d->path; }

std::optional<QVariant> UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    const QVariant value = effective(d->stored, d->registered, key);
    if (!value.isValid()) return std::nullopt;
    return value;
}

namespace {
template<typename T>
std::optional<T> typed(const std::optional<QVariant>& value, PropertyList::Type type)
{
    if (!value || PropertyList::typeOf(*value) != type) return std::nullopt;
    return value->value<T>();
}
}  // namespace

std::optional<bool> UserDefaults::boolForKey(const QString& key) const
{
    return typed<bool>(objectForKey(key), PropertyList::Type::Bool);
}
std::optional<qint64> UserDefaults::integerForKey(const QString& key) const
{
    return typed<qint64>(objectForKey(key), PropertyList::Type::Integer);
}
std::optional<double> UserDefaults::doubleForKey(const QString& key) const
{
    const auto value = objectForKey(key);
    if (value && PropertyList::typeOf(*value) == PropertyList::Type::Integer) return double(value->toLongLong());
    return typed<double>(value, PropertyList::Type::Real);
}
std::optional<QString> UserDefaults::stringForKey(const QString& key) const
{
    return typed<QString>(objectForKey(key), PropertyList::Type::String);
}
std::optional<QDateTime> UserDefaults::dateForKey(const QString& key) const
{
    return typed<QDateTime>(objectForKey(key), PropertyList::Type::Date);
}
std::optional<QByteArray> UserDefaults::dataForKey(const QString& key) const
{
    return typed<QByteArray>(objectForKey(key), PropertyList::Type::Data);
}
std::optional<QVariantList> UserDefaults::arrayForKey(const QString& key) const
{
    return typed<QVariantList>(objectForKey(key), PropertyList::Type::Array);
}
std::optional<QStringList> UserDefaults::stringArrayForKey(const QString& key) const
{
    const auto list = arrayForKey(key);
    if (!list) return std::nullopt;
    QStringList strings;
    for (const QVariant& element : *list) {
        if (PropertyList::typeOf(element) != PropertyList::Type::String) return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}
std::optional<QVariantMap> UserDefaults::dictionaryForKey(const QString& key) const
{
    return typed<QVariantMap>(objectForKey(key), PropertyList::Type::Dictionary);
}
bool UserDefaults::containsKey(const QString& key) const { return objectForKey(key).has_value(); }

bool UserDefaults::setObject(const QVariant& value, const QString& key)
{
    QVariantMap changes;
    changes.insert(key, PropertyList::normalized(value));
    return d->write(changes);
}

bool UserDefaults::removeObject(const QString& key)
{
    QVariantMap changes;
    changes.insert(key, QVariant());
    return d->write(changes);
}

bool UserDefaults::setValues(const QVariantMap& values)
{
    QVariantMap changes;
    for (auto it = values.begin(); it != values.end(); ++it) changes.insert(it.key(), PropertyList::normalized(it.value()));
    return d->write(changes);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard lock(d->mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        const QVariant value = PropertyList::normalized(it.value());
        if (value.isValid()) d->registered.insert(it.key(), value);
    }
}

QVariantMap UserDefaults::registeredDefaults() const
{
    std::lock_guard lock(d->mutex);
    return d->registered;
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(d->mutex);
    QVariantMap all = d->registered;
    for (auto it = d->stored.begin(); it != d->stored.end(); ++it) all.insert(it.key(), it.value());
    return all;
}

QVariantMap UserDefaults::persistentValues() const
{
    std::lock_guard lock(d->mutex);
    return d->stored;
}

std::optional<QVariantMap> UserDefaults::persistentDomainForName(const QString& domainName) const
{
    const QString path = pathForDomain(domainName);
    if (path.isEmpty()) return std::nullopt;
    const FileContents contents = readDomainFile(path);
    if (contents.state != FileState::Valid) return std::nullopt;
    return contents.values;
}

bool UserDefaults::setPersistentDomain(const QVariantMap& domain, const QString& domainName)
{
    const QString path = pathForDomain(domainName);
    if (path.isEmpty()) return false;
    const QVariant value = PropertyList::normalized(QVariant(domain));
    if (!value.isValid()) {
        logError(QStringLiteral("Not a property list; domain %1 left unchanged").arg(domainName));
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    const bool ok = writeDomain(path, value.toMap(), true, false).ok;
    Impl::reloadPeers(domainName, nullptr);
    return ok;
}

bool UserDefaults::removePersistentDomainForName(const QString& domainName)
{
    const QString path = pathForDomain(domainName);
    if (path.isEmpty()) return false;
    const bool ok = writeDomain(path, {}, true, true).ok;
    Impl::reloadPeers(domainName, nullptr);
    return ok;
}

void UserDefaults::reloadFromDisk() { d->reload(false); }

UserDefaults::ObservationToken UserDefaults::observe(const QString& key, Observer observer)
{
    auto entry = std::make_shared<Impl::ObserverEntry>();
    entry->key = key;
    entry->callback = std::move(observer);
    {
        std::lock_guard lock(d->mutex);
        d->observers.push_back(entry);
    }
    return std::make_unique<Impl::Token>(d, entry);
}

UserDefaults::ObservationToken UserDefaults::observeAll(Observer observer)
{
    auto entry = std::make_shared<Impl::ObserverEntry>();
    entry->allKeys = true;
    entry->callback = std::move(observer);
    {
        std::lock_guard lock(d->mutex);
        d->observers.push_back(entry);
    }
    return std::make_unique<Impl::Token>(d, entry);
}
