#include "shell/DesktopIntegration.h"

#include "HalvikLegacy/HVStartupManager.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

bool writeFile(const QString& path, const QByteArray& bytes, QString& error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QByteArray readFile(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

void refreshCache(const QString& tool, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty()) return;
    QProcess process;
    process.start(path, arguments);
    process.waitForFinished(20000);
}

}  // namespace

namespace DesktopIntegration {

QString desktopEntry(const QString& templateText, const QString& executablePath)
{
    const QString exec = HVStartupManager::quotedExecArgument(executablePath);
    if (exec.isEmpty() || executablePath.isEmpty()) return QString();
    QString text = templateText;
    text.replace(QStringLiteral("@HALVIK_DESKTOP_EXEC@"), exec);
    return text;
}

QString bundledTemplateFolder()
{
    return QDir(Bundle::main().resourcePath()).filePath(QStringLiteral("desktop"));
}

Result install(const QString& dataHome, const QString& templateFolder, const QString& executablePath)
{
    Result result;
    const QDir templates(templateFolder);
    const QByteArray entryTemplate = readFile(templates.filePath(QStringLiteral("info.kestrova.Halvik2.desktop.in")), result.error);
    if (!result.error.isEmpty()) return result;
    const QByteArray mimePackage = readFile(templates.filePath(QString::fromLatin1(mimePackageName)), result.error);
    if (!result.error.isEmpty()) return result;
    const QString entry = desktopEntry(QString::fromUtf8(entryTemplate), executablePath);
    if (entry.isEmpty()) {
        result.error = QStringLiteral("The executable's path cannot be written into a desktop entry: %1").arg(executablePath);
        return result;
    }
    QFile icon(SystemSymbols::resourcePath(QString::fromLatin1(iconName)));
    if (!icon.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("The application icon is missing");
        return result;
    }
    const QDir home(dataHome);
    const QString entryPath = home.filePath(QStringLiteral("applications/") + QString::fromLatin1(desktopEntryName));
    const QString mimePath = home.filePath(QStringLiteral("mime/packages/") + QString::fromLatin1(mimePackageName));
    const QString iconPath = home.filePath(QStringLiteral("icons/hicolor/scalable/apps/") + QString::fromLatin1(iconName) + QStringLiteral(".svg"));
    if (!writeFile(entryPath, entry.toUtf8(), result.error) || !writeFile(mimePath, mimePackage, result.error) ||
        !writeFile(iconPath, icon.readAll(), result.error)) {
        return result;
    }
    result.written = {entryPath, mimePath, iconPath};
    refreshCache(QStringLiteral("update-desktop-database"), {home.filePath(QStringLiteral("applications"))});
    refreshCache(QStringLiteral("update-mime-database"), {home.filePath(QStringLiteral("mime"))});
    result.ok = true;
    return result;
}

}  // namespace DesktopIntegration
