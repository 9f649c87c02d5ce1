// The in-process notification centres.
#include "foundation/NotificationCenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QStringList>

#include <thread>

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler installed{scheduler};
    NotificationCenter center;
    QStringList log;

    NotificationToken observe(const QString& tag, const QString& name, const void* object)
    {
        return center.addObserver(name, object, std::nullopt, [this, tag](const Notification&) { log << tag; });
    }
};

TEST_F(NotificationCenterTest, MatchesByNameAndObject)
{
    const int senderA = 0, senderB = 0;
    const auto tokens = std::vector<NotificationToken>{
        observe(QStringLiteral("all"), QString(), nullptr),
        observe(QStringLiteral("name"), QStringLiteral("Changed"), nullptr),
        observe(QStringLiteral("name+A"), QStringLiteral("Changed"), &senderA),
        observe(QStringLiteral("any name+B"), QString(), &senderB),
    };
    struct Case {
        QString name;
        const void* object;
        QStringList expected;
    };
    const Case cases[] = {
        {QStringLiteral("Changed"), nullptr, {"all", "name"}},
        {QStringLiteral("Changed"), &senderA, {"all", "name", "name+A"}},
        {QStringLiteral("Changed"), &senderB, {"all", "name", "any name+B"}},
        {QStringLiteral("Other"), &senderB, {"all", "any name+B"}},
        {QStringLiteral("Other"), &senderA, {"all"}},
        {QStringLiteral("changed"), nullptr, {"all"}},  // names are case-sensitive
    };
    for (const Case& c : cases) {
        log.clear();
        center.post(c.name, c.object);
        EXPECT_THAT(log, UnorderedElementsAreArray(c.expected)) << c.name.toStdString();
    }
}

TEST_F(NotificationCenterTest, DeliversNameObjectAndUserInfoOnThePostingThread)
{
    const int sender = 0;
    std::thread::id deliveredOn;
    Notification received;
    auto token = center.addObserver(QStringLiteral("Ping"), [&](const Notification& n) {
        received = n;
        deliveredOn = std::this_thread::get_id();
    });
    std::thread poster([&] { center.post(QStringLiteral("Ping"), &sender, {{QStringLiteral("count"), 3}}); });
    const std::thread::id posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
    EXPECT_EQ(received.name, QStringLiteral("Ping"));
    EXPECT_EQ(received.object, &sender);
    EXPECT_EQ(received.userInfo.value(QStringLiteral("count")).toInt(), 3);
}

TEST_F(NotificationCenterTest, RemovingObserversInsideACallbackIsSafe)
{
    NotificationToken second;
    NotificationToken self;
    auto first = center.addObserver(QStringLiteral("N"), [&](const Notification&) {
        log << QStringLiteral("first");
        second.reset();  // another observer of the same post, before its turn
    });
    second = observe(QStringLiteral("second"), QStringLiteral("N"), nullptr);
    self = center.addObserver(QStringLiteral("N"), [&](const Notification&) {
        log << QStringLiteral("self");
        self.reset();  // its own token, while its block runs
        center.post(QStringLiteral("Inner"));
    });
    auto inner = center.addObserver(QStringLiteral("Inner"), [&](const Notification&) {
        log << QStringLiteral("inner");
        center.removeObserver(first);
    });

    center.post(QStringLiteral("N"));
    EXPECT_THAT(log, ElementsAre("first", "self", "inner"));
    EXPECT_EQ(center.observerCount(), 1);

    log.clear();
    center.post(QStringLiteral("N"));
    center.post(QStringLiteral("Inner"));
    EXPECT_THAT(log, ElementsAre("inner")) << "removed observers stay removed";
}

TEST_F(NotificationCenterTest, DeliversAsynchronouslyOnTheGivenQueue)
{
    const DispatchQueue queue(QStringLiteral("test.observer"));
    bool onQueue = false;
    auto token = center.addObserver(QStringLiteral("Q"), nullptr, queue, [&](const Notification& n) {
        onQueue = queue.isCurrent();
        log << n.userInfo.value(QStringLiteral("v")).toString();
    });
    auto mainToken = center.addObserver(QStringLiteral("Q"), nullptr, DispatchQueue::main(),
                                        [&](const Notification&) { log << (DispatchQueue::isMainQueue() ? "main" : "?"); });
    center.post(QStringLiteral("Q"), nullptr, {{QStringLiteral("v"), QStringLiteral("one")}});
    EXPECT_TRUE(log.isEmpty()) << "queued delivery waits for the queue";
    scheduler->runUntilIdle();
    EXPECT_THAT(log, UnorderedElementsAreArray({"one", "main"}));
    EXPECT_TRUE(onQueue);

    // Released before the queue got to it: not delivered.
    log.clear();
    center.post(QStringLiteral("Q"), nullptr, {{QStringLiteral("v"), QStringLiteral("two")}});
    token.reset();
    scheduler->runUntilIdle();
    EXPECT_THAT(log, ElementsAre("main"));
}

TEST_F(NotificationCenterTest, ObserverOutlivingItsCentreIsHarmless)
{
    NotificationToken token;
    {
        NotificationCenter local;
        token = local.addObserver(QStringLiteral("X"), nullptr, DispatchQueue::main(),
                                  [&](const Notification&) { log << QStringLiteral("late"); });
        local.post(QStringLiteral("X"));
    }
    scheduler->runUntilIdle();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(token->isActive());
    token.reset();
}

TEST(NotificationCenters, DefaultAndWorkspaceCentresAreSeparate)
{
    EXPECT_NE(&NotificationCenter::defaultCenter(), &NotificationCenter::workspaceCenter());
    int heard = 0;
    auto token = NotificationCenter::workspaceCenter().addObserver(QStringLiteral("Activated"),
                                                                    [&](const Notification&) { ++heard; });
    NotificationCenter::defaultCenter().post(QStringLiteral("Activated"));
    EXPECT_EQ(heard, 0);
    NotificationCenter::workspaceCenter().post(QStringLiteral("Activated"));
    EXPECT_EQ(heard, 1);
}

TEST(NotificationCenters, ConcurrentPostsAndRemovalsAreSafe)
{
    NotificationCenter center;
    std::atomic<int> heard{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto token = center.addObserver(QStringLiteral("C"), [&](const Notification&) { ++heard; });
                center.post(QStringLiteral("C"));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_GE(heard.load(), 800);
    EXPECT_EQ(center.observerCount(), 0);
}

}  // namespace
