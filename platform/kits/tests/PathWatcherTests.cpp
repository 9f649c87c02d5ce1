#include "kits/PathWatcher.h"

#include "foundation/Profile.h"
#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <functional>
#include <vector>

namespace {

namespace F = PathWatcherEventFlag;

// Noticing is the kernel's part; a test pokes instead.
class FakeBackend final : public PathWatcherBackend {
public:
    QStringList paths;
    QStringList renewed;
    void setWatchedPaths(const QStringList& p, const QStringList& r) override
    {
        paths = p;
        renewed = r;
    }
    void poke() { changed(QString()); }
};

class Recorder final : public PathWatcherListener {
public:
    std::vector<PathWatcherEvent> events;
    void pathWatcher(PathWatcher&, const PathWatcherEvent& event) override { events.push_back(event); }
};

bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

// Sets a file's modification time to a fixed past moment, so a later write
// within the same clock tick still differs.
void backdate(const QString& path)
{
    struct utimbuf times {1000000, 1000000};
    ::utime(QFile::encodeName(path).constData(), &times);
}

class PathWatcherTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scope{scheduler};
    QString base = Profile::dataDirectory() + QStringLiteral("/watch-") +
                   QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QString root = base + QStringLiteral("/Contents/MacOS");
    FakeBackend* backend = new FakeBackend;
    PathWatcher watcher{std::unique_ptr<PathWatcherBackend>(backend)};
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(root));
        watcher.setListener(recorder);
    }
    void TearDown() override { QDir(base).removeRecursively(); }

public:
    QString at(const QString& name) const { return root + QLatin1Char('/') + name; }

protected:
    // One window: the change is noticed, and reported a latency later.
    std::vector<PathWatcherEvent> window()
    {
        recorder->events.clear();
        backend->poke();
        scheduler->advance(watcher.latency());
        return recorder->events;
    }
};

TEST_F(PathWatcherTest, CoalescesOneWindowAndReportsNoHistory)
{
    ASSERT_TRUE(writeFile(at("HalvikHelper"), "old"));
    ASSERT_TRUE(writeFile(at("a"), "1"));
    ASSERT_TRUE(watcher.startWatchingPath(root + QStringLiteral("/../MacOS/")));
    EXPECT_EQ(watcher.watchedPath(), root);
    EXPECT_TRUE(backend->paths.contains(root));
    EXPECT_TRUE(backend->paths.contains(base + QStringLiteral("/Contents")));  // to notice replacement

    backdate(at("a"));
    ASSERT_TRUE(writeFile(at("b"), "1"));
    backend->poke();
    EXPECT_TRUE(watcher.hasPendingChanges());
    scheduler->advance(1);
    ASSERT_TRUE(writeFile(at("a"), "22"));
    ASSERT_TRUE(writeFile(at("b"), "333"));
    ASSERT_TRUE(writeFile(at("c"), "1"));
    ASSERT_TRUE(QFile::remove(at("c")));  // undone within the window
    backend->poke();
    scheduler->advance(1.9);
    EXPECT_TRUE(recorder->events.empty());
    scheduler->advance(0.1);
    EXPECT_FALSE(watcher.hasPendingChanges());
    EXPECT_EQ(recorder->events, (std::vector<PathWatcherEvent>{{at("a"), F::itemModified | F::itemIsFile},
                                                               {at("b"), F::itemCreated | F::itemIsFile}}));
    // The new file got a watch of its own.
    EXPECT_TRUE(backend->paths.contains(at("b")));

    recorder->events.clear();
    scheduler->advance(60);
    EXPECT_TRUE(recorder->events.empty());
}

TEST_F(PathWatcherTest, ReportsEachKindOfChangeOfTheFolderEntries)
{
    struct Case {
        const char* name;
        std::function<void(const PathWatcherTest&)> change;
        std::vector<std::pair<QString, quint64>> expected;  // name and flags
    };
    const std::vector<Case> cases = {
        {"removed", [](const auto& t) { QFile::remove(t.at("file")); }, {{"file", F::itemRemoved | F::itemIsFile}}},
        {"attributes", [](const auto& t) { QFile::setPermissions(t.at("file"), QFile::ReadOwner); },
         {{"file", F::itemInodeMetaMod | F::itemIsFile}}},
        {"renamed", [](const auto& t) { QFile::rename(t.at("file"), t.at("moved")); },
         {{"file", F::itemRemoved | F::itemRenamed | F::itemIsFile},
          {"moved", F::itemCreated | F::itemRenamed | F::itemIsFile}}},
        {"replaced by rename",
         [](const auto& t) {
             writeFile(t.at("file.new"), "new");
             ::rename(QFile::encodeName(t.at("file.new")).constData(), QFile::encodeName(t.at("file")).constData());
         },
         {{"file", F::itemRemoved | F::itemCreated | F::itemIsFile}}},
        {"folder created", [](const auto& t) { QDir().mkdir(t.at("Folder")); },
         {{"Folder", F::itemCreated | F::itemIsDir}}},
        {"link created", [](const auto& t) { QFile::link(t.at("file"), t.at("link")); },
         {{"link", F::itemCreated | F::itemIsSymlink}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(writeFile(at("file"), "contents"));
        watcher.startWatchingPath(root);
        c.change(*this);
        std::vector<PathWatcherEvent> expected;
        for (const auto& [name, flags] : c.expected) expected.push_back({at(name), flags});
        EXPECT_EQ(window(), expected);
    }
}

TEST_F(PathWatcherTest, IgnoresWhatHappensInsideSubfolders)
{
    ASSERT_TRUE(QDir().mkpath(at("Sub/Deeper")));
    watcher.startWatchingPath(root);
    ASSERT_TRUE(writeFile(at("Sub/inner"), "x"));
    ASSERT_TRUE(QDir().mkdir(at("Sub/Deeper/More")));
    ::chmod(QFile::encodeName(at("Sub")).constData(), 0700);
    EXPECT_TRUE(window().empty());
    EXPECT_FALSE(backend->paths.contains(at("Sub")));

    ASSERT_TRUE(QDir(at("Sub")).removeRecursively());
    EXPECT_EQ(window(), (std::vector<PathWatcherEvent>{{at("Sub"), F::itemRemoved | F::itemIsDir}}));
}

TEST_F(PathWatcherTest, FollowsTheFolderWhenItIsReplacedOrRemoved)
{
    ASSERT_TRUE(writeFile(at("HalvikHelper"), "build 1"));
    watcher.startWatchingPath(root);

    // An update: a new folder renamed over the old one.
    const QString staged = base + QStringLiteral("/Contents/MacOS.new");
    ASSERT_TRUE(QDir().mkpath(staged));
    ASSERT_TRUE(writeFile(staged + QStringLiteral("/HalvikHelper"), "build 2"));
    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_EQ(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(root).constData()), 0);
    EXPECT_EQ(window(), (std::vector<PathWatcherEvent>{
                            {root, F::rootChanged | F::itemIsDir},
                            {at("HalvikHelper"), F::itemRemoved | F::itemCreated | F::itemIsFile}}));
    EXPECT_TRUE(backend->renewed.contains(root));
    EXPECT_TRUE(backend->renewed.contains(at("HalvikHelper")));

    // Removed: the watch waits on the nearest folder that is left.
    ASSERT_TRUE(QDir(base + QStringLiteral("/Contents")).removeRecursively());
    EXPECT_EQ(window(), (std::vector<PathWatcherEvent>{{root, F::rootChanged | F::itemIsDir},
                                                       {at("HalvikHelper"), F::itemRemoved | F::itemIsFile}}));
    EXPECT_EQ(backend->paths, QStringList{base});

    // And created again.
    ASSERT_TRUE(QDir().mkpath(root));
    EXPECT_EQ(window(), (std::vector<PathWatcherEvent>{{root, F::rootChanged | F::itemIsDir}}));
    EXPECT_TRUE(backend->paths.contains(root));
    ASSERT_TRUE(writeFile(at("x"), "1"));
    EXPECT_EQ(window(), (std::vector<PathWatcherEvent>{{at("x"), F::itemCreated | F::itemIsFile}}));
}

TEST_F(PathWatcherTest, StoppingInsideTheListenerEndsTheBatch)
{
    ASSERT_TRUE(writeFile(at("a"), "1"));
    watcher.startWatchingPath(root);
    int calls = 0;
    watcher.setListener({});
    watcher.setEventHandler([&](PathWatcher& w, const PathWatcherEvent&) {
        ++calls;
        w.stopWatching();
    });
    QFile::remove(at("a"));
    ASSERT_TRUE(writeFile(at("b"), "1"));
    backend->poke();
    scheduler->advance(3);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_TRUE(backend->paths.isEmpty());
    backend->poke();
    EXPECT_FALSE(watcher.hasPendingChanges());
}

// The kernel's notices through QFileSystemWatcher, including after the folder
// was replaced. Detection is real; the latency runs on virtual time.
TEST(PathWatcherKernelTest, NoticesChangesAndFollowsAReplacedFolder)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scope(scheduler);
    const QString base = Profile::dataDirectory() + QStringLiteral("/watch-kernel");
    const QString root = base + QStringLiteral("/MacOS");
    ASSERT_TRUE(QDir().mkpath(root));
    PathWatcher watcher;
    std::vector<PathWatcherEvent> events;
    watcher.setEventHandler([&](PathWatcher&, const PathWatcherEvent& event) { events.push_back(event); });
    ASSERT_TRUE(watcher.startWatchingPath(root));

    auto noticed = [&] {
        QDeadlineTimer deadline(10000);
        while (!watcher.hasPendingChanges() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return watcher.hasPendingChanges();
    };

    const QString staged = base + QStringLiteral("/MacOS.new");
    ASSERT_TRUE(QDir().mkpath(staged));
    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_EQ(::rename(QFile::encodeName(staged).constData(), QFile::encodeName(root).constData()), 0);
    ASSERT_TRUE(noticed());
    scheduler->advance(3);
    EXPECT_EQ(events, (std::vector<PathWatcherEvent>{{root, F::rootChanged | F::itemIsDir}}));

    events.clear();
    ASSERT_TRUE(writeFile(root + QStringLiteral("/HalvikHelper"), "build 2"));
    ASSERT_TRUE(noticed());
    scheduler->advance(3);
    EXPECT_EQ(events, (std::vector<PathWatcherEvent>{{root + QStringLiteral("/HalvikHelper"),
                                                      F::itemCreated | F::itemIsFile}}));
    QDir(base).removeRecursively();
}

}  // namespace
