#include "foundation/UserDefaults.h"

#include "foundation/Log.h"
#include "foundation/Profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

struct Seen
{
    QString key;
    QVariant oldValue;
    QVariant newValue;
};

class UserDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        domain = QStringLiteral("test.%1").arg(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        QFile::remove(UserDefaults::pathForDomain(domain));
    }

    QString path() const { return UserDefaults::pathForDomain(domain); }

    QByteArray fileBytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QVariantMap fileValues() const
    {
        auto dict = PropertyList::dictionaryFromXml(fileBytes());
        return dict ? *dict : QVariantMap();
    }

    // Runs the writer process on this test's domain and waits for it.
    void runWriter(const QStringList& arguments) const
    {
        QProcess writer;
        writer.start(QStringLiteral(HALVIK_DEFAULTS_WRITER), QStringList{domain} + arguments);
        ASSERT_TRUE(writer.waitForFinished(30000)) << writer.errorString().toStdString();
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    }

    QString domain;
};

TEST_F(UserDefaultsTest, TwoInstancesWritingDifferentKeysKeepBoth)
{
    UserDefaults first(domain);
    UserDefaults second(domain);  // made before the first writes anything
    ASSERT_TRUE(first.setString(QStringLiteral("one"), QStringLiteral("a")));
    ASSERT_TRUE(second.setInteger(2, QStringLiteral("b")));
    ASSERT_TRUE(first.setBool(true, QStringLiteral("c")));

    const QVariantMap onDisk = fileValues();
    EXPECT_EQ(onDisk.value("a").toString(), QStringLiteral("one"));
    EXPECT_EQ(onDisk.value("b").toLongLong(), 2);
    EXPECT_EQ(onDisk.value("c").toBool(), true);
    // Each instance sees the other's write at once (same process).
    EXPECT_EQ(first.integerForKey(QStringLiteral("b")), 2);
    EXPECT_EQ(second.stringForKey(QStringLiteral("a")), QStringLiteral("one"));

    ASSERT_TRUE(second.removeObject(QStringLiteral("a")));
    EXPECT_FALSE(first.objectForKey(QStringLiteral("a")).has_value());
    EXPECT_FALSE(fileValues().contains("a"));
    EXPECT_TRUE(fileValues().contains("c"));
}

TEST_F(UserDefaultsTest, TwoProcessesWritingAtOnceLoseNothing)
{
    UserDefaults mine(domain);
    ASSERT_TRUE(mine.setInteger(-1, QStringLiteral("before")));

    QProcess writer;
    writer.start(QStringLiteral(HALVIK_DEFAULTS_WRITER), {domain, QStringLiteral("many"), QStringLiteral("theirs"), QStringLiteral("40")});
    ASSERT_TRUE(writer.waitForStarted(30000));
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(mine.setInteger(i, QStringLiteral("mine%1").arg(i)));
    ASSERT_TRUE(writer.waitForFinished(30000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();

    const QVariantMap onDisk = fileValues();
    EXPECT_EQ(onDisk.size(), 81);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(onDisk.value(QStringLiteral("mine%1").arg(i)), QVariant(qint64(i)));
        EXPECT_EQ(onDisk.value(QStringLiteral("theirs%1").arg(i)), QVariant(qint64(i)));
    }
    mine.reloadFromDisk();
    EXPECT_EQ(mine.integerForKey(QStringLiteral("theirs39")), 39);
    EXPECT_EQ(mine.integerForKey(QStringLiteral("before")), -1);
}

TEST_F(UserDefaultsTest, ObserverFiresForAnotherProcessesChangeOnReload)
{
    UserDefaults mine(domain);
    ASSERT_TRUE(mine.setString(QStringLiteral("old"), QStringLiteral("watched")));
    std::vector<Seen> seen;
    std::vector<Seen> all;
    auto token = mine.observe(QStringLiteral("watched"), [&](const QString& k, const QVariant& o, const QVariant& n) {
        seen.push_back({k, o, n});
    });
    auto everyKey = mine.observeAll([&](const QString& k, const QVariant& o, const QVariant& n) { all.push_back({k, o, n}); });

    runWriter({QStringLiteral("set"), QStringLiteral("watched"), QStringLiteral("string"), QStringLiteral("new")});
    runWriter({QStringLiteral("set"), QStringLiteral("other"), QStringLiteral("int"), QStringLiteral("5")});
    EXPECT_TRUE(seen.empty());  // nothing before the file is read again
    mine.reloadFromDisk();

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].key, QStringLiteral("watched"));
    EXPECT_EQ(seen[0].oldValue.toString(), QStringLiteral("old"));
    EXPECT_EQ(seen[0].newValue.toString(), QStringLiteral("new"));
    EXPECT_EQ(all.size(), 2u);

    // A reload that finds nothing new reports nothing; a removal reports
    // the old value and a null new one.
    mine.reloadFromDisk();
    EXPECT_EQ(seen.size(), 1u);
    UserDefaults other(domain);
    other.removeObject(QStringLiteral("watched"));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].oldValue.toString(), QStringLiteral("new"));
    EXPECT_FALSE(seen[1].newValue.isValid());

    token.reset();
    other.setBool(true, QStringLiteral("watched"));
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(UserDefaultsTest, ObserversMayEndObservationAndWriteFromTheCallback)
{
    UserDefaults defaults(domain);
    int calls = 0;
    UserDefaults::ObservationToken token;
    token = defaults.observe(QStringLiteral("k"), [&](const QString&, const QVariant&, const QVariant& n) {
        ++calls;
        token.reset();  // ends its own observation while running
        defaults.setInteger(n.toLongLong() + 1, QStringLiteral("echo"));
    });
    auto late = defaults.observe(QStringLiteral("k"), [&](const QString&, const QVariant&, const QVariant&) { ++calls; });
    defaults.setInteger(1, QStringLiteral("k"));
    defaults.setInteger(2, QStringLiteral("k"));
    EXPECT_EQ(calls, 3);  // the first observer once, the second twice
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("echo")), 2);
}

TEST_F(UserDefaultsTest, FileWatcherReportsAnotherProcessesWriteOnTheMainThread)
{
    UserDefaults mine(domain);
    ASSERT_TRUE(mine.setInteger(0, QStringLiteral("counter")));
    QCoreApplication::processEvents();  // the watcher is armed
    bool fired = false;
    bool onMainThread = false;
    auto token = mine.observe(QStringLiteral("counter"), [&](const QString&, const QVariant&, const QVariant& n) {
        fired = n.toLongLong() == 7;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    runWriter({QStringLiteral("set"), QStringLiteral("counter"), QStringLiteral("int"), QStringLiteral("7")});
    QElapsedTimer bound;
    bound.start();
    while (!fired && bound.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_TRUE(fired);
    EXPECT_TRUE(onMainThread);
}

TEST_F(UserDefaultsTest, CorruptFileIsLeftInPlaceUntilAWriteThenKeptBeside)
{
    QDir().mkpath(Profile::preferencesDirectory());
    const QByteArray garbage = "<plist><dict><key>a</key><string>unterminated";
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    QStringList logged;
    Log::setSinkForTesting([&](const Log::Entry& entry) { logged.append(entry.message); });
    UserDefaults defaults(domain);
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("a")).has_value());
    EXPECT_TRUE(defaults.persistentValues().isEmpty());
    EXPECT_FALSE(defaults.persistentDomainForName(domain).has_value());
    defaults.reloadFromDisk();
    UserDefaults another(domain);
    defaults.registerDefaults({{QStringLiteral("a"), QStringLiteral("registered")}});
    EXPECT_EQ(fileBytes(), garbage);  // reading never rewrites it
    ASSERT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();  // reported once
    EXPECT_TRUE(logged.first().contains(path()));

    ASSERT_TRUE(defaults.setBool(true, QStringLiteral("fresh")));
    EXPECT_EQ(fileValues(), (QVariantMap{{QStringLiteral("fresh"), true}}));
    const QStringList kept =
        QDir(Profile::preferencesDirectory()).entryList({QStringLiteral("%1.plist.corrupt-*").arg(domain)}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(Profile::preferencesDirectory() + u'/' + kept.first());
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), garbage);
    EXPECT_EQ(another.boolForKey(QStringLiteral("fresh")), true);
    Log::setSinkForTesting(nullptr);
}

TEST_F(UserDefaultsTest, TypedReadsAnswerAbsentForMissingKeysAndOtherTypes)
{
    UserDefaults defaults(domain);
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000500, QTimeZone::utc());
    defaults.setValues({
        {QStringLiteral("bool"), true},
        {QStringLiteral("int"), 3},
        {QStringLiteral("double"), 2.5},
        {QStringLiteral("string"), QStringLiteral("s")},
        {QStringLiteral("date"), date},
        {QStringLiteral("data"), QByteArray("d")},
        {QStringLiteral("array"), QVariantList{QStringLiteral("x"), 1}},
        {QStringLiteral("strings"), QStringList{QStringLiteral("x"), QStringLiteral("y")}},
        {QStringLiteral("dict"), QVariantMap{{QStringLiteral("k"), 1}}},
    });
    defaults.reloadFromDisk();  // everything below comes from the file

    struct Row
    {
        const char* key;
        bool isBool, isInt, isDouble, isString, isDate, isData, isArray, isStringArray, isDict;
    };
    const Row rows[] = {
        {"bool", 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"int", 0, 1, 1, 0, 0, 0, 0, 0, 0},  // an integer also reads as a double
        {"double", 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {"string", 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {"date", 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {"data", 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {"array", 0, 0, 0, 0, 0, 0, 1, 0, 0},
        {"strings", 0, 0, 0, 0, 0, 0, 1, 1, 0},
        {"dict", 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {"missing", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        const QString key = QString::fromLatin1(r.key);
        EXPECT_EQ(defaults.boolForKey(key).has_value(), r.isBool) << r.key;
        EXPECT_EQ(defaults.integerForKey(key).has_value(), r.isInt) << r.key;
        EXPECT_EQ(defaults.doubleForKey(key).has_value(), r.isDouble) << r.key;
        EXPECT_EQ(defaults.stringForKey(key).has_value(), r.isString) << r.key;
        EXPECT_EQ(defaults.dateForKey(key).has_value(), r.isDate) << r.key;
        EXPECT_EQ(defaults.dataForKey(key).has_value(), r.isData) << r.key;
        EXPECT_EQ(defaults.arrayForKey(key).has_value(), r.isArray) << r.key;
        EXPECT_EQ(defaults.stringArrayForKey(key).has_value(), r.isStringArray) << r.key;
        EXPECT_EQ(defaults.dictionaryForKey(key).has_value(), r.isDict) << r.key;
    }
    EXPECT_EQ(defaults.dateForKey(QStringLiteral("date")), date);  // milliseconds survive the file
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("int")), 3.0);
}

TEST_F(UserDefaultsTest, RegisteredDefaultsSitBelowStoredValuesAndAreNeverWritten)
{
    UserDefaults defaults(domain);
    defaults.registerDefaults({{QStringLiteral("delay"), 15.0}, {QStringLiteral("flag"), true}});
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("delay")), 15.0);
    defaults.setDouble(2.0, QStringLiteral("delay"));
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("delay")), 2.0);
    EXPECT_EQ(fileValues(), (QVariantMap{{QStringLiteral("delay"), 2.0}}));
    defaults.removeObject(QStringLiteral("delay"));
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("delay")), 15.0);
    EXPECT_EQ(defaults.dictionaryRepresentation().value("flag"), QVariant(true));
    EXPECT_TRUE(fileValues().isEmpty());
}

TEST_F(UserDefaultsTest, PersistentDomainsAreWholeCopies)
{
    UserDefaults defaults(domain);
    const QString copy = domain + QStringLiteral(".copy");
    UserDefaults copyReader(copy);
    EXPECT_FALSE(defaults.persistentDomainForName(domain).has_value());  // no file yet

    defaults.setValues({{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("two")}});
    const auto whole = defaults.persistentDomainForName(domain);
    ASSERT_TRUE(whole.has_value());
    copyReader.setString(QStringLiteral("stale"), QStringLiteral("onlyInCopy"));
    ASSERT_TRUE(defaults.setPersistentDomain(*whole, copy));

    EXPECT_EQ(defaults.persistentDomainForName(copy), whole);  // replaced, not merged
    EXPECT_FALSE(copyReader.objectForKey(QStringLiteral("onlyInCopy")).has_value());
    EXPECT_EQ(copyReader.stringForKey(QStringLiteral("b")), QStringLiteral("two"));

    ASSERT_TRUE(defaults.removePersistentDomainForName(copy));
    EXPECT_FALSE(defaults.persistentDomainForName(copy).has_value());
    EXPECT_TRUE(copyReader.persistentValues().isEmpty());
}

TEST_F(UserDefaultsTest, DomainNamesThatCannotNameAFileStayInMemory)
{
    for (const QString& bad : {QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral(".hidden"), QStringLiteral(".."),
                               QString(QChar(0)) + QStringLiteral("x")}) {
        EXPECT_FALSE(UserDefaults::isValidDomainName(bad)) << bad.toStdString();
        EXPECT_TRUE(UserDefaults::pathForDomain(bad).isEmpty());
        EXPECT_EQ(UserDefaults::withSuiteName(bad), nullptr);
        UserDefaults memoryOnly(bad);
        EXPECT_FALSE(memoryOnly.isPersistent());
        EXPECT_TRUE(memoryOnly.setBool(true, QStringLiteral("k")));
        EXPECT_EQ(memoryOnly.boolForKey(QStringLiteral("k")), true);
        EXPECT_FALSE(memoryOnly.setPersistentDomain({}, bad));
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(Profile::preferencesDirectory()).absolutePath() + QStringLiteral("/escape.plist")));
    EXPECT_NE(UserDefaults::withSuiteName(QStringLiteral("com.example.app")), nullptr);
}

TEST_F(UserDefaultsTest, ConcurrentWritersOnOneInstanceKeepEveryKey)
{
    UserDefaults defaults(domain);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 10; ++i) defaults.setInteger(i, QStringLiteral("t%1_%2").arg(t).arg(i));
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(defaults.persistentValues().size(), 40);
    EXPECT_EQ(fileValues().size(), 40);
}

TEST_F(UserDefaultsTest, StandardDomainIsTheNameSetAtStart)
{
    UserDefaults::resetStandardForTesting();
    UserDefaults::setStandardDomainName(domain);
    EXPECT_EQ(UserDefaults::standard().domainName(), domain);
    UserDefaults::standard().setBool(true, QStringLiteral("k"));
    EXPECT_EQ(UserDefaults().boolForKey(QStringLiteral("k")), true);  // empty suite = standard domain
    EXPECT_EQ(fileValues().value("k"), QVariant(true));
    UserDefaults::resetStandardForTesting();
}

}  // namespace
