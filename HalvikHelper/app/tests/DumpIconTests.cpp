#include "extraction/tests/InfoExtractorTestSupport.h"

#include "appkit/Workspace.h"
#include "app/ApplicationDumper.h"
#include "foundation/Profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {

class DumpIconTest : public InfoExtractorTest {
protected:
    void SetUp() override
    {
        InfoExtractorTest::SetUp();
        QDir(Profile::documentsDirectory()).removeRecursively();
        loadFixture(QStringLiteral("dumps/icons.json"));
    }

    void TearDown() override
    {
        QDir(Profile::documentsDirectory()).removeRecursively();
        InfoExtractorTest::TearDown();
    }

    static QString dump(const QString& bundleIdentifier)
    {
        QString text;
        QTextStream out(&text);
        EXPECT_EQ(AccessibilityDumper::dumpIconForApplicationWithPossibleBundleIdentifier(bundleIdentifier, out), 0);
        return text;
    }

    static QString bundlePathOf(const QString& bundleIdentifier)
    {
        const auto url = Workspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(bundleIdentifier);
        EXPECT_TRUE(url) << qPrintable(bundleIdentifier);
        return url ? url->toLocalFile() : QString();
    }

    static QStringList dumpedFiles()
    {
        return QDir(AccessibilityDumper::iconDumpFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(DumpIconTest, CopiesTheIconUnderIdentifierAndNameWithTheIcnsEnding)
{
    struct Case {
        const char* bundleIdentifier;
        const char* iconFile;  // as it lies in the bundle's resources
        const char* copiedName;
    };
    // The information dictionary names the icon without and with the ending.
    const Case cases[] = {
        {"com.example.Editor", "Editor.icns", "com.example.Editor Editor.icns"},
        {"com.example.Suffixed", "Suffixed.icns", "com.example.Suffixed Suffixed.icns"},
    };
    for (const Case& c : cases) {
        const QString identifier = QString::fromLatin1(c.bundleIdentifier);
        EXPECT_EQ(dump(identifier), QString()) << c.bundleIdentifier;
        const QString copied = AccessibilityDumper::iconDumpFolder() + QLatin1Char('/') + QString::fromLatin1(c.copiedName);
        ASSERT_TRUE(QFileInfo(copied).isFile()) << qPrintable(copied);
        const QString source = bundlePathOf(identifier) + QStringLiteral("/Contents/Resources/") + QString::fromLatin1(c.iconFile);
        EXPECT_EQ(contents(copied), contents(source));
    }
    EXPECT_EQ(AccessibilityDumper::iconDumpFolder(), Profile::documentsDirectory() + QStringLiteral("/Halvik/AppIcons"));
}

TEST_F(DumpIconTest, MissingApplicationsAndIconsAreReportedWithTheirTexts)
{
    EXPECT_EQ(dump(QStringLiteral("com.example.NotInstalled")),
              QStringLiteral("Application 'com.example.NotInstalled' not found.\n"));
    EXPECT_EQ(dump(QStringLiteral("com.example.NoIcon")),
              QStringLiteral("Application icon path for 'com.example.NoIcon' not found.\n"));
    const QString missingPath = bundlePathOf(QStringLiteral("com.example.Missing")) + QStringLiteral("/Contents/Resources/Elsewhere.icns");
    QFile::remove(missingPath);  // the information dictionary names a file that is not there
    EXPECT_EQ(dump(QStringLiteral("com.example.Missing")),
              QStringLiteral("Application icon for 'com.example.Missing' not found at '%1'.\n").arg(missingPath));
    EXPECT_TRUE(dumpedFiles().isEmpty());
}

TEST_F(DumpIconTest, NamesFromTheOtherBundleCannotLeaveTheDumpFolder)
{
    EXPECT_EQ(AccessibilityDumper::iconFileName(QStringLiteral("a/../b"), QStringLiteral("..\\..//c")),
              QStringLiteral("ab c.icns"));
    EXPECT_EQ(AccessibilityDumper::iconFileName(QStringLiteral("...."), QStringLiteral("./.")), QStringLiteral(" .icns"));

    // Identifier "com.example.Escape/.." and name "../../../Escaped/evil".
    EXPECT_EQ(dump(QStringLiteral("com.example.Escape")), QString());
    EXPECT_EQ(dumpedFiles(), QStringList{QStringLiteral("com.example.Escape Escapedevil.icns")});
    EXPECT_FALSE(QFileInfo::exists(Profile::documentsDirectory() + QStringLiteral("/Escaped")));
    EXPECT_FALSE(QFileInfo::exists(Profile::documentsDirectory() + QStringLiteral("/Halvik/Escaped")));
}

TEST_F(DumpIconTest, AnIconNameThatLeavesTheResourcesIsNotCopied)
{
    const QString named = bundlePathOf(QStringLiteral("com.example.Outside")) +
                          QStringLiteral("/Contents/Resources/../../../Editor.app/Contents/Resources/Editor.icns");
    ASSERT_TRUE(QFileInfo(named).isFile());
    EXPECT_EQ(dump(QStringLiteral("com.example.Outside")),
              QStringLiteral("Application icon for 'com.example.Outside' not found at '%1'.\n").arg(named));
    EXPECT_TRUE(dumpedFiles().isEmpty());
}

TEST_F(DumpIconTest, AnEarlierCopyIsKeptAndTheFailureReported)
{
    ASSERT_EQ(dump(QStringLiteral("com.example.Editor")), QString());
    const QString copied = AccessibilityDumper::iconDumpFolder() + QStringLiteral("/com.example.Editor Editor.icns");
    {
        QFile file(copied);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("earlier");
    }
    EXPECT_EQ(dump(QStringLiteral("com.example.Editor")),
              QStringLiteral("Application icon for 'com.example.Editor' could not be copied to '%1'.\n").arg(copied));
    EXPECT_EQ(contents(copied), QByteArray("earlier"));
}

}  // namespace
