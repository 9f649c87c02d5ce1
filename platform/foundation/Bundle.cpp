#include "foundation/Bundle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>
#include <QXmlStreamReader>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// ---- Info.plist reading ----
// A small reader of XML property lists, enough for Info.plist files: dict,
// array, string, integer, real, true, false, date and data. Anything
// malformed makes the whole document unreadable.

constexpr int kMaxDepth = 64;

bool readValue(QXmlStreamReader& xml, QVariant* out, int depth);

bool readDict(QXmlStreamReader& xml, QVariant* out, int depth)
{
    QVariantMap map;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key")) return false;
        const QString key = xml.readElementText();
        if (xml.hasError()) return false;
        if (!xml.readNextStartElement()) return false;
        QVariant value;
        if (!readValue(xml, &value, depth + 1)) return false;
        map.insert(key, value);
    }
    if (xml.hasError()) return false;
    *out = map;
    return true;
}

bool readArray(QXmlStreamReader& xml, QVariant* out, int depth)
{
    QVariantList list;
    while (xml.readNextStartElement()) {
        QVariant value;
        if (!readValue(xml, &value, depth + 1)) return false;
        list.append(value);
    }
    if (xml.hasError()) return false;
    *out = list;
    return true;
}

// Called with the reader on the value's start element; leaves it on its end.
bool readValue(QXmlStreamReader& xml, QVariant* out, int depth)
{
    if (depth > kMaxDepth) return false;
    const QStringView name = xml.name();
    if (name == QLatin1String("dict")) return readDict(xml, out, depth);
    if (name == QLatin1String("array")) return readArray(xml, out, depth);
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        xml.skipCurrentElement();
        *out = value;
        return !xml.hasError();
    }
    const QString nameCopy = name.toString();
    const QString text = xml.readElementText();
    if (xml.hasError()) return false;
    if (nameCopy == QLatin1String("string")) {
        *out = text;
        return true;
    }
    if (nameCopy == QLatin1String("integer")) {
        bool ok = false;
        const qint64 v = text.trimmed().toLongLong(&ok);
        if (!ok) return false;
        *out = v;
        return true;
    }
    if (nameCopy == QLatin1String("real")) {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (!ok) return false;
        *out = v;
        return true;
    }
    if (nameCopy == QLatin1String("date")) {
        QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        if (!dt.isValid()) return false;
        *out = dt.toUTC();
        return true;
    }
    if (nameCopy == QLatin1String("data")) {
        QByteArray compact = text.toLatin1();
        compact.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return false;
        *out = *decoded;
        return true;
    }
    return false;
}

QVariantMap readInfoDictionary(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return {};
    if (!xml.readNextStartElement()) return {};
    QVariant root;
    if (!readValue(xml, &root, 0)) return {};
    if (root.typeId() != QMetaType::QVariantMap) return {};
    return root.toMap();
}

QString runningExecutablePath()
{
    if (QCoreApplication::instance()) {
        const QString path = QCoreApplication::applicationFilePath();
        if (!path.isEmpty()) return path;
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// The process-wide main bundle. Earlier bundles stay alive after a test
// override so references handed out never dangle.
struct MainBundleState {
    std::mutex mutex;
    std::vector<std::unique_ptr<Bundle>> bundles;
    Bundle* current = nullptr;
    std::vector<std::unique_ptr<QTranslator>> translators;
};

MainBundleState& state()
{
    static MainBundleState s;
    return s;
}

bool staysInside(const QString& root, const QString& candidate)
{
    const QString cleanRoot = QDir::cleanPath(root);
    const QString clean = QDir::cleanPath(candidate);
    return clean.startsWith(cleanRoot + QLatin1Char('/'));
}

}  // namespace

Bundle::Bundle(const QString& path) : Bundle(path, std::nullopt) {}

Bundle::Bundle(const QString& path, std::optional<QString> executable)
    : m_path(QDir::cleanPath(QFileInfo(path).absoluteFilePath())), m_runningExecutable(std::move(executable))
{
    m_info = readInfoDictionary(contentsPath() + QStringLiteral("/Info.plist"));
}

std::optional<Bundle> Bundle::withPath(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir()) return std::nullopt;
    return Bundle(path);
}

QString Bundle::bundlePathForExecutable(const QString& executablePath)
{
    const QString folder = QDir::cleanPath(QFileInfo(executablePath).absolutePath());
    const QStringList parts = folder.split(QLatin1Char('/'));
    if (parts.size() >= 3 && parts.last() == QLatin1String("MacOS") && parts[parts.size() - 2] == QLatin1String("Contents")) {
        const QString bundle = parts.mid(0, parts.size() - 2).join(QLatin1Char('/'));
        if (!bundle.isEmpty()) return bundle;
    }
    return folder;
}

const Bundle& Bundle::main()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.current) {
        const QString exe = runningExecutablePath();
        s.bundles.push_back(std::unique_ptr<Bundle>(new Bundle(bundlePathForExecutable(exe), exe)));
        s.current = s.bundles.back().get();
    }
    return *s.current;
}

void Bundle::setMainBundlePathForTesting(const QString& path)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.bundles.push_back(std::make_unique<Bundle>(path));
    s.current = s.bundles.back().get();
}

void Bundle::resetMainForTesting()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.current = nullptr;
}

QString Bundle::contentsPath() const { return m_path + QStringLiteral("/Contents"); }
QString Bundle::resourcePath() const { return contentsPath() + QStringLiteral("/Resources"); }
QString Bundle::executableFolderPath() const { return contentsPath() + QStringLiteral("/MacOS"); }
QString Bundle::builtInXPCServicesPath() const { return contentsPath() + QStringLiteral("/XPCServices"); }
QString Bundle::loginItemsPath() const { return contentsPath() + QStringLiteral("/Library/LoginItems"); }

std::optional<QString> Bundle::executablePath() const
{
    if (m_runningExecutable) return m_runningExecutable;
    const auto name = stringForInfoDictionaryKey(QStringLiteral("CFBundleExecutable"));
    if (!name || name->isEmpty() || name->contains(QLatin1Char('/'))) return std::nullopt;
    return executableFolderPath() + QLatin1Char('/') + *name;
}

QVariant Bundle::objectForInfoDictionaryKey(const QString& key) const { return m_info.value(key); }

std::optional<QString> Bundle::stringForInfoDictionaryKey(const QString& key) const
{
    const auto it = m_info.constFind(key);
    if (it == m_info.constEnd() || it->typeId() != QMetaType::QString) return std::nullopt;
    return it->toString();
}

std::optional<QString> Bundle::bundleIdentifier() const
{
    return stringForInfoDictionaryKey(QStringLiteral("CFBundleIdentifier"));
}

std::optional<QString> Bundle::shortVersionString() const
{
    return stringForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString"));
}

std::optional<QString> Bundle::version() const { return stringForInfoDictionaryKey(QStringLiteral("CFBundleVersion")); }

QString Bundle::localizedName() const
{
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        const auto value = stringForInfoDictionaryKey(QString::fromLatin1(key));
        if (value && !value->isEmpty()) return *value;
    }
    return QFileInfo(m_path).completeBaseName();
}

std::optional<QString> Bundle::pathForResource(const QString& name, const QString& type,
                                               const QString& subdirectory) const
{
    if (name.isEmpty()) return std::nullopt;
    QString ext = type;
    if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    QString folder = resourcePath();
    if (!subdirectory.isEmpty()) folder += QLatin1Char('/') + subdirectory;
    const QString candidate = folder + QLatin1Char('/') + name + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    if (!staysInside(resourcePath(), candidate)) return std::nullopt;
    const QFileInfo info(candidate);
    if (!info.exists()) return std::nullopt;
    return QDir::cleanPath(info.absoluteFilePath());
}

QStringList Bundle::pathsForResourcesOfType(const QString& type, const QString& subdirectory) const
{
    QString ext = type;
    if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    QString folder = resourcePath();
    if (!subdirectory.isEmpty()) folder += QLatin1Char('/') + subdirectory;
    if (!subdirectory.isEmpty() && !staysInside(resourcePath(), folder)) return {};
    const QDir dir(folder);
    const QStringList filters = ext.isEmpty() ? QStringList() : QStringList{QStringLiteral("*.") + ext};
    QStringList out;
    for (const QFileInfo& info : dir.entryInfoList(filters, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        out.append(info.absoluteFilePath());
    return out;
}

void Bundle::loadTranslations(const QStringList& preferredLanguages) const
{
    if (!QCoreApplication::instance()) return;
    const QString folder = resourcePath() + QStringLiteral("/translations");
    for (const QString& language : preferredLanguages) {
        if (language.startsWith(QLatin1String("en"))) return;  // the keys are English
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(QLocale(language), QStringLiteral("halvik"), QStringLiteral("_"), folder))
            continue;
        QCoreApplication::installTranslator(translator.get());
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.translators.push_back(std::move(translator));
        return;
    }
}

QStringList Bundle::localizations() const
{
    QStringList result{QStringLiteral("en")};
    const QDir folder(resourcePath() + QStringLiteral("/translations"));
    const QString prefix = QStringLiteral("halvik_");
    for (const QString& file : folder.entryList({prefix + QStringLiteral("*.qm")}, QDir::Files, QDir::Name)) {
        const QString name = file.mid(prefix.size()).chopped(3);
        if (!name.isEmpty() && !result.contains(name)) result << name;
    }
    return result;
}

QStringList Bundle::preferredLocalizations() const { return preferredLocalizations(QLocale().uiLanguages()); }

QStringList Bundle::preferredLocalizations(const QStringList& uiLanguages) const
{
    const QStringList available = localizations();
    const auto find = [&](const QString& name) -> QString {
        for (const QString& candidate : available)
            if (candidate.compare(name, Qt::CaseInsensitive) == 0) return candidate;
        return {};
    };
    QStringList result;
    for (QString language : uiLanguages) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        QString match = find(language);
        if (match.isEmpty()) match = find(language.section(QLatin1Char('_'), 0, 0));
        if (!match.isEmpty() && !result.contains(match)) result << match;
    }
    if (result.isEmpty()) result << QStringLiteral("en");
    return result;
}
