#include "appkit/Application.h"
#include "appkit/Window.h"

#include "foundation/Dispatch.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

class RecordingDelegate : public NSApplicationDelegate {
public:
    QStringList calls;
    ApplicationTerminateReply reply = NSTerminateNow;
    std::function<void()> duringShouldTerminate;
    std::function<void()> duringAwake;
    std::function<void()> duringDidFinish;
    bool terminateAfterLastWindow = false;

    void awakeFromNib() override
    {
        calls << QStringLiteral("awakeFromNib");
        if (duringAwake) duringAwake();
    }
    void applicationWillFinishLaunching(const Notification&) override { calls << QStringLiteral("willFinish"); }
    void applicationDidFinishLaunching(const Notification&) override
    {
        calls << QStringLiteral("didFinish");
        if (duringDidFinish) duringDidFinish();
    }
    void applicationOpenFiles(NSApplication&, const QStringList& paths) override
    {
        calls << QStringLiteral("open:") + paths.join(QLatin1Char(','));
    }
    ApplicationTerminateReply applicationShouldTerminate(NSApplication&) override
    {
        calls << QStringLiteral("shouldTerminate");
        if (duringShouldTerminate) duringShouldTerminate();
        return reply;
    }
    void applicationWillTerminate(const Notification&) override { calls << QStringLiteral("willTerminate"); }
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication&) override { return terminateAfterLastWindow; }

    int count(const QString& call) const { return static_cast<int>(calls.count(call)); }
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NSApplication::resetForTesting();
        app().setDelegate(&delegate);
        app().setQuitHandler([this](int code) { quits.push_back(code); });
    }
    void TearDown() override { NSApplication::resetForTesting(); }

    static NSApplication& app() { return NSApplication::shared(); }

    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped{scheduler};
    RecordingDelegate delegate;
    std::vector<int> quits;
};

TEST_F(ApplicationTest, LaunchSendsTheMessagesInOrderOnceAndHandsOverEarlyFiles)
{
    int didFinishPosts = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        QString(NSApplicationDidFinishLaunchingNotification), [&](const Notification&) { ++didFinishPosts; });

    app().openFiles({QStringLiteral("/a.halviksbackup"), QStringLiteral("/b")});
    EXPECT_TRUE(delegate.calls.isEmpty()) << "files wait for the launch";
    app().finishLaunching();
    app().finishLaunching();
    app().openFiles({QStringLiteral("/c")});

    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("awakeFromNib"), QStringLiteral("willFinish"),
                                           QStringLiteral("open:/a.halviksbackup,/b"), QStringLiteral("didFinish"),
                                           QStringLiteral("open:/c")}));
    EXPECT_EQ(didFinishPosts, 1);
    EXPECT_TRUE(app().isFinishedLaunching());
}

struct TerminateCase {
    const char* name;
    ApplicationTerminateReply reply;
    std::optional<bool> laterReply;  // replyToApplicationShouldTerminate after returning
    bool terminated;
};

class TerminateReplyTest : public ApplicationTest, public ::testing::WithParamInterface<TerminateCase> {};

TEST_P(TerminateReplyTest, EndsExactlyWhenTheDelegateAgrees)
{
    const TerminateCase& c = GetParam();
    delegate.reply = c.reply;
    app().terminate(nullptr);
    if (c.reply == NSTerminateLater) {
        EXPECT_TRUE(app().isTerminationPending());
        EXPECT_EQ(delegate.count(QStringLiteral("willTerminate")), 0) << "nothing ends before the reply";
        EXPECT_TRUE(quits.empty());
    }
    if (c.laterReply) app().replyToApplicationShouldTerminate(*c.laterReply);

    EXPECT_EQ(delegate.count(QStringLiteral("willTerminate")), c.terminated ? 1 : 0);
    EXPECT_EQ(quits.size(), c.terminated ? 1u : 0u);
    EXPECT_EQ(app().hasTerminated(), c.terminated);
    EXPECT_FALSE(app().isTerminationPending());

    if (!c.terminated) {
        // A cancelled request leaves the application able to quit later.
        delegate.reply = NSTerminateNow;
        app().terminate(nullptr);
        EXPECT_EQ(delegate.count(QStringLiteral("shouldTerminate")), 2);
        EXPECT_EQ(quits.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, TerminateReplyTest,
                         ::testing::Values(TerminateCase{"now", NSTerminateNow, std::nullopt, true},
                                           TerminateCase{"cancel", NSTerminateCancel, std::nullopt, false},
                                           TerminateCase{"laterYes", NSTerminateLater, true, true},
                                           TerminateCase{"laterNo", NSTerminateLater, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApplicationTest, LaterEndsAtTheFirstOfTwoCompetingRepliesOnce)
{
    // The helper's pattern: a flush notification and a 5 s bound both reply.
    delegate.reply = NSTerminateLater;
    delegate.duringShouldTerminate = [] {
        DispatchQueue::main().asyncAfter(5.0, [] { NSApp().replyToApplicationShouldTerminate(true); });
        DispatchQueue::main().asyncAfter(2.0, [] { NSApp().replyToApplicationShouldTerminate(true); });
    };
    app().terminate(nullptr);
    scheduler->advance(1.9);
    EXPECT_TRUE(quits.empty());
    scheduler->advance(0.2);
    EXPECT_EQ(quits.size(), 1u);
    scheduler->advance(10);
    EXPECT_EQ(quits.size(), 1u);
    EXPECT_EQ(delegate.count(QStringLiteral("willTerminate")), 1);
}

TEST_F(ApplicationTest, AReplyFromAnotherThreadIsAppliedOnTheMainQueue)
{
    delegate.reply = NSTerminateLater;
    app().terminate(nullptr);
    std::thread([] { NSApp().replyToApplicationShouldTerminate(true); }).join();
    EXPECT_TRUE(quits.empty()) << "nothing ends on the background thread";
    scheduler->runUntilIdle();
    EXPECT_EQ(quits.size(), 1u);
    EXPECT_EQ(delegate.count(QStringLiteral("willTerminate")), 1);
}

TEST_F(ApplicationTest, RequestsWhileTerminatingAreIgnored)
{
    delegate.reply = NSTerminateLater;
    // Re-entered from inside the question (another quit path runs first).
    delegate.duringShouldTerminate = [] { NSApp().terminate(nullptr); };
    app().terminate(nullptr);
    EXPECT_EQ(delegate.count(QStringLiteral("shouldTerminate")), 1);

    app().terminate(nullptr);  // while the answer "later" is pending
    EXPECT_EQ(delegate.count(QStringLiteral("shouldTerminate")), 1);

    app().replyToApplicationShouldTerminate(true);
    app().terminate(nullptr);  // after the end
    app().replyToApplicationShouldTerminate(true);
    EXPECT_EQ(delegate.count(QStringLiteral("shouldTerminate")), 1);
    EXPECT_EQ(delegate.count(QStringLiteral("willTerminate")), 1);
    EXPECT_EQ(quits.size(), 1u);
}

TEST_F(ApplicationTest, AReplyGivenBeforeAnsweringLaterStillCounts)
{
    delegate.reply = NSTerminateLater;
    delegate.duringShouldTerminate = [] { NSApp().replyToApplicationShouldTerminate(true); };
    app().terminate(nullptr);
    EXPECT_EQ(quits.size(), 1u);

    // A reply nobody waits for does nothing.
    NSApplication::resetForTesting();
    RecordingDelegate other;
    app().setDelegate(&other);
    app().setQuitHandler([this](int code) { quits.push_back(code); });
    app().replyToApplicationShouldTerminate(true);
    EXPECT_EQ(other.count(QStringLiteral("willTerminate")), 0);
    EXPECT_EQ(quits.size(), 1u);
}

TEST_F(ApplicationTest, TerminationSignalsBecomeOneTerminateRequest)
{
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);

    delegate.reply = NSTerminateLater;
    ASSERT_TRUE(app().installTerminationSignalHandlers());
    ::raise(SIGTERM);
    ::raise(SIGINT);  // a second request while the first is pending
    for (int i = 0; i < 50 && delegate.count(QStringLiteral("shouldTerminate")) == 0; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    EXPECT_EQ(delegate.count(QStringLiteral("shouldTerminate")), 1);
    EXPECT_TRUE(app().isTerminationPending());
    app().replyToApplicationShouldTerminate(true);
    EXPECT_EQ(quits.size(), 1u);

    app().removeTerminationSignalHandlers();
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the previous handler is back";
}

TEST_F(ApplicationTest, RunEndsItsLoopThroughTermination)
{
    // A real event loop: the delegate quits from the first turn of it.
    app().setQuitHandler({});
    delegate.duringDidFinish = [] { QTimer::singleShot(0, [] { NSApp().terminate(nullptr); }); };
    EXPECT_EQ(app().run(), 0);
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("awakeFromNib"), QStringLiteral("willFinish"),
                                           QStringLiteral("didFinish"), QStringLiteral("shouldTerminate"),
                                           QStringLiteral("willTerminate")}));
    EXPECT_FALSE(app().isRunning());
}

TEST_F(ApplicationTest, RunDoesNotEnterTheLoopWhenLaunchingAlreadyEnded)
{
    bool loopEntered = false;
    app().setEventLoop([&] {
        loopEntered = true;
        return 0;
    });
    delegate.duringAwake = [] { NSApp().terminate(nullptr); };
    EXPECT_EQ(app().run(), 0);
    EXPECT_FALSE(loopEntered);
    EXPECT_EQ(delegate.count(QStringLiteral("didFinish")), 0) << "a terminated launch goes no further";
    EXPECT_EQ(quits.size(), 1u);
}

TEST_F(ApplicationTest, OnlyTheDelegateDecidesWhetherTheLastWindowEndsTheApplication)
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(gui, nullptr);
    for (const bool quitsAfterLastWindow : {false, true}) {
        SCOPED_TRACE(quitsAfterLastWindow);
        NSApplication::resetForTesting();
        RecordingDelegate local;
        local.terminateAfterLastWindow = quitsAfterLastWindow;
        std::vector<int> localQuits;
        app().setDelegate(&local);
        app().setQuitHandler([&](int code) { localQuits.push_back(code); });
        app().setEventLoop([&] {
            Window window;
            window.show();
            window.close();
            emit gui->lastWindowClosed();
            return 0;
        });
        app().run();
        EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
        EXPECT_TRUE(localQuits.empty()) << "the rule waits for the next turn of the main queue";
        scheduler->advance(0);
        EXPECT_EQ(localQuits.size(), quitsAfterLastWindow ? 1u : 0u);
    }
}

TEST_F(ApplicationTest, ClosingAnAlertWithoutAnyWindowIsNoLastWindow)
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(gui, nullptr);
    delegate.terminateAfterLastWindow = true;
    app().setEventLoop([&] {
        emit gui->lastWindowClosed();  // what closing a lone message box does
        return 0;
    });
    app().run();
    scheduler->advance(0);
    EXPECT_TRUE(quits.empty());
}

class Handler : public Responder {
public:
    explicit Handler(QString name, QStringList* log, Selector action = "doIt:") : m_name(std::move(name))
    {
        registerAction(action, [this, log](QObject*) { log->append(m_name); });
    }

private:
    QString m_name;
};

TEST_F(ApplicationTest, ActionsWithoutTargetWalkTheChainToTheDelegate)
{
    QStringList log;
    Handler first(QStringLiteral("first"), &log, "other:");
    Handler second(QStringLiteral("second"), &log);
    first.setNextResponder(&second);
    app().setFirstResponder(&first);

    EXPECT_EQ(app().targetForAction("doIt:"), &second);
    EXPECT_TRUE(app().sendAction("doIt:", nullptr, nullptr));
    EXPECT_EQ(log, QStringList{QStringLiteral("second")});

    // Nothing along the chain: the delegate's registered action.
    class ActingDelegate : public RecordingDelegate {
    public:
        explicit ActingDelegate(QStringList* log) { registerAction("quit:", [log](QObject*) { log->append("delegate"); }); }
    } acting(&log);
    app().setDelegate(&acting);
    EXPECT_TRUE(app().sendAction("quit:", nullptr, nullptr));
    EXPECT_EQ(log.last(), QStringLiteral("delegate"));

    // An explicit target that does not handle it: no fallback.
    EXPECT_FALSE(app().sendAction("quit:", &second, nullptr));
    EXPECT_EQ(app().targetForAction("missing:"), nullptr);

    // A responder that went away drops out of the chain.
    {
        Handler gone(QStringLiteral("gone"), &log, "gone:");
        app().setFirstResponder(&gone);
    }
    EXPECT_EQ(app().firstResponder(), nullptr);
    EXPECT_FALSE(app().sendAction("gone:", nullptr, nullptr));
}

}  // namespace
