#include "DatabaseTestSupport.h"

#include "HalvikDatabase/Schema.h"
#include "HalvikDatabase/Sqlite.h"

#include <QFile>

namespace {

TEST(SqliteTest, LikePatternEscapesWildcardsAndTheEscapeCharacter)
{
    struct Case {
        QString text;
        QString escaped;
    };
    const Case cases[] = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("100%"), QStringLiteral("100\\%")},
        {QStringLiteral("a_b"), QStringLiteral("a\\_b")},
        {QStringLiteral("C:\\dir"), QStringLiteral("C:\\\\dir")},
    };
    for (const auto& c : cases) EXPECT_EQ(sql::escapeLikePattern(c.text), c.escaped) << c.text.toStdString();
}

class SchemaTest : public DatabaseTest {};

TEST_F(SchemaTest, NewFileIsAtTheCurrentVersionInWalModeWithForeignKeys)
{
    auto c = sql::Connection::open(path, sql::Connection::Mode::ReadWrite);
    EXPECT_EQ(schema::storedVersion(*c), schema::currentVersion());
    auto mode = c->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), QStringLiteral("wal"));
    auto fk = c->prepare("PRAGMA foreign_keys");
    ASSERT_TRUE(fk.step());
    EXPECT_EQ(fk.int64(0), 1);
}

TEST_F(SchemaTest, MigratingVersionOneFillsTheHourlyTotalsFromExistingRows)
{
    const QString oldPath = QDir(Profile::dataDirectory()).filePath(QStringLiteral("old.sqlite"));
    {
        auto c = sql::Connection::open(oldPath, sql::Connection::Mode::ReadWrite);
        schema::migrateTo(*c, 1);
        c->execute("INSERT INTO application (id, identity) VALUES (1, 'com.example.editor')");
        // 10:30 to 12:15 of some day: 30 min, 60 min and 15 min pieces.
        c->execute("INSERT INTO app_activity (global_id, start_date, end_date, application_id) "
                   "VALUES ('a', 36000 + 1800, 36000 + 3600 * 2 + 900, 1)");
    }
    auto migrated = openDatabase(oldPath);
    const ItemDurations durations = migrated->durationsByApplication(DateRangeHolder(36000, 36000 + 3 * 3600));
    EXPECT_DOUBLE_EQ(durations.totalTime(), 1800 + 3600 + 900);
    const ItemDurations firstHour = migrated->durationsByApplication(DateRangeHolder(36000, 39600));
    EXPECT_DOUBLE_EQ(firstHour.totalTime(), 1800);
}

TEST_F(SchemaTest, FileFromANewerVersionIsRefusedAndLeftAlone)
{
    db.reset();
    {
        auto c = sql::Connection::open(path, sql::Connection::Mode::ReadWrite);
        c->execute("PRAGMA user_version = 99");
    }
    try {
        openDatabase(path);
        FAIL() << "opened a newer file";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::Unsupported);
    }
    auto c = sql::Connection::open(path, sql::Connection::Mode::ReadOnly);
    EXPECT_EQ(schema::storedVersion(*c), 99);
}

TEST_F(SchemaTest, NestedTransactionFailureUndoesOnlyTheInnerPart)
{
    auto c = sql::Connection::open(path, sql::Connection::Mode::ReadWrite);
    {
        sql::Transaction outer(*c);
        c->execute("INSERT INTO device (global_id, name) VALUES ('outer', 'o')");
        try {
            sql::Transaction inner(*c);
            c->execute("INSERT INTO device (global_id, name) VALUES ('inner', 'i')");
            throw std::runtime_error("inner failure");
        } catch (const std::runtime_error&) {
        }
        outer.commit();
    }
    auto st = c->prepare("SELECT group_concat(global_id) FROM device");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), QStringLiteral("outer"));
}

TEST_F(SchemaTest, StatementBorrowedTwiceAtOnceStillWorks)
{
    auto c = sql::Connection::open(path, sql::Connection::Mode::ReadWrite);
    c->execute("INSERT INTO device (global_id, name) VALUES ('a', 'x'), ('b', 'y')");
    const char* query = "SELECT global_id FROM device ORDER BY global_id";
    auto outer = c->prepare(query);
    QStringList seen;
    while (outer.step()) {
        auto inner = c->prepare(query);
        int count = 0;
        while (inner.step()) ++count;
        EXPECT_EQ(count, 2);
        seen << outer.text(0);
    }
    EXPECT_EQ(seen, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
}

}  // namespace
