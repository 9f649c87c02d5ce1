#pragma once

#include "foundation/UserDefaults.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

// A typed preference store over one user-defaults domain, with a fallback
// copy: the domain named by the domain name followed by
// `fallbackDomainSuffix`, which the main application refreshes from the
// domain at each start. A key that is absent from the domain is read from
// the fallback copy, so a domain file that was lost or damaged still
// answers the values of the last start. Writes go to the domain only.
//
// Getters answer nothing for a key absent from both and for a value of
// another type (`getDouble` also takes an integer).
class PreferencesHolder
{
public:
    static QString fallbackDomainSuffix();

    explicit PreferencesHolder(const QString& domainName);
    virtual ~PreferencesHolder();
    PreferencesHolder(const PreferencesHolder&) = delete;
    PreferencesHolder& operator=(const PreferencesHolder&) = delete;

    QString domainName() const;
    QString fallbackDomainName() const;
    // The user-defaults object of the domain.
    UserDefaults* defaultsObject() const;

    std::optional<QVariant> getObject(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;
    std::optional<QDateTime> getDate(const QString& key) const;
    std::optional<QByteArray> getData(const QString& key) const;
    std::optional<QVariantList> getArray(const QString& key) const;
    std::optional<QStringList> getStringArray(const QString& key) const;
    std::optional<QVariantMap> getDictionary(const QString& key) const;

    // A value that is not a property-list value (a null QVariant included)
    // removes the key.
    void set(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key) { set(QVariant(value), key); }
    void setInt(qint64 value, const QString& key) { set(QVariant(value), key); }
    void setDouble(double value, const QString& key) { set(QVariant(value), key); }
    void setString(const QString& value, const QString& key) { set(QVariant(value), key); }
    void setDate(const QDateTime& value, const QString& key) { set(QVariant(value), key); }
    void removeObject(const QString& key);

    // Calls `onChange` whenever the value under `key` changes, from this
    // process or another (delivery threads as in UserDefaults). The
    // observation ends when the token is released.
    UserDefaults::ObservationToken defaultsChangedSignal(const QString& preferenceKey, std::function<void()> onChange) const;
    // The same with the old and new values.
    UserDefaults::ObservationToken observe(const QString& preferenceKey, UserDefaults::Observer observer) const;

    // Copies the stored domain `domainName` to its fallback domain; nothing
    // when the domain has no readable file. Answers whether a copy was made.
    static bool copyPreferencesToFallbackDomain(const QString& domainName);

    // Re-reads the domain file now (the file watcher does this by itself for
    // changes made by other processes).
    void reloadFromDisk();

private:
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<UserDefaults> m_fallback;
};
