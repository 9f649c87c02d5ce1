#include "HalvikLegacy/PreferencesHolder.h"

#include "HalvikLegacy/PreferenceKeys.h"

QString PreferencesHolder::fallbackDomainSuffix() { return PreferenceKeys::fallbackDomainSuffix; }

PreferencesHolder::PreferencesHolder(const QString& domainName)
    : m_defaults(std::make_unique<UserDefaults>(domainName)),
      m_fallback(std::make_unique<UserDefaults>(domainName + fallbackDomainSuffix()))
{
}

PreferencesHolder::~PreferencesHolder() = default;

QString PreferencesHolder::domainName() const { return m_defaults->domainName(); }
QString PreferencesHolder::fallbackDomainName() const { return m_fallback->domainName(); }
UserDefaults* PreferencesHolder::defaultsObject() const { return m_defaults.get(); }

std::optional<QVariant> PreferencesHolder::getObject(const QString& key) const
{
    if (auto value = m_defaults->objectForKey(key)) return value;
    return m_fallback->objectForKey(key);
}

namespace {
// The main domain answers when it holds the key (even with another type);
// the fallback copy only when the main domain has no value at all.
template<typename T, typename Read>
std::optional<T> readWithFallback(const UserDefaults& main, const UserDefaults& fallback, const QString& key, Read read)
{
    if (main.objectForKey(key)) return read(main, key);
    return read(fallback, key);
}
}  // namespace

std::optional<bool> PreferencesHolder::getBool(const QString& key) const
{
    return readWithFallback<bool>(*m_defaults, *m_fallback, key, [](const UserDefaults& d, const QString& k) { return d.boolForKey(k); });
}
std::optional<qint64> PreferencesHolder::getInt(const QString& key) const
{
    return readWithFallback<qint64>(*m_defaults, *m_fallback, key,
                                    [](const UserDefaults& d, const QString& k) { return d.integerForKey(k); });
}
std::optional<double> PreferencesHolder::getDouble(const QString& key) const
{
    return readWithFallback<double>(*m_defaults, *m_fallback, key,
                                    [](const UserDefaults& d, const QString& k) { return d.doubleForKey(k); });
}
std::optional<QString> PreferencesHolder::getString(const QString& key) const
{
    return readWithFallback<QString>(*m_defaults, *m_fallback, key,
                                     [](const UserDefaults& d, const QString& k) { return d.stringForKey(k); });
}
std::optional<QDateTime> PreferencesHolder::getDate(const QString& key) const
{
    return readWithFallback<QDateTime>(*m_defaults, *m_fallback, key,
                                       [](const UserDefaults& d, const QString& k) { return d.dateForKey(k); });
}
std::optional<QByteArray> PreferencesHolder::getData(const QString& key) const
{
    return readWithFallback<QByteArray>(*m_defaults, *m_fallback, key,
                                        [](const UserDefaults& d, const QString& k) { return d.dataForKey(k); });
}
std::optional<QVariantList> PreferencesHolder::getArray(const QString& key) const
{
    return readWithFallback<QVariantList>(*m_defaults, *m_fallback, key,
                                          [](const UserDefaults& d, const QString& k) { return d.arrayForKey(k); });
}
std::optional<QStringList> PreferencesHolder::getStringArray(const QString& key) const
{
    return readWithFallback<QStringList>(*m_defaults, *m_fallback, key,
                                         [](const UserDefaults& d, const QString& k) { return d.stringArrayForKey(k); });
}
std::optional<QVariantMap> PreferencesHolder::getDictionary(const QString& key) const
{
    return readWithFallback<QVariantMap>(*m_defaults, *m_fallback, key,
                                         [](const UserDefaults& d, const QString& k) { return d.dictionaryForKey(k); });
}

void PreferencesHolder::set(const QVariant& value, const QString& key) { m_defaults->setObject(value, key); }
void PreferencesHolder::removeObject(const QString& key) { m_defaults->removeObject(key); }

UserDefaults::ObservationToken PreferencesHolder::defaultsChangedSignal(const QString& preferenceKey,
                                                                        std::function<void()> onChange) const
{
    return m_defaults->observe(preferenceKey,
                               [onChange = std::move(onChange)](const QString&, const QVariant&, const QVariant&) { onChange(); });
}

UserDefaults::ObservationToken PreferencesHolder::observe(const QString& preferenceKey, UserDefaults::Observer observer) const
{
    return m_defaults->observe(preferenceKey, std::move(observer));
}

bool PreferencesHolder::copyPreferencesToFallbackDomain(const QString& domainName)
{
    UserDefaults& standard = UserDefaults::standard();
    const auto domain = standard.persistentDomainForName(domainName);
    if (!domain) return false;
    return standard.setPersistentDomain(*domain, domainName + fallbackDomainSuffix());
}

void PreferencesHolder::reloadFromDisk()
{
    m_defaults->reloadFromDisk();
    m_fallback->reloadFromDisk();
}
