#include "HalvikLegacy/HVStartupManager.h"

#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/PreferenceKeys.h"
#include "foundation/Log.h"
#include "foundation/Profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace {

// Characters that make an Exec argument need quotes.
const QString kReservedExecCharacters = QStringLiteral(" \t\"'\\><~|&;$*?#()`");

void logProblem(const QString& message)
{
    Log::write(Log::Level::error, QStringLiteral("info.kestrova.HalvikLegacy"), QStringLiteral("StartupManager"), message);
}

QString readEntry()
{
    QFile file(HVStartupManager::autostartEntryPath());
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.read(64 * 1024));
}

// The value of `key` in the [Desktop Entry] group, nothing when absent.
std::optional<QString> entryValue(const QString& entry, const QString& key)
{
    bool inMainGroup = false;
    for (const QString& rawLine : entry.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || line.left(eq).trimmed() != key) continue;
        return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

// Undoes the string escaping and the quoting of the first Exec argument.
QString firstExecArgument(const QString& exec)
{
    // String escapes first (\\ \s \n \t \r).
    QString unescaped;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == u'\\' && i + 1 < exec.size()) {
            const QChar next = exec[++i];
            if (next == u's')
                unescaped += u' ';
            else if (next == u'n')
                unescaped += u'\n';
            else if (next == u't')
                unescaped += u'\t';
            else if (next == u'r')
                unescaped += u'\r';
            else
                unescaped += next;
        } else {
            unescaped += exec[i];
        }
    }
    QString argument;
    bool quoted = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (c == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%') {
            argument += u'%';
            ++i;
        } else if (quoted) {
            if (c == u'\\' && i + 1 < unescaped.size()) {
                argument += unescaped[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                argument += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u' ') {
            if (!argument.isEmpty()) break;
        } else {
            argument += c;
        }
    }
    return argument;
}

}  // namespace

QString HVStartupManager::autostartEntryPath()
{
    return Profile::xdgConfigHome() + QStringLiteral("/autostart/") + PreferenceKeys::helperDomain + QStringLiteral(".desktop");
}

QString HVStartupManager::quotedExecArgument(const QString& argument)
{
    for (QChar c : argument)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return QString();
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        if (kReservedExecCharacters.contains(c)) needsQuotes = true;
    QString quoted;
    if (needsQuotes) {
        quoted += u'"';
        for (QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
            quoted += c;
        }
        quoted += u'"';
    } else {
        quoted = argument;
    }
    // Field codes: a literal percent sign is written twice.
    quoted.replace(u'%', QStringLiteral("%%"));
    // The key's string escaping: a backslash is written twice.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

QString HVStartupManager::autostartExecutable()
{
    const QString entry = readEntry();
    if (entry.isEmpty()) return QString();
    const auto exec = entryValue(entry, QStringLiteral("Exec"));
    return exec ? firstExecArgument(*exec) : QString();
}

bool HVStartupManager::shouldStartAtLogin()
{
    const QString entry = readEntry();
    if (entry.isEmpty() || !entryValue(entry, QStringLiteral("Exec"))) return false;
    if (entryValue(entry, QStringLiteral("Hidden")).value_or(QString()) == QLatin1String("true")) return false;
    if (entryValue(entry, QStringLiteral("X-GNOME-Autostart-enabled")).value_or(QString()) == QLatin1String("false"))
        return false;
    return true;
}

bool HVStartupManager::setShouldStartAtLogin(bool value)
{
    const QString path = autostartEntryPath();
    if (!value) {
        if (!QFileInfo::exists(path)) return true;
        if (QFile::remove(path)) return true;
        logProblem(QStringLiteral("Cannot remove %1").arg(path));
        return false;
    }
    const QString exec = quotedExecArgument(HVHelper::helperExecutablePath());
    if (exec.isEmpty()) {
        logProblem(QStringLiteral("The helper's path cannot be written into an autostart entry"));
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        logProblem(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    QByteArray text;
    text += "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Halvik Tracker\n";
    text += "Exec=" + exec.toUtf8() + "\n";
    text += "Terminal=false\n"
            "NoDisplay=true\n"
            "X-GNOME-Autostart-enabled=true\n";
    file.write(text);
    if (!file.commit()) {
        logProblem(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}
