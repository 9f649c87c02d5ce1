#include "linux/ApplicationIdentity.h"

#include "foundation/Log.h"
#include "foundation/Profile.h"
#include "simulator/Desktop.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>

#include <memory>

namespace {

Log::Logger identityLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.Halvik"), QStringLiteral("Desktop"));
}

// The value of a desktop entry string: \s \n \t \r \\ undone.
QString unescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[++i];
            if (n == QLatin1Char('s')) out += QLatin1Char(' ');
            else if (n == QLatin1Char('n')) out += QLatin1Char('\n');
            else if (n == QLatin1Char('t')) out += QLatin1Char('\t');
            else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
            else if (n == QLatin1Char('\\')) out += QLatin1Char('\\');
            else {
                out += c;
                out += n;
            }
        } else {
            out += c;
        }
    }
    return out;
}

// The words of an Exec line, quoting undone; field codes kept as words.
QStringList splitExec(const QString& exec)
{
    QStringList words;
    QString current;
    bool inWord = false;
    bool quoted = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord) words.append(current);
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord) words.append(current);
    return words;
}

bool isAssignment(const QString& word)
{
    const int eq = word.indexOf(QLatin1Char('='));
    if (eq <= 0) return false;
    for (int i = 0; i < eq; ++i) {
        const QChar c = word[i];
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_'))) return false;
    }
    return true;
}

QString baseName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The canonical file of a program name or path; empty when not found.
QString canonicalProgram(const QString& program)
{
    if (program.isEmpty()) return {};
    const QString found = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    if (found.isEmpty()) return {};
    return QFileInfo(found).canonicalFilePath();
}

QString lastDotPart(const QString& id)
{
    return id.mid(id.lastIndexOf(QLatin1Char('.')) + 1);
}

}  // namespace

// --- Desktop entry files ---------------------------------------------------

std::optional<DesktopEntry> DesktopEntries::parse(const QString& path, const QString& id, const QString& locale)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (file.size() > 1024 * 1024) return std::nullopt;  // not a desktop entry
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);

    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    QHash<QString, QString> values;
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (inGroup) break;  // the main group ended
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        if (!values.contains(key)) values.insert(key, line.mid(eq + 1).trimmed());
    }
    if (values.value(QStringLiteral("Type")) != QLatin1String("Application")) return std::nullopt;
    const auto isTrue = [&](const char* key) { return values.value(QLatin1String(key)) == QLatin1String("true"); };
    if (isTrue("Hidden")) return std::nullopt;

    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    entry.name = unescapeValue(values.value(QStringLiteral("Name")));
    for (const QString& key : {QStringLiteral("Name[%1]").arg(locale), QStringLiteral("Name[%1]").arg(language)}) {
        if (!locale.isEmpty() && values.contains(key)) {
            entry.name = unescapeValue(values.value(key));
            break;
        }
    }
    entry.icon = unescapeValue(values.value(QStringLiteral("Icon")));
    entry.exec = unescapeValue(values.value(QStringLiteral("Exec")));
    entry.tryExec = unescapeValue(values.value(QStringLiteral("TryExec")));
    entry.startupWMClass = unescapeValue(values.value(QStringLiteral("StartupWMClass")));
    entry.noDisplay = isTrue("NoDisplay");
    return entry;
}

QStringList DesktopEntries::execArguments(const QString& exec, const QStringList& files)
{
    QStringList result;
    for (const QString& word : splitExec(exec)) {
        if (word == QLatin1String("%f") || word == QLatin1String("%u")) {
            if (!files.isEmpty()) result.append(files.first());
            continue;
        }
        if (word == QLatin1String("%F") || word == QLatin1String("%U")) {
            result.append(files);
            continue;
        }
        // Other field codes (%i %c %k and the deprecated ones) go; "%%" is "%".
        QString out;
        for (int i = 0; i < word.size(); ++i) {
            if (word[i] == QLatin1Char('%') && i + 1 < word.size()) {
                if (word[i + 1] == QLatin1Char('%')) out += QLatin1Char('%');
                ++i;
                continue;
            }
            out += word[i];
        }
        if (!out.isEmpty()) result.append(out);
    }
    return result;
}

QString DesktopEntries::execProgram(const QString& exec)
{
    const QStringList words = splitExec(exec);
    int i = 0;
    if (i < words.size() && baseName(words[i]) == QLatin1String("env")) ++i;
    while (i < words.size() && isAssignment(words[i])) ++i;
    return i < words.size() ? words[i] : QString();
}

// --- The index -------------------------------------------------------------

DesktopEntryIndex::DesktopEntryIndex(QStringList dataFolders, QString locale)
    : m_folders(std::move(dataFolders)), m_locale(locale.isEmpty() ? QLocale::system().name() : std::move(locale))
{
}

QStringList DesktopEntryIndex::defaultDataFolders()
{
    QStringList folders{Profile::xdgDataHome()};
    const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    const QStringList system = dirs.isEmpty() ? QStringList{QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")}
                                              : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders.append(system);
    // Flatpak and Snap install their entries here; sessions usually list
    // them already.
    if (!Profile::root()) folders.append(QDir::homePath() + QStringLiteral("/.local/share/flatpak/exports/share"));
    folders.append({QStringLiteral("/var/lib/flatpak/exports/share"), QStringLiteral("/var/lib/snapd/desktop")});
    QStringList unique;
    for (const QString& folder : folders) {
        const QString clean = QDir::cleanPath(folder);
        if (!clean.isEmpty() && !unique.contains(clean)) unique.append(clean);
    }
    return unique;
}

void DesktopEntryIndex::refreshLocked() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_loaded && m_checked.isValid() && m_checked.secsTo(now) < 10) return;
    m_checked = now;
    QHash<QString, QDateTime> stamps;
    for (const QString& folder : m_folders) {
        const QString applications = folder + QStringLiteral("/applications");
        const QFileInfo info(applications);
        if (info.isDir()) stamps.insert(applications, info.lastModified());
    }
    if (m_loaded && stamps == m_stamps) return;
    m_stamps = stamps;
    m_loaded = true;
    m_found.clear();
    m_entries.clear();
    QSet<QString> seen;
    for (const QString& folder : m_folders) {
        const QString applications = folder + QStringLiteral("/applications");
        if (!QFileInfo(applications).isDir()) continue;
        QDirIterator it(applications, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext()) paths.append(it.next());
        paths.sort();
        for (const QString& path : paths) {
            QString relative = path.mid(applications.size() + 1);
            relative.chop(int(qstrlen(".desktop")));
            const QString id = relative.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id)) continue;  // an earlier folder has it (or hides it)
            seen.insert(id);
            if (auto entry = DesktopEntries::parse(path, id, m_locale)) m_entries.append(*entry);
        }
    }
}

QList<DesktopEntry> DesktopEntryIndex::entries() const
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    return m_entries;
}

std::optional<DesktopEntry> DesktopEntryIndex::entry(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    for (const DesktopEntry& entry : m_entries) {
        if (entry.id == id) return entry;
    }
    for (const DesktopEntry& entry : m_entries) {
        if (entry.id.compare(id, Qt::CaseInsensitive) == 0) return entry;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntryIndex::find(const QString& wmInstance, const QString& wmClass,
                                                    const QString& executable) const
{
    std::lock_guard lock(m_mutex);
    refreshLocked();
    const QString key = wmInstance + QChar(0) + wmClass + QChar(0) + executable;
    if (const auto cached = m_found.constFind(key); cached != m_found.constEnd()) return *cached;

    // Among several that fit, an entry shown in menus wins.
    const auto best = [](const QList<const DesktopEntry*>& candidates) -> std::optional<DesktopEntry> {
        for (const DesktopEntry* entry : candidates) {
            if (!entry->noDisplay) return *entry;
        }
        if (!candidates.isEmpty()) return *candidates.first();
        return std::nullopt;
    };
    const QStringList names = [&] {
        QStringList list;
        for (const QString& name : {wmClass, wmInstance}) {
            if (!name.isEmpty() && !list.contains(name)) list.append(name);
        }
        return list;
    }();

    std::optional<DesktopEntry> result;
    // 1. StartupWMClass, exactly, then without case.
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        QList<const DesktopEntry*> candidates;
        for (const DesktopEntry& entry : m_entries) {
            if (entry.startupWMClass.isEmpty()) continue;
            for (const QString& name : names) {
                if (entry.startupWMClass.compare(name, cs) == 0) {
                    candidates.append(&entry);
                    break;
                }
            }
        }
        if ((result = best(candidates))) break;
    }
    // 2. The entry's id, whole or its last part.
    if (!result) {
        for (bool whole : {true, false}) {
            QList<const DesktopEntry*> candidates;
            for (const DesktopEntry& entry : m_entries) {
                const QString id = whole ? entry.id : lastDotPart(entry.id);
                for (const QString& name : names) {
                    if (id.compare(name, Qt::CaseInsensitive) == 0) {
                        candidates.append(&entry);
                        break;
                    }
                }
            }
            if ((result = best(candidates))) break;
        }
    }
    // 3. The executable against Exec and TryExec.
    if (!result && !executable.isEmpty()) {
        const QString canonical = QFileInfo(executable).canonicalFilePath();
        QList<const DesktopEntry*> candidates;
        for (const DesktopEntry& entry : m_entries) {
            for (const QString& program : {DesktopEntries::execProgram(entry.exec), entry.tryExec}) {
                if (program.isEmpty()) continue;
                const bool sameName = baseName(program) == baseName(executable);
                const bool sameFile = !canonical.isEmpty() && canonicalProgram(program) == canonical;
                if (sameName || sameFile) {
                    candidates.append(&entry);
                    break;
                }
            }
        }
        result = best(candidates);
    }
    m_found.insert(key, result);
    return result;
}

std::optional<QString> DesktopEntryIndex::iconPath(const QString& icon, const QString& theme) const
{
    if (icon.isEmpty()) return std::nullopt;
    if (QDir::isAbsolutePath(icon)) {
        if (QFileInfo(icon).isFile()) return icon;
        return std::nullopt;
    }
    if (icon.contains(QLatin1Char('/'))) return std::nullopt;  // a name, not a path
    QStringList themes;
    if (!theme.isEmpty()) themes.append(theme);
    if (!themes.contains(QStringLiteral("hicolor"))) themes.append(QStringLiteral("hicolor"));
    static const char* const sizes[] = {"scalable", "512x512", "256x256", "192x192", "128x128", "96x96", "64x64", "48x48", "32x32", "24x24", "16x16"};
    static const char* const extensions[] = {".svg", ".png"};
    for (const QString& name : themes) {
        for (const QString& folder : m_folders) {
            for (const char* size : sizes) {
                for (const char* extension : extensions) {
                    const QString path = QStringLiteral("%1/icons/%2/%3/apps/%4%5").arg(folder, name, QLatin1String(size), icon,
                                                                                          QLatin1String(extension));
                    if (QFileInfo(path).isFile()) return path;
                }
            }
        }
    }
    for (const QString& folder : m_folders) {
        for (const char* extension : {".png", ".svg", ".xpm"}) {
            const QString path = QStringLiteral("%1/pixmaps/%2%3").arg(folder, icon, QLatin1String(extension));
            if (QFileInfo(path).isFile()) return path;
        }
    }
    return std::nullopt;
}

// --- The identifier table --------------------------------------------------

std::optional<ApplicationIdentifiers> ApplicationIdentifiers::fromJson(const QByteArray& json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error) *error = QStringLiteral("not a JSON object: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    const QJsonValue applications = document.object().value(QStringLiteral("applications"));
    if (!applications.isObject()) {
        if (error) *error = QStringLiteral("\"applications\" must be an object of id → identifier");
        return std::nullopt;
    }
    ApplicationIdentifiers table;
    const QJsonValue webApplications = document.object().value(QStringLiteral("webApplications"));
    if (!webApplications.isUndefined()) {
        if (!webApplications.isObject()) {
            if (error) *error = QStringLiteral("\"webApplications\" must be an object of browser → identifier");
            return std::nullopt;
        }
        const QJsonObject browsers = webApplications.toObject();
        for (auto it = browsers.begin(); it != browsers.end(); ++it) {
            if (!it.value().isString() || it.value().toString().isEmpty() || it.key().isEmpty()) {
                if (error) *error = QStringLiteral("\"%1\" must map to a non-empty identifier").arg(it.key());
                return std::nullopt;
            }
            table.m_webApps.insert(it.key().toLower(), it.value().toString());
        }
        // Chromium's application ids are 32 letters a to p.
        table.m_webAppId = QRegularExpression(QStringLiteral("^([a-z0-9]+)-([a-p]{32})-[^/]+$"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    }
    const QJsonObject object = applications.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString() || it.value().toString().isEmpty() || it.key().isEmpty()) {
            if (error) *error = QStringLiteral("\"%1\" must map to a non-empty identifier").arg(it.key());
            return std::nullopt;
        }
        table.m_table.insert(it.key().toLower(), it.value().toString());
    }
    return table;
}

namespace {

struct BundledTable {
    std::mutex mutex;
    std::unique_ptr<ApplicationIdentifiers> table;
};

BundledTable& bundledTable()
{
    static BundledTable instance;  // the module's one process-wide table
    return instance;
}

}  // namespace

const ApplicationIdentifiers& ApplicationIdentifiers::bundled()
{
    BundledTable& bundled = bundledTable();
    std::lock_guard lock(bundled.mutex);
    if (bundled.table) return *bundled.table;
    bundled.table = std::make_unique<ApplicationIdentifiers>();
    const auto path = Desktop::bundledResourcePath(QStringLiteral("linux-applications.json"));
    if (!path) {
        identityLog().error(QStringLiteral("linux-applications.json is missing; applications keep their desktop entry ids"));
        return *bundled.table;
    }
    QFile file(*path);
    QString error;
    std::optional<ApplicationIdentifiers> loaded;
    if (file.open(QIODevice::ReadOnly)) loaded = fromJson(file.readAll(), &error);
    else error = file.errorString();
    if (loaded) *bundled.table = std::move(*loaded);
    else identityLog().error(QStringLiteral("%1 cannot be used: %2").arg(*path, error));
    return *bundled.table;
}

void ApplicationIdentifiers::resetForTesting()
{
    BundledTable& bundled = bundledTable();
    std::lock_guard lock(bundled.mutex);
    bundled.table.reset();
}

QString ApplicationIdentifiers::identifierFor(const QString& linuxId) const
{
    const QString lower = linuxId.toLower();
    if (const auto found = m_table.constFind(lower); found != m_table.constEnd()) return *found;
    if (!m_webApps.isEmpty()) {
        const QRegularExpressionMatch match = m_webAppId.match(lower);
        if (match.hasMatch()) {
            if (const auto browser = m_webApps.constFind(match.captured(1)); browser != m_webApps.constEnd())
                return *browser + QStringLiteral(".app.") + match.captured(2);
        }
    }
    return linuxId;
}

QStringList ApplicationIdentifiers::linuxIdsFor(const QString& identifier) const
{
    QStringList ids;
    for (auto it = m_table.cbegin(); it != m_table.cend(); ++it) {
        if (it.value() == identifier) ids.append(it.key());
    }
    ids.sort();
    return ids;
}

// --- Identity ----------------------------------------------------------------

ApplicationIdentity identifyApplication(const DesktopEntryIndex& index, const ApplicationIdentifiers& identifiers,
                                        const QString& wmInstance, const QString& wmClass, const QString& executable,
                                        const QString& iconTheme, const QString& desktopEntry)
{
    ApplicationIdentity identity;
    if (!desktopEntry.isEmpty()) identity.entry = index.entry(desktopEntry);
    if (!identity.entry) identity.entry = index.find(wmInstance, wmClass, executable);
    QString linuxId;
    if (identity.entry) linuxId = identity.entry->id;
    else if (!wmClass.isEmpty()) linuxId = wmClass;
    else if (!wmInstance.isEmpty()) linuxId = wmInstance;
    if (!linuxId.isEmpty()) identity.bundleIdentifier = identifiers.identifierFor(linuxId);

    if (identity.entry && !identity.entry->name.isEmpty()) identity.displayName = identity.entry->name;
    else if (!wmClass.isEmpty()) identity.displayName = wmClass;
    else if (!wmInstance.isEmpty()) identity.displayName = wmInstance;
    else identity.displayName = QFileInfo(executable).fileName();
    if (identity.entry) identity.iconPath = index.iconPath(identity.entry->icon, iconTheme);
    return identity;
}
