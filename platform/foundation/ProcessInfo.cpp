#include "foundation/ProcessInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSysInfo>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <unistd.h>

bool OperatingSystemVersion::parse(const QString& text, OperatingSystemVersion* out)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() < 2 || parts.size() > 3) return false;
    int values[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok);
        if (!ok || v < 0 || parts[i].isEmpty() || !parts[i].front().isDigit()) return false;
        values[i] = v;
    }
    if (out) *out = {values[0], values[1], values[2]};
    return true;
}

QString OperatingSystemVersion::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(majorVersion).arg(minorVersion).arg(patchVersion);
}

namespace ProcessInfo {

namespace {

// The values of this module read once per process, and the test overrides.
struct State {
    std::mutex mutex;
    std::optional<QStringList> arguments;
    std::optional<OperatingSystemVersion> version;
    std::optional<QString> build;
    std::optional<QStringList> languages;
    ExitHandler exitHandler;
};

State& state()
{
    static State s;
    return s;
}

QStringList argumentsFromProc()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = file.readAll();
    QStringList out;
    for (const QByteArray& part : all.split('\0')) out.append(QString::fromLocal8Bit(part));
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

// "de_DE.UTF-8" → "de-DE"; "sr_RS@latin" → "sr-RS"; "C"/"POSIX"/"" → nothing.
QString languageTag(QString value)
{
    value = value.trimmed();
    const qsizetype dot = value.indexOf(QLatin1Char('.'));
    if (dot >= 0) value.truncate(dot);
    const qsizetype at = value.indexOf(QLatin1Char('@'));
    if (at >= 0) value.truncate(at);
    if (value.isEmpty() || value == QLatin1String("C") || value == QLatin1String("POSIX")) return {};
    value.replace(QLatin1Char('_'), QLatin1Char('-'));
    for (QChar c : value)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-')) return {};
    return value;
}

}  // namespace

QStringList arguments()
{
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.arguments) return *s.arguments;
    }
    if (QCoreApplication::instance()) return QCoreApplication::arguments();
    return argumentsFromProc();
}

QHash<QString, QString> environment()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QHash<QString, QString> out;
    for (const QString& key : env.keys()) out.insert(key, env.value(key));
    return out;
}

qint64 processIdentifier() { return qint64(::getpid()); }

QString processName()
{
    const QStringList args = arguments();
    if (!args.isEmpty()) return QFileInfo(args.first()).fileName();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), -1);
}

QString hostName() { return QSysInfo::machineHostName(); }

OperatingSystemVersion operatingSystemVersion()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.version) {
        OperatingSystemVersion v = defaultOperatingSystemVersion;
        OperatingSystemVersion parsed;
        if (OperatingSystemVersion::parse(qEnvironmentVariable("HALVIK_OS_VERSION"), &parsed)) v = parsed;
        s.version = v;
    }
    return *s.version;
}

QString operatingSystemVersionString()
{
    const OperatingSystemVersion v = operatingSystemVersion();
    QString out = QStringLiteral("Version %1.%2").arg(v.majorVersion).arg(v.minorVersion);
    if (v.patchVersion != 0) out += QStringLiteral(".%1").arg(v.patchVersion);
    QString build;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.build) s.build = qEnvironmentVariable("HALVIK_OS_BUILD").trimmed();
        build = *s.build;
    }
    if (!build.isEmpty()) out += QStringLiteral(" (Build %1)").arg(build);
    return out;
}

bool isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version)
{
    return operatingSystemVersion() >= version;
}

bool isOperatingSystemAtLeastVersion(int major, int minor, int patch)
{
    return isOperatingSystemAtLeastVersion(OperatingSystemVersion{major, minor, patch});
}

QStringList preferredLanguagesFrom(const QString& language, const QString& lcAll, const QString& lcMessages,
                                   const QString& lang)
{
    QStringList candidates;
    // LANGUAGE is honoured only alongside a real locale, as gettext does;
    // here it simply comes first.
    for (const QString& part : language.split(QLatin1Char(':'), Qt::SkipEmptyParts)) candidates.append(part);
    // The first of LC_ALL, LC_MESSAGES and LANG that is set is the locale.
    for (const QString& value : {lcAll, lcMessages, lang}) {
        if (!value.trimmed().isEmpty()) {
            candidates.append(value);
            break;
        }
    }
    QStringList out;
    for (const QString& candidate : candidates) {
        const QString tag = languageTag(candidate);
        if (!tag.isEmpty() && !out.contains(tag)) out.append(tag);
    }
    if (out.isEmpty()) out.append(QStringLiteral("en"));
    return out;
}

QStringList preferredLanguages()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.languages) {
        s.languages = preferredLanguagesFrom(qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
                                             qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG"));
    }
    return *s.languages;
}

void exit(int status)
{
    ExitHandler handler;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        handler = s.exitHandler;
    }
    if (handler) {
        handler(status);
        return;
    }
    std::exit(status);
}

void setExitHandlerForTesting(ExitHandler handler)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.exitHandler = std::move(handler);
}

void setArgumentsForTesting(const QStringList& arguments)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.arguments = arguments;
}

void setOperatingSystemVersionForTesting(const OperatingSystemVersion& version)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.version = version;
}

void resetForTesting()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.arguments.reset();
    s.version.reset();
    s.build.reset();
    s.languages.reset();
    s.exitHandler = nullptr;
}

}  // namespace ProcessInfo
