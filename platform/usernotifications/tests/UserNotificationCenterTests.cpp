#include "usernotifications/UserNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

struct Heard {
    QString category;
    UserNotificationActionResponse response;
    QVariantMap userInfo;
};

class RecordingDelegate final : public UserNotificationCenterDelegate {
public:
    void userNotificationCenterDidReceive(const QString& categoryIdentifier, const UserNotificationActionResponse& response,
                                          const QVariantMap& userInfo) override
    {
        heard.push_back(Heard{categoryIdentifier, response, userInfo});
    }
    std::vector<Heard> heard;
};

const QString kCategory = QStringLiteral("info.kestrova.Halvik2.callEnded");

UserNotificationCategoryMetadata categoryWith(const std::shared_ptr<RecordingDelegate>& delegate)
{
    return UserNotificationCategoryMetadata{
        {{QStringLiteral("createTaskForCall"), QStringLiteral("Create Time Entry")},
         {QStringLiteral("reportFalsePositive"), QStringLiteral("Report False Positive")}},
        delegate};
}

}  // namespace

TEST(UserNotificationActionResponseTest, DescriptionsNameTheResponse)
{
    const std::vector<std::pair<UserNotificationActionResponse, QString>> cases{
        {UserNotificationActionResponse::customAction(QStringLiteral("doNotAskAgain")),
         QStringLiteral("customAction(doNotAskAgain)")},
        {UserNotificationActionResponse::defaultAction(), QStringLiteral("defaultAction")},
        {UserNotificationActionResponse::dismiss(), QStringLiteral("dismiss")},
    };
    for (const auto& [response, text] : cases) EXPECT_EQ(response.description(), text);
    EXPECT_TRUE(UserNotificationActionResponse::customAction(QStringLiteral("a")).isCustomAction(QStringLiteral("a")));
    EXPECT_FALSE(UserNotificationActionResponse::defaultAction().isCustomAction(QString()));
}

TEST(RecordingUserNotificationCenterTest, RoutesResponsesToTheCategorysDelegateWithTheUserInfo)
{
    RecordingUserNotificationCenter center;
    auto delegate = std::make_shared<RecordingDelegate>();
    center.registerMetadata(categoryWith(delegate), kCategory);

    UserNotification notification;
    notification.title = QStringLiteral("Zoom call has ended (1m)");
    notification.categoryIdentifier = kCategory;
    notification.userInfo = {{QStringLiteral("bundleIdentifier"), QStringLiteral("us.zoom.xos")}};
    center.deliver(notification, false);
    center.respond(0, UserNotificationActionResponse::customAction(QStringLiteral("createTaskForCall")));
    center.respond(QStringLiteral("other.category"), UserNotificationActionResponse::defaultAction(), {});
    center.respond(5, UserNotificationActionResponse::dismiss());  // no such delivery

    ASSERT_EQ(delegate->heard.size(), 1u);
    EXPECT_EQ(delegate->heard[0].category, kCategory);
    EXPECT_TRUE(delegate->heard[0].response.isCustomAction(QStringLiteral("createTaskForCall")));
    EXPECT_EQ(delegate->heard[0].userInfo.value(QStringLiteral("bundleIdentifier")).toString(),
              QStringLiteral("us.zoom.xos"));
    ASSERT_TRUE(center.metadata(kCategory));
    ASSERT_EQ(center.metadata(kCategory)->actions.size(), 2u);
    EXPECT_EQ(center.metadata(kCategory)->actions[1].identifier, QStringLiteral("reportFalsePositive"));
}

TEST(RecordingUserNotificationCenterTest, TheDelegateIsHeldWeaklyAndALaterRegistrationReplaces)
{
    RecordingUserNotificationCenter center;
    auto first = std::make_shared<RecordingDelegate>();
    center.registerMetadata(categoryWith(first), kCategory);
    auto second = std::make_shared<RecordingDelegate>();
    center.registerMetadata(categoryWith(second), kCategory);
    center.respond(kCategory, UserNotificationActionResponse::dismiss(), {});
    EXPECT_TRUE(first->heard.empty());
    EXPECT_EQ(second->heard.size(), 1u);

    std::weak_ptr<RecordingDelegate> gone = second;
    second.reset();
    EXPECT_TRUE(gone.expired());
    center.respond(kCategory, UserNotificationActionResponse::dismiss(), {});  // no crash, nobody hears
}

TEST(RecordingUserNotificationCenterTest, PermissionCanBeAnsweredLater)
{
    RecordingUserNotificationCenter center;
    center.setPermissionGranted(false);
    center.setAnswersPermissionLater(true);
    std::vector<bool> answers;
    center.withNotificationPermission([&](bool granted) { answers.push_back(granted); });
    EXPECT_TRUE(answers.empty());
    center.answerPendingPermissionRequests();
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(center.permissionRequestCount(), 1);
}

// MARK: The desktop's notification daemon

namespace {

bool haveSessionBus() { return QDBusConnection::sessionBus().isConnected(); }

// Runs the event loop until `done` or five seconds passed (bus traffic, not
// scheduled work).
bool spinUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Waits until the bus daemon has routed everything `connection` sent.
void flush(const QDBusConnection& connection)
{
    QDBusConnection(connection).call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
}

}  // namespace

// A notification daemon on a connection of its own.
class FakeNotificationDaemon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    explicit FakeNotificationDaemon(const QString& connectionName)
        : connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
        connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots);
        owns = connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~FakeNotificationDaemon() override
    {
        connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(connection.name());
    }

    static void emitFrom(QDBusConnection& from, const QString& name, const QList<QVariant>& arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        from.send(signal);
        flush(from);
    }
    void emitSignal(const QString& name, const QList<QVariant>& arguments) { emitFrom(connection, name, arguments); }

    QDBusConnection connection;
    bool owns = false;
    std::vector<Call> calls;
    std::vector<uint> closed;

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        calls.push_back(Call{summary, body, actions, hints});
        return uint(100 + calls.size());
    }
    void CloseNotification(uint id) { closed.push_back(id); }
};

class FreedesktopCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveSessionBus()) GTEST_SKIP() << "needs a session bus (dbus-run-session)";
        auto owner = QDBusConnection::sessionBus().interface()->serviceOwner(
            QStringLiteral("org.freedesktop.Notifications"));
        if (owner.isValid() && !owner.value().isEmpty()) GTEST_SKIP() << "a real notification daemon runs";
    }
};

TEST_F(FreedesktopCenterTest, WithoutADaemonPermissionIsRefusedAtOnce)
{
    FreedesktopUserNotificationCenter center;
    std::vector<bool> answers;
    center.withNotificationPermission([&](bool granted) { answers.push_back(granted); });
    EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST_F(FreedesktopCenterTest, DeliversAndBelievesOnlyTheOwnersSignalsForItsOwnIds)
{
    FakeNotificationDaemon daemon(QStringLiteral("fake-notification-daemon"));
    ASSERT_TRUE(daemon.owns);
    QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));

    FreedesktopUserNotificationCenter center;
    auto delegate = std::make_shared<RecordingDelegate>();
    center.registerMetadata(categoryWith(delegate), kCategory);

    std::vector<bool> answers;
    center.withNotificationPermission([&](bool granted) { answers.push_back(granted); });
    EXPECT_EQ(answers, std::vector<bool>{true});

    UserNotification notification;
    notification.title = QStringLiteral("Zoom call has ended (1m)");
    notification.body = QStringLiteral("Click here to record time for this call.");
    notification.sound = UserNotification::Sound::defaultSound;
    notification.categoryIdentifier = kCategory;
    notification.userInfo = {{QStringLiteral("callProperties"), QByteArray("{\"json\":1}")}};
    int completions = 0;
    center.deliver(notification, false, [&](const std::optional<QString>& error) {
        EXPECT_FALSE(error) << qPrintable(*error);
        ++completions;
    });
    ASSERT_TRUE(spinUntil([&] { return completions == 1; }));
    ASSERT_EQ(daemon.calls.size(), 1u);
    EXPECT_EQ(daemon.calls[0].summary, notification.title);
    EXPECT_EQ(daemon.calls[0].body, notification.body);
    EXPECT_EQ(daemon.calls[0].actions,
              (QStringList{QStringLiteral("default"), QString(), QStringLiteral("createTaskForCall"),
                           QStringLiteral("Create Time Entry"), QStringLiteral("reportFalsePositive"),
                           QStringLiteral("Report False Positive")}));
    EXPECT_TRUE(daemon.calls[0].hints.contains(QStringLiteral("sound-name")));
    const uint id = 101;
    EXPECT_EQ(center.rememberedNotificationIDs(), std::vector<quint32>{id});

    // Ignored: a non-owner, an id we never issued, an action we never offered.
    FakeNotificationDaemon::emitFrom(impostor, QStringLiteral("ActionInvoked"),
                                     {uint(id), QStringLiteral("createTaskForCall")});
    daemon.emitSignal(QStringLiteral("ActionInvoked"), {uint(999), QStringLiteral("createTaskForCall")});
    daemon.emitSignal(QStringLiteral("ActionInvoked"), {uint(id), QStringLiteral("somethingElse")});
    FakeNotificationDaemon::emitFrom(impostor, QStringLiteral("NotificationClosed"), {uint(id), uint(2)});
    // Believed.
    daemon.emitSignal(QStringLiteral("ActionInvoked"), {uint(id), QStringLiteral("reportFalsePositive")});
    ASSERT_TRUE(spinUntil([&] { return !delegate->heard.empty(); }));
    // The close that follows an action is not a second response.
    daemon.emitSignal(QStringLiteral("NotificationClosed"), {uint(id), uint(2)});
    ASSERT_TRUE(spinUntil([&] { return center.rememberedNotificationIDs().empty(); }));

    ASSERT_EQ(delegate->heard.size(), 1u);
    EXPECT_TRUE(delegate->heard[0].response.isCustomAction(QStringLiteral("reportFalsePositive")));
    EXPECT_EQ(delegate->heard[0].userInfo.value(QStringLiteral("callProperties")).toByteArray(),
              QByteArray("{\"json\":1}"));

    // A second notification: the default action, then one the user closes.
    completions = 0;
    center.deliver(notification, false, [&](const std::optional<QString>&) { ++completions; });
    center.deliver(notification, false, [&](const std::optional<QString>&) { ++completions; });
    ASSERT_TRUE(spinUntil([&] { return completions == 2; }));
    daemon.emitSignal(QStringLiteral("ActionInvoked"), {uint(102), QStringLiteral("default")});
    daemon.emitSignal(QStringLiteral("NotificationClosed"), {uint(103), uint(1)});  // expired: no response
    daemon.emitSignal(QStringLiteral("NotificationClosed"), {uint(102), uint(2)});
    ASSERT_TRUE(spinUntil([&] { return center.rememberedNotificationIDs().empty(); }));
    ASSERT_EQ(delegate->heard.size(), 2u);
    EXPECT_EQ(delegate->heard[1].response, UserNotificationActionResponse::defaultAction());

    completions = 0;
    center.deliver(notification, false, [&](const std::optional<QString>&) { ++completions; });
    ASSERT_TRUE(spinUntil([&] { return completions == 1; }));
    daemon.emitSignal(QStringLiteral("NotificationClosed"), {uint(104), uint(2)});
    ASSERT_TRUE(spinUntil([&] { return delegate->heard.size() == 3; }));
    EXPECT_EQ(delegate->heard[2].response, UserNotificationActionResponse::dismiss());

    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

TEST_F(FreedesktopCenterTest, RemovingExistingWithdrawsOnlyThatCategorysNotifications)
{
    FakeNotificationDaemon daemon(QStringLiteral("fake-notification-daemon-2"));
    ASSERT_TRUE(daemon.owns);
    FreedesktopUserNotificationCenter center;
    UserNotification call;
    call.categoryIdentifier = kCategory;
    UserNotification other;
    other.categoryIdentifier = QStringLiteral("other.category");
    int completions = 0;
    const auto count = [&](const std::optional<QString>&) { ++completions; };
    center.deliver(call, false, count);   // 101
    center.deliver(other, false, count);  // 102
    ASSERT_TRUE(spinUntil([&] { return completions == 2; }));
    center.deliver(call, true, count);  // 103, withdrawing 101
    ASSERT_TRUE(spinUntil([&] { return completions == 3 && !daemon.closed.empty(); }));
    EXPECT_EQ(daemon.closed, std::vector<uint>{101});
    EXPECT_EQ(center.rememberedNotificationIDs(), (std::vector<quint32>{102, 103}));
    // Without a sound the daemon is asked to stay quiet.
    EXPECT_EQ(daemon.calls[0].hints.value(QStringLiteral("suppress-sound")), QVariant(true));
}

#include "UserNotificationCenterTests.moc"
