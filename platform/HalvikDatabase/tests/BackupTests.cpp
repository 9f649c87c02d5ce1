#include "DatabaseTestSupport.h"

#include "HalvikDatabase/BackupPackage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

class BackupTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        const Project client = makeProject(QStringLiteral("Client"), QStringLiteral("windowTitle CONTAINS \"client\""));
        makeProject(QStringLiteral("Calls"), std::nullopt, client.id);
        record(0, 600, QStringLiteral("com.example.editor"), QStringLiteral("client brief"));
        record(600, 900, QStringLiteral("com.example.browser"), QStringLiteral("news"));
        write([](DatabaseMutator& m) {
            m.insertTaskActivity(0, 900, QStringLiteral("Brief"), QString(), std::nullopt, QStringLiteral("manual"));
            m.insertFilter(QStringLiteral("Work"), std::nullopt, false, {});
        });
        package = BackupPackage::create(*db, QDir(Profile::dataDirectory()).filePath(QStringLiteral("out")),
                                        QStringLiteral("snapshot"));
        target = openDatabase(path + QStringLiteral(".target.sqlite"));
    }

    void TearDown() override
    {
        target.reset();
        DatabaseTest::TearDown();
    }

    BackupPackage::ImportSummary importInto(PotentiallyMutableDatabase& into, const QString& from)
    {
        BackupPackage::ImportSummary summary;
        into.mutate([&](DatabaseMutator& m) { summary = BackupPackage::importInto(m, from); });
        return summary;
    }

    QJsonObject manifest() const
    {
        QFile f(QDir(package).filePath(QStringLiteral("manifest.json")));
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    void writeManifest(const QJsonObject& object) const
    {
        QFile f(QDir(package).filePath(QStringLiteral("manifest.json")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QJsonDocument(object).toJson());
    }

    QString package;
    std::shared_ptr<PotentiallyMutableDatabase> target;
};

TEST_F(BackupTest, ImportBringsEverythingOverAndASecondImportAddsNothing)
{
    const auto first = importInto(*target, package);
    EXPECT_EQ(first.projects, 2);
    EXPECT_EQ(first.appActivities, 2);
    EXPECT_EQ(first.taskActivities, 1);
    EXPECT_EQ(first.filters, 1);
    const DateRangeHolder range(0, 3600);
    EXPECT_EQ(target->durationsByProject(range), db->durationsByProject(range));
    auto holder = target->combinedProjectsHolder().value();
    ASSERT_EQ(holder->projectWrappersByID.size(), 2u);
    bool chainKept = false;
    for (const auto& [id, w] : holder->projectWrappersByID)
        chainKept |= w->joinedTitleChain == QStringLiteral("Client \u25B8 Calls");
    EXPECT_TRUE(chainKept);

    const auto second = importInto(*target, package);
    EXPECT_EQ(second.projects + second.appActivities + second.taskActivities + second.filters, 0);
    EXPECT_EQ(target->appActivities(range).size(), 2u);
    EXPECT_EQ(target->durationsByProject(range), db->durationsByProject(range));
}

TEST_F(BackupTest, ManifestProblemsAreRefusedBeforeAnythingChanges)
{
    const QJsonObject good = manifest();
    struct Case {
        const char* what;
        const char* key;
        QJsonValue value;
    };
    const Case cases[] = {
        {"path outside", "database", QStringLiteral("../target.sqlite")},
        {"absolute path", "database", path + QStringLiteral(".target.sqlite")},
        {"newer schema", "schemaVersion", 999},
        {"newer format", "formatVersion", 2},
        {"foreign format", "format", QStringLiteral("something.else")},
        {"wrong size", "databaseSize", 12},
        {"fractional version", "schemaVersion", 1.5},
        {"wrong checksum", "databaseSHA256", QString(64, QLatin1Char('0'))},
    };
    for (const auto& c : cases) {
        QJsonObject changed = good;
        changed.insert(QLatin1String(c.key), c.value);
        writeManifest(changed);
        EXPECT_FALSE(target->mutateOrPresentError(QStringLiteral("Import.cpp"), 1, [&](DatabaseMutator& m) {
            BackupPackage::importInto(m, package);
        })) << c.what;
        ASSERT_FALSE(presented.empty());
        EXPECT_EQ(presented.back().kind, DatabaseError::Kind::InvalidBackup) << c.what;
    }
    EXPECT_EQ(target->appActivities(DateRangeHolder(0, 3600)).size(), 0u);
    writeManifest(good);
    EXPECT_NO_THROW(BackupPackage::validate(package));
}

TEST_F(BackupTest, DamagedDatabaseFailsTheIntegrityCheck)
{
    const QString file = QDir(package).filePath(QStringLiteral("Halvik.sqlite"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Garbage over the middle pages, keeping the header intact.
        for (qsizetype i = 4096 + 100; i < bytes.size() - 100; i += 7) bytes[i] = char(0xA5);
        f.seek(0);
        f.write(bytes);
    }
    // A manifest matching the damaged file, so only the content check remains.
    QJsonObject m = manifest();
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    m.insert(QStringLiteral("databaseSHA256"),
             QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()));
    writeManifest(m);
    try {
        BackupPackage::validate(package);
        FAIL() << "damaged database accepted";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::InvalidBackup);
    }
}

TEST_F(BackupTest, LinksAndNonPackagesAreRefused)
{
    const QString file = QDir(package).filePath(QStringLiteral("Halvik.sqlite"));
    const QString moved = QDir(Profile::dataDirectory()).filePath(QStringLiteral("elsewhere.sqlite"));
    ASSERT_TRUE(QFile::rename(file, moved));
    ASSERT_TRUE(QFile::link(moved, file));
    EXPECT_THROW(BackupPackage::validate(package), DatabaseError);
    const QString notAPackage = QDir(Profile::dataDirectory()).filePath(QStringLiteral("out"));
    EXPECT_THROW(BackupPackage::validate(notAPackage), DatabaseError);
}

TEST_F(BackupTest, AutomaticBackupsKeepTheNewestTen)
{
    for (int i = 0; i < 12; ++i) {
        BackupPackage::createAutomaticBackup(*db);
        scheduler->advance(61);
    }
    const QStringList packages = QDir(BackupPackage::automaticBackupsFolder())
                                     .entryList({QStringLiteral("*.halviksbackup")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_EQ(packages.size(), 10);
    for (const auto& name : packages) EXPECT_NO_THROW(BackupPackage::validate(QDir(BackupPackage::automaticBackupsFolder()).filePath(name)));
    // The two oldest went.
    EXPECT_FALSE(packages.contains(QStringLiteral("2024-01-01T00-00-00-000Z.halviksbackup")));
}

}  // namespace
