#include "HalvikDatabase/rules/PredicateSql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

namespace {

using F = PredicateField;
using Op = PredicateOperator;

struct Row {
    qint64 id;
    std::optional<QString> bundle, title, path;
};

const QString kHostile = QStringLiteral("'; DROP TABLE activities; --");
const QString kLong = QString(60000, QLatin1Char('x')) + QStringLiteral("Ä%_");

const std::vector<Row> kRows = {
    {1, QStringLiteral("com.apple.Safari"), QStringLiteral("Quarterly Report"), QStringLiteral("/Users/me/report.txt")},
    {2, QStringLiteral("com.apple.mail"), QStringLiteral("100% done_now"), QStringLiteral("C:\\work\\a_b.txt")},
    {3, QStringLiteral("org.example.x"), QStringLiteral("100 percent, done now"), QStringLiteral("/Users/me/a%b")},
    {4, QStringLiteral("org.example.y"), QStringLiteral("Café Über"), std::nullopt},
    {5, std::nullopt, kHostile, QStringLiteral("it's \"quoted\"")},
    {6, QStringLiteral("org.example.z"), QString(), QStringLiteral("\\%_")},
    {7, QStringLiteral("ORG.EXAMPLE.Z"), QStringLiteral("cafe uber"), QStringLiteral("/users/ME/REPORT.TXT")},
};

class PredicateSqlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        exec("CREATE TABLE activities (id INTEGER PRIMARY KEY, bundle TEXT, title TEXT, path TEXT)");
        for (const auto& row : kRows)
            addRow(row);
        m_columns.set(F::applicationBundleIdentifier, QStringLiteral("bundle"));
        m_columns.set(F::windowTitle, QStringLiteral("activities.title"));
        m_columns.set(F::documentPath, QStringLiteral("path"));
    }
    void TearDown() override { sqlite3_close(m_db); }

    void addRow(const Row& row)
    {
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(m_db, "INSERT INTO activities VALUES (?, ?, ?, ?)", -1, &insert, nullptr), SQLITE_OK);
        sqlite3_bind_int64(insert, 1, row.id);
        bindText(insert, 2, row.bundle);
        bindText(insert, 3, row.title);
        bindText(insert, 4, row.path);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_finalize(insert);
        m_rows.push_back(row);
    }

    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db); }

    static void bindText(sqlite3_stmt* statement, int index, const std::optional<QString>& text)
    {
        if (!text) {
            sqlite3_bind_null(statement, index);
            return;
        }
        const QByteArray utf8 = text->toUtf8();
        sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }

    std::set<qint64> select(const PredicateSqlTranslation& translation)
    {
        std::set<qint64> ids;
        const QByteArray sql = (QStringLiteral("SELECT id FROM activities WHERE ") + translation.whereClause).toUtf8();
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr), SQLITE_OK)
            << sql.constData() << ": " << sqlite3_errmsg(m_db);
        if (!statement)
            return ids;
        EXPECT_EQ(sqlite3_bind_parameter_count(statement), translation.bindings.size()) << sql.constData();
        for (int index = 0; index < translation.bindings.size(); ++index) {
            const QVariant& value = translation.bindings.at(index);
            if (value.typeId() == QMetaType::QString)
                bindText(statement, index + 1, value.toString());
            else
                sqlite3_bind_int64(statement, index + 1, value.toLongLong());
        }
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW)
            ids.insert(sqlite3_column_int64(statement, 0));
        EXPECT_EQ(result, SQLITE_DONE) << sql.constData() << ": " << sqlite3_errmsg(m_db);
        sqlite3_finalize(statement);
        return ids;
    }

    static PredicateFields subject(const Row& row)
    {
        PredicateFields fields;
        fields.applicationBundleIdentifier = row.bundle;
        fields.windowTitle = row.title;
        fields.documentPath = row.path;
        return fields;
    }

    std::set<qint64> truth(const Predicate& predicate) const
    {
        std::set<qint64> ids;
        for (const auto& row : m_rows)
            if (predicate.evaluate(subject(row)))
                ids.insert(row.id);
        return ids;
    }

    sqlite3* m_db = nullptr;
    PredicateSqlColumns m_columns;
    std::vector<Row> m_rows;
};

TEST_F(PredicateSqlTest, SelectsWhatEvaluationSelectsEvenForHostileValues)
{
    const ComparisonOptions none, c{true, false}, d{false, true}, cd{true, true};
    const QString values[] = {
        kHostile, QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("\\"), QStringLiteral("\\%_"),
        QStringLiteral("100%"), QStringLiteral("done_now"), QStringLiteral("a%b"), QStringLiteral("a_b"),
        QStringLiteral("'"), QStringLiteral("\"quoted\""), QStringLiteral("Report"), QStringLiteral("report.txt"),
        QStringLiteral("cafe"), QStringLiteral("Über"), QStringLiteral("UBER"), QStringLiteral("/users/me"),
        QStringLiteral("ORG.example.z"), QString(),
    };
    const ComparisonOptions optionSets[] = {none, c, d, cd};
    const Op ops[] = {Op::equals, Op::contains, Op::beginsWith, Op::endsWith};
    const F fields[] = {F::applicationBundleIdentifier, F::windowTitle, F::documentPath};

    int checked = 0;
    for (const bool functionAvailable : {true, false}) {
        if (functionAvailable) {
            ASSERT_EQ(registerPredicateSqlFunctions(m_db), SQLITE_OK);
        }
        for (const auto& value : values)
            for (const auto options : optionSets)
                for (const auto op : ops)
                    for (const auto field : fields) {
                        const auto leaf = Predicate::comparison(field, op, value, options);
                        for (const auto& predicate : {leaf, Predicate::notPredicate(leaf)}) {
                            const auto translation = translatePredicateToSql(predicate, m_columns, {functionAvailable});
                            const bool folded = options.caseInsensitive || options.diacriticInsensitive;
                            EXPECT_EQ(translation.isExact, functionAvailable || !folded || (op != Op::equals && value.isEmpty()));
                            if (value.size() >= 3) {
                                EXPECT_FALSE(translation.whereClause.contains(value)) << translation.whereClause.toStdString();
                            }
                            auto selected = select(translation);
                            const auto expected = truth(predicate);
                            if (translation.isExact) {
                                EXPECT_EQ(selected, expected) << predicate.format().toStdString() << " → "
                                                              << translation.whereClause.toStdString();
                            } else {
                                EXPECT_TRUE(std::includes(selected.begin(), selected.end(), expected.begin(), expected.end()))
                                    << predicate.format().toStdString();
                            }
                            ++checked;
                        }
                    }
    }
    EXPECT_GT(checked, 0);
    // The table survived every value.
    EXPECT_EQ(select({QStringLiteral("1"), {}, true}).size(), kRows.size());
}

TEST_F(PredicateSqlTest, LongValuesStayExact)
{
    // Longer than SQLite accepts as a LIKE pattern.
    ASSERT_EQ(registerPredicateSqlFunctions(m_db), SQLITE_OK);
    addRow({8, QStringLiteral("org.example.long"), kLong, kLong.toLower()});
    for (const auto& value : {kLong, kLong.toUpper().mid(10), kLong.left(kLong.size() - 1)})
        for (const auto options : {ComparisonOptions{}, ComparisonOptions{true, false}, ComparisonOptions{true, true}})
            for (const auto op : {Op::equals, Op::contains, Op::beginsWith, Op::endsWith})
                for (const auto field : {F::windowTitle, F::documentPath}) {
                    const auto predicate = Predicate::comparison(field, op, value, options);
                    const auto translation = translatePredicateToSql(predicate, m_columns, {true});
                    EXPECT_TRUE(translation.isExact);
                    EXPECT_EQ(select(translation), truth(predicate)) << int(op) << " " << options.rawValue();
                }
    EXPECT_EQ(truth(Predicate::comparison(F::documentPath, Op::endsWith, kLong.toUpper().mid(10), {true, false})),
              (std::set<qint64>{8}));
}

TEST_F(PredicateSqlTest, CompoundsAndFallbacks)
{
    ASSERT_EQ(registerPredicateSqlFunctions(m_db), SQLITE_OK);
    struct Case { const char* text; bool exact; };
    const Case cases[] = {
        {"windowTitle CONTAINS[cd] \"cafe\" OR documentPath BEGINSWITH \"/Users/\"", true},
        {"application.bundleIdentifier BEGINSWITH \"org.\" AND NOT windowTitle == \"Café Über\"", true},
        {"NOT (application.bundleIdentifier ENDSWITH \"z\" OR documentPath CONTAINS \"%\")", true},
        {"windowTitle MATCHES \".*Report\" AND documentPath BEGINSWITH \"/Users\"", false},
        {"windowTitle MATCHES \".*Report\" OR documentPath BEGINSWITH \"/Users\"", false},
        {"NOT windowTitle MATCHES \"Q.*\"", false},
        {"url CONTAINS \"x\" AND windowTitle CONTAINS \"e\"", false},  // url has no column
        {"pathComponents == \"a\" OR TRUE", false},
        {"FALSE AND windowTitle MATCHES \"x\"", true},
        {"TRUE", true},
        {"FALSE OR windowTitle CONTAINS \"\"", true},
    };
    for (const auto& c : cases) {
        const auto predicate = Predicate::parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(predicate) << c.text;
        const auto translation = translatePredicateToSql(*predicate, m_columns, {true});
        EXPECT_EQ(translation.isExact, c.exact) << c.text;
        auto selected = select(translation);
        if (!translation.isExact) {
            // Rows the clause selects are checked in C++ afterwards.
            std::erase_if(selected, [&](qint64 id) {
                return !predicate->evaluate(subject(*std::find_if(m_rows.begin(), m_rows.end(), [&](const Row& r) { return r.id == id; })));
            });
        }
        EXPECT_EQ(selected, truth(*predicate)) << c.text << " → " << translation.whereClause.toStdString();
    }
    // The part that SQL can express still narrows the rows.
    const auto mixed = translatePredicateToSql(
        *Predicate::parse(QStringLiteral("windowTitle MATCHES \".*\" AND application.bundleIdentifier == \"com.apple.mail\"")),
        m_columns, {true});
    EXPECT_EQ(select(mixed), (std::set<qint64>{2}));
}

TEST(PredicateSqlColumnsTest, AcceptsOnlyPlainIdentifiers)
{
    PredicateSqlColumns columns;
    EXPECT_TRUE(columns.set(F::windowTitle, QStringLiteral("title")));
    EXPECT_TRUE(columns.set(F::url, QStringLiteral("a.url_2")));
    for (const char* bad : {"", "title; DROP TABLE x", "a.b.c", "1abc", "a.", ".a", "ti\"tle", "a b", "a-b", "täitle"})
        EXPECT_FALSE(columns.set(F::documentPath, QString::fromUtf8(bad))) << bad;
    EXPECT_EQ(columns.column(F::documentPath), std::nullopt);
    EXPECT_EQ(columns.column(F::url), QStringLiteral("a.url_2"));
}

}  // namespace
