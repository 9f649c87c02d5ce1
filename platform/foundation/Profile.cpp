#include "foundation/Profile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <mutex>
#include <unistd.h>

namespace Profile {
namespace {

struct Values {
    std::optional<QString> root;
    QString configHome;
    QString dataHome;
    QString runtime;
    QString documents;
    QString desktop;
    QString scope;
};

std::mutex gMutex;
std::optional<Values> gValues;

QString envPath(const char* name)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty()) return {};
    const QString path = QString::fromLocal8Bit(value);
    return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QString();
}

Values compute()
{
    Values v;
    const QString home = envPath("HALVIK_HOME");
    if (!home.isEmpty()) {
        v.root = home;
        v.configHome = home + QStringLiteral("/config");
        v.dataHome = home + QStringLiteral("/data");
        v.runtime = home + QStringLiteral("/runtime");
        v.documents = home + QStringLiteral("/Documents");
        v.desktop = home + QStringLiteral("/Desktop");
    } else {
        const QString userHome = QDir::homePath();
        v.configHome = envPath("XDG_CONFIG_HOME");
        if (v.configHome.isEmpty()) v.configHome = userHome + QStringLiteral("/.config");
        v.dataHome = envPath("XDG_DATA_HOME");
        if (v.dataHome.isEmpty()) v.dataHome = userHome + QStringLiteral("/.local/share");
        const QString runtime = envPath("XDG_RUNTIME_DIR");
        v.runtime = (runtime.isEmpty() ? QDir::tempPath() + QStringLiteral("/halvik-%1").arg(getuid()) : runtime + QStringLiteral("/Halvik"));
        v.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (v.documents.isEmpty()) v.documents = userHome + QStringLiteral("/Documents");
        v.desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (v.desktop.isEmpty()) v.desktop = userHome + QStringLiteral("/Desktop");
    }
    const QString seed = v.root ? QStringLiteral("home:") + *v.root : QStringLiteral("user:%1:%2").arg(getuid()).arg(v.configHome);
    const QByteArray digest = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    v.scope = QStringLiteral("p") + QString::fromLatin1(digest);
    return v;
}

const Values& values()
{
    std::lock_guard lock(gMutex);
    if (!gValues) gValues = compute();
    return *gValues;
}

QString ensured(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

}  // namespace

std::optional<QString> root() { return values().root; }
QString xdgConfigHome() { return values().configHome; }
QString xdgDataHome() { return values().dataHome; }
QString configDirectory() { return ensured(values().configHome + QStringLiteral("/Halvik")); }
QString preferencesDirectory() { return ensured(configDirectory() + QStringLiteral("/Preferences")); }
QString dataDirectory() { return ensured(values().dataHome + QStringLiteral("/Halvik")); }
QString logsDirectory() { return ensured(dataDirectory() + QStringLiteral("/Logs")); }
QString runtimeDirectory()
{
    const QString path = ensured(values().runtime);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
QString documentsDirectory() { return ensured(values().documents); }
QString desktopDirectory() { return ensured(values().desktop); }
QString scope() { return values().scope; }

void resetForTesting()
{
    std::lock_guard lock(gMutex);
    gValues.reset();
}

}  // namespace Profile
