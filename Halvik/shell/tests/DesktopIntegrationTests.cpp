#include "shell/DesktopIntegration.h"

#include "foundation/Profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

QString templates() { return QStringLiteral(HALVIK_SOURCE_DIR "/resources/desktop"); }

// desktop-file-validate's verdict: empty when the entry is valid.
std::string validationProblems(const QString& path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (tool.isEmpty()) return "desktop-file-validate is not installed (scripts/bootstrap installs it)";
    QProcess process;
    process.start(tool, {path});
    if (!process.waitForFinished(30000)) return "desktop-file-validate did not finish";
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    if (process.exitCode() != 0 || output.contains("error:")) return output.isEmpty() ? "failed" : output.toStdString();
    return std::string();
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(DesktopIntegration, TheEntryNamesTheExecutableQuotedAndHandlesOurURLsAndBackups)
{
    const QString text = readAll(templates() + QStringLiteral("/info.kestrova.Halvik2.desktop.in"));
    ASSERT_FALSE(text.isEmpty());
    const QString entry = DesktopIntegration::desktopEntry(text, QStringLiteral("/opt/my apps/Halvik.app/Contents/MacOS/Halvik"));
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"/opt/my apps/Halvik.app/Contents/MacOS/Halvik\" %U\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("x-scheme-handler/halvik2;")));
    EXPECT_TRUE(entry.contains(QStringLiteral("application/x-halvik-backup;")));
    // A path that cannot be carried gives no entry.
    EXPECT_TRUE(DesktopIntegration::desktopEntry(text, QStringLiteral("/a\nb")).isEmpty());
}

TEST(DesktopIntegration, InstallingIntoTheProfileWritesAValidEntryTheMimeTypeAndTheIcon)
{
    const QString dataHome = Profile::xdgDataHome();
    const auto result = DesktopIntegration::install(dataHome, templates(), QStringLiteral("/opt/Halvik.app/Contents/MacOS/Halvik"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_EQ(result.written.size(), 3);
    for (const QString& file : result.written) {
        EXPECT_TRUE(file.startsWith(dataHome)) << file.toStdString();
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    }
    EXPECT_EQ(validationProblems(result.written[0]), "");
    EXPECT_TRUE(readAll(result.written[1]).contains(QStringLiteral("*.halviksbackup")));
    EXPECT_TRUE(readAll(result.written[2]).contains(QStringLiteral("<svg")));
    // Nothing is put into autostart.
    EXPECT_FALSE(QFileInfo::exists(Profile::xdgConfigHome() + QStringLiteral("/autostart")));
}

TEST(DesktopIntegration, AnInstallIntoATemporaryPrefixPassesValidation)
{
    QTemporaryDir prefix(QDir::tempPath() + QStringLiteral("/halvik prefix XXXXXX"));
    ASSERT_TRUE(prefix.isValid());
    QProcess install;
    install.start(QStringLiteral(HALVIK_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(HALVIK_BUILD_DIR), QStringLiteral("--prefix"), prefix.path(),
                   QStringLiteral("--component"), QStringLiteral("desktop")});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData() << install.readAllStandardOutput().constData();
    const QDir share(prefix.filePath(QStringLiteral("share")));
    const QString entry = share.filePath(QStringLiteral("applications/info.kestrova.Halvik2.desktop"));
    const QString autostart = share.filePath(QStringLiteral("halvik/autostart/info.kestrova.HalvikHelper.desktop"));
    for (const QString& file : {entry, autostart}) {
        ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_EQ(validationProblems(file), "") << file.toStdString();
    }
    // The prefix holds a space: the Exec key quotes the installed path.
    EXPECT_TRUE(readAll(entry).contains(QStringLiteral("Exec=\"") + prefix.path() +
                                        QStringLiteral("/lib/halvik/Halvik.app/Contents/MacOS/Halvik\" %U")))
        << readAll(entry).toStdString();
    EXPECT_TRUE(readAll(autostart).contains(QStringLiteral("HalvikHelper.app/Contents/MacOS/HalvikHelper\"")));
    EXPECT_TRUE(QFileInfo::exists(share.filePath(QStringLiteral("mime/packages/info.kestrova.Halvik2.xml"))));
    EXPECT_TRUE(QFileInfo::exists(share.filePath(QStringLiteral("icons/hicolor/scalable/apps/info.kestrova.Halvik2.svg"))));
    // Never into the system's autostart folder.
    EXPECT_FALSE(QFileInfo::exists(prefix.filePath(QStringLiteral("etc/xdg/autostart"))));
}

}  // namespace
