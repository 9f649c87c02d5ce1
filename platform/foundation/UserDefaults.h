#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/PropertyList.h"

// User defaults: typed settings by string key in named domains.
//
// Each domain is the XML property list `Profile::preferencesDirectory() +
// "/<domain>.plist"`. Every write takes an advisory lock (flock on
// "<domain>.plist.lock" beside it), re-reads the file, applies only the keys
// this call changes and replaces the file atomically (temporary file, fsync,
// rename). So two instances, or two processes, writing different keys of one
// domain never lose either's value.
//
// Reads come from the instance's cache. The cache is refreshed after each of
// its own writes, when another instance of this process writes the domain,
// when the file watcher reports a change made by another process, and when
// `reloadFromDisk()` is called.
//
// Values are property-list values (see PropertyList.h). Typed reads answer
// nothing for a missing key and for a value of another type; `doubleForKey`
// also accepts an integer. The effective value of a key is the stored one,
// else the one given to `registerDefaults` (never written to disk).
//
// A file that is unreadable or not a property list is reported once in the
// log and treated as empty. It is left as it is until a value is written;
// the write then keeps it beside the new file as
// "<domain>.plist.corrupt-<yyyyMMddTHHmmsszzz>".
//
// Observers (per key, or for every key) receive the key with the old and
// new effective value (a null QVariant for absent). Delivery:
//   - a change made through this instance: synchronously on the setter's
//     thread, after the lock is released;
//   - a change made by another instance of this process: synchronously on
//     the thread of that instance's setter;
//   - a change made by another process: on the main thread (the file watcher
//     lives there), or on the thread that calls `reloadFromDisk()`.
// Observers may add or end observations (their own included) and may write
// defaults from inside the callback.
//
// All members are thread-safe.
class UserDefaults
{
public:
    using Observer = std::function<void(const QString& key, const QVariant& oldValue, const QVariant& newValue)>;

    // Ends the observation when destroyed (or on `invalidate`). Safe to
    // destroy after the defaults object is gone.
    class Observation
    {
    public:
        virtual ~Observation() = default;
        virtual void invalidate() = 0;
    };
    using ObservationToken = std::unique_ptr<Observation>;

    // The process's own domain: the name given to `setStandardDomainName`,
    // else the main bundle's identifier, else QCoreApplication's
    // organization domain, else its application name.
    static UserDefaults& standard();
    static void setStandardDomainName(const QString& domainName);
    static QString standardDomainName();
    // Drops the standard instance (and forgets the domain name set), so the
    // next `standard()` makes a new one. Only while nobody holds it.
    static void resetStandardForTesting();

    // A domain name is usable when it is a non-empty file name: no "/",
    // no NUL, not "." or "..", not starting with "." and at most 200 UTF-8
    // bytes long.
    static bool isValidDomainName(const QString& domainName);

    // The defaults of the suite (domain) `suiteName`; an empty name means the
    // standard domain. An unusable name gives an instance that keeps its
    // values in memory only (`isPersistent()` false) and logs why.
    explicit UserDefaults(const QString& suiteName = QString());
    // Like the constructor, but nothing for an unusable name.
    static std::shared_ptr<UserDefaults> withSuiteName(const QString& suiteName);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString domainName() const;
    bool isPersistent() const;
    // The file of a domain (empty for an unusable name).
    static QString pathForDomain(const QString& domainName);
    QString filePath() const;

    // Reads: the effective value, or nothing.
    std::optional<QVariant> objectForKey(const QString& key) const;
    std::optional<bool> boolForKey(const QString& key) const;
    std::optional<qint64> integerForKey(const QString& key) const;
    std::optional<double> doubleForKey(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;
    std::optional<QDateTime> dateForKey(const QString& key) const;
    std::optional<QByteArray> dataForKey(const QString& key) const;
    std::optional<QVariantList> arrayForKey(const QString& key) const;
    // An array whose every element is a string.
    std::optional<QStringList> stringArrayForKey(const QString& key) const;
    std::optional<QVariantMap> dictionaryForKey(const QString& key) const;
    bool containsKey(const QString& key) const;

    // Writes. A value that is not a property-list value (a null QVariant
    // included) removes the key. Answers whether the value reached the file
    // (always true for a memory-only instance); on failure the cache keeps
    // the new value until the next reload.
    bool setObject(const QVariant& value, const QString& key);
    bool set(const QVariant& value, const QString& key) { return setObject(value, key); }
    bool setBool(bool value, const QString& key) { return setObject(QVariant(value), key); }
    bool setInteger(qint64 value, const QString& key) { return setObject(QVariant(value), key); }
    bool setDouble(double value, const QString& key) { return setObject(QVariant(value), key); }
    bool setString(const QString& value, const QString& key) { return setObject(QVariant(value), key); }
    bool removeObject(const QString& key);
    bool removeObjectForKey(const QString& key) { return removeObject(key); }
    // Several keys in one locked write (null values remove).
    bool setValues(const QVariantMap& values);

    // The in-memory registration layer below the stored values.
    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registeredDefaults() const;

    // Every effective key and value (registered ones included).
    QVariantMap dictionaryRepresentation() const;
    // The stored values of this domain only.
    QVariantMap persistentValues() const;

    // Whole-domain copies: the stored dictionary of any domain (nothing when
    // it has no file or the file is not a property list), and replacing it
    // whole (under that domain's lock). Instances of that domain in this
    // process reload at once.
    std::optional<QVariantMap> persistentDomainForName(const QString& domainName) const;
    bool setPersistentDomain(const QVariantMap& domain, const QString& domainName);
    bool removePersistentDomainForName(const QString& domainName);

    // Re-reads the file now and notifies observers of every difference, on
    // the calling thread. `synchronize` is the same and answers true.
    void reloadFromDisk();
    bool synchronize()
    {
        reloadFromDisk();
        return true;
    }

    ObservationToken observe(const QString& key, Observer observer);
    ObservationToken observeAll(Observer observer);

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};
