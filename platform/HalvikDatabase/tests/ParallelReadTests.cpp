// A long read of app activities split over several read connections gives
// exactly the rows, order and values of the read on one connection.

#include "DatabaseTestSupport.h"

#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikDatabase/Sqlite.h"

#include <map>

namespace {

class ParallelReadTest : public DatabaseTest {
protected:
    std::shared_ptr<PotentiallyMutableDatabase> openWith(int readers)
    {
        PotentiallyMutableDatabase::Configuration configuration;
        configuration.path = path;
        configuration.withUndoManager = false;
        configuration.parallelReading.readers = readers;
        configuration.parallelReading.minimumRows = 1;
        return PotentiallyMutableDatabase::open(configuration);
    }

    void insert(double start, double end, int app, std::optional<QString> title, bool isPrivate = false,
                std::optional<Identifier<Device>> device = std::nullopt)
    {
        db->mutate([&](DatabaseMutator& m) {
            AppActivityRecord r;
            r.startDate = start;
            r.endDate = end;
            r.bundleIdentifier = QStringLiteral("com.example.app%1").arg(app);
            r.applicationTitle = QStringLiteral("App %1").arg(app);
            r.windowTitle = std::move(title);
            if (app % 3 == 0) {
                r.documentPath = QStringLiteral("/home/doc%1.txt").arg(app);
                r.pathComponents = {QStringLiteral("home"), QStringLiteral("doc%1.txt").arg(app)};
            }
            if (app % 4 == 0) r.url = QStringLiteral("https://example.com/%1").arg(app);
            r.isPrivate = isPrivate;
            r.deviceID = device;
            m.insertAppActivity(r);
        });
    }

    // A day of rows every 50 s, with rows sharing a start (the longer one
    // written first, so the index's order differs from the ids'), private
    // rows, another device's rows, a deleted row and one long row reaching
    // into the next day.
    void fill()
    {
        makeProject(QStringLiteral("Tagged"), QStringLiteral("windowTitle CONTAINS \"tag\""));
        Device other;
        db->mutate([&](DatabaseMutator& m) { other = m.insertDevice(QStringLiteral("other-device"), QStringLiteral("Other"), false); });
        otherDevice = other.id;
        for (int i = 0; i < 400; ++i) {
            const double start = i * 50.0;
            insert(start, start + 40, i % 7, QStringLiteral("Window %1 tag%2").arg(i % 11).arg(i % 2), i % 13 == 0,
                   i % 17 == 0 ? std::optional(other.id) : std::nullopt);
            if (i % 25 == 0) {
                insert(start, start + 45, i % 5, QStringLiteral("Twin"));
                insert(start, start + 10, i % 5, std::nullopt);
            }
        }
        insert(-5000, 30000, 1, QStringLiteral("Long"));
        const auto last = db->appActivities(DateRangeHolder(19950, 20000));
        ASSERT_FALSE(last.empty());
        write([&](DatabaseMutator& m) {
            m.deleteBatch({{BatchDeletable::EntityKind::appActivity, last.back().id.rawValue}}, true);
        });
    }

    static void expectSame(const std::vector<AppActivityWithStrings>& parallel,
                           const std::vector<AppActivityWithStrings>& serial)
    {
        ASSERT_EQ(parallel.size(), serial.size());
        for (size_t i = 0; i < serial.size(); ++i) {
            const auto& p = parallel[i];
            const auto& s = serial[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(p.id, s.id);
            EXPECT_EQ(p.globalID, s.globalID);
            EXPECT_EQ(p.startDate, s.startDate);
            EXPECT_EQ(p.endDate, s.endDate);
            EXPECT_EQ(p.applicationID, s.applicationID);
            EXPECT_EQ(p.windowTitle, s.windowTitle);
            EXPECT_EQ(p.documentTitle, s.documentTitle);
            EXPECT_EQ(p.documentPath, s.documentPath);
            EXPECT_EQ(p.url, s.url);
            EXPECT_EQ(p.pathComponents, s.pathComponents);
            EXPECT_EQ(p.deviceID, s.deviceID);
            EXPECT_EQ(p.projectID, s.projectID);
            EXPECT_EQ(p.projectSetByHand, s.projectSetByHand);
            EXPECT_EQ(p.isPrivate, s.isPrivate);
            EXPECT_EQ(p.isDeleted, s.isDeleted);
            ASSERT_TRUE(p.application && s.application);
            EXPECT_EQ(p.application->id, s.application->id);
            EXPECT_EQ(p.application->displayName(), s.application->displayName());
        }
        for (size_t i = 1; i < serial.size(); ++i) {
            const auto& a = serial[i - 1];
            const auto& b = serial[i];
            EXPECT_TRUE(a.startDate < b.startDate || (a.startDate == b.startDate && a.id.rawValue < b.id.rawValue))
                << "rows " << i - 1 << " and " << i << " out of order";
        }
    }

    Identifier<Device> otherDevice;
};

TEST_F(ParallelReadTest, PiecesReadTheSameRowsAsOneConnection)
{
    fill();
    auto parallel = openWith(4);
    auto serial = openWith(1);
    struct Case {
        const char* name;
        DateRangeHolder range;
        AppActivityQuery query;
    };
    const Case cases[] = {
        {"everything", DateRangeHolder(-1e6, 1e6), {}},
        {"a part cutting rows at both ends", DateRangeHolder(1234, 15678), {}},
        {"without private rows", DateRangeHolder(0, 20000), {std::nullopt, false, false}},
        {"with deleted rows", DateRangeHolder(0, 20000), {std::nullopt, true, true}},
        {"one device", DateRangeHolder(0, 20000), {otherDevice, false, true}},
        {"nothing", DateRangeHolder(40000, 50000), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = serial->appActivities(c.range, c.query);
        expectSame(parallel->appActivities(c.range, c.query), expected);
    }
    // The twins (one start) come by id, whatever their lengths.
    const auto twins = serial->appActivities(DateRangeHolder(0, 1));
    ASSERT_GE(twins.size(), 4u);  // the long row, the first row and its twins
    EXPECT_EQ(twins[1].startDate, twins[2].startDate);
    EXPECT_LT(twins[1].id.rawValue, twins[2].id.rawValue);
}

TEST_F(ParallelReadTest, ApplicationsAddedElsewhereAreReadWithTheirRows)
{
    fill();
    auto parallel = openWith(3);
    // Another handle adds an application the first one's holder lacks.
    auto other = openWith(1);
    other->mutate([&](DatabaseMutator& m) {
        AppActivityRecord r;
        r.startDate = 100;
        r.endDate = 120;
        r.bundleIdentifier = QStringLiteral("com.example.newcomer");
        r.applicationTitle = QStringLiteral("Newcomer");
        m.insertAppActivity(r);
    });
    const auto rows = parallel->appActivities(DateRangeHolder(0, 20000));
    expectSame(rows, other->appActivities(DateRangeHolder(0, 20000)));
    const auto newcomer = std::find_if(rows.begin(), rows.end(), [](const AppActivityWithStrings& a) {
        return a.application && a.application->displayName() == QStringLiteral("Newcomer");
    });
    EXPECT_NE(newcomer, rows.end());
}

TEST_F(ParallelReadTest, EachRowHasItsOwnIdentifierText)
{
    fill();
    // Identifiers of other shapes than the ones written here (as another
    // program may have stored them).
    {
        auto c = sql::Connection::open(path, sql::Connection::Mode::ReadWrite, 10000);
        c->execute("UPDATE app_activity SET global_id = 'identité-' || id WHERE id % 7 = 1");
        c->execute("UPDATE app_activity SET global_id = '' WHERE id = 2");
        c->execute("UPDATE app_activity SET global_id = printf('%0100d', id) WHERE id % 7 = 3");
    }
    for (const int readers : {1, 4}) {
        SCOPED_TRACE(readers);
        auto handle = openWith(readers);
        auto rows = handle->appActivities(DateRangeHolder(-1e6, 1e6), {std::nullopt, true, true});
        ASSERT_GT(rows.size(), 400u);
        std::map<qint64, QString> stored;
        handle->read([&](sql::Connection& c) {
            auto st = c.prepare("SELECT id, global_id FROM app_activity");
            while (st.step()) stored[st.int64(0)] = st.text(1);
        });
        for (const auto& a : rows) {
            EXPECT_EQ(a.globalID, stored[a.id.rawValue]);
            // Ends with a terminating zero, as text for C callers needs.
            EXPECT_EQ(a.globalID.utf16()[a.globalID.size()], 0);
        }
        // Changing one row's identifier leaves the others' alone.
        size_t i = 0;
        while (i + 2 < rows.size() && (rows[i].globalID.size() < 2 || rows[i + 1].globalID.isEmpty())) ++i;
        ASSERT_LT(i + 2, rows.size());
        const QString before = rows[i].globalID;
        const QString neighbour = rows[i + 1].globalID;
        rows[i].globalID.append(QStringLiteral("-changed"));
        rows[i].globalID[0] = QLatin1Char('X');
        rows[i + 2].globalID.clear();
        EXPECT_EQ(rows[i + 1].globalID, neighbour);
        EXPECT_EQ(rows[i].globalID, QLatin1Char('X') + before.mid(1) + QStringLiteral("-changed"));
        // The last holder of its text changes it in place.
        QString lone = rows[i + 1].globalID;
        rows.clear();
        lone.append(QStringLiteral("-alone"));
        EXPECT_EQ(lone, neighbour + QStringLiteral("-alone"));
    }
}

}  // namespace
