#include "shell/ApplicationInstance.h"

#include "HalvikLegacy/HVHelper.h"
#include "shell/ApplicationScripting.h"

#include "foundation/Profile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(LaunchRequest, ArgumentsBecomeCheckedURLsAndCleanAbsoluteFiles)
{
    const QString wd = QStringLiteral("/home/user/work");
    struct Case {
        QString argument;
        QStringList urls, files, refused;
    };
    const QString longURL = QStringLiteral("halvik2://selectProjects/") + QString(8192 - 25, QLatin1Char('1'));
    ASSERT_EQ(longURL.size(), 8192);
    const QList<Case> cases = {
        {QStringLiteral("halvik2://selectProjects/12/34"), {QStringLiteral("halvik2://selectProjects/12/34")}, {}, {}},
        {QStringLiteral("x.halviksbackup/"), {}, {QStringLiteral("/home/user/work/x.halviksbackup")}, {}},
        {QStringLiteral("../backups/./y.halviksbackup//"), {}, {QStringLiteral("/home/user/backups/y.halviksbackup")}, {}},
        {QStringLiteral("/tmp/z.halviksbackup/"), {}, {QStringLiteral("/tmp/z.halviksbackup")}, {}},
        {QStringLiteral("file:///tmp/a%20b.halviksbackup/"), {}, {QStringLiteral("/tmp/a b.halviksbackup")}, {}},
        {longURL, {longURL}, {}, {}},
        {longURL + QLatin1Char('1'), {}, {}, {longURL.left(64) + QStringLiteral("…")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.left(80).toStdString());
        const LaunchRequest request = LaunchRequest::fromArguments({c.argument}, wd);
        EXPECT_EQ(request.urls, c.urls);
        EXPECT_EQ(request.files, c.files);
        EXPECT_EQ(request.refused, c.refused);
    }
    // Without a known folder a relative path means nothing.
    EXPECT_TRUE(LaunchRequest::cleanFilePath(QStringLiteral("x.halviksbackup"), QString()).isEmpty());
    EXPECT_EQ(LaunchRequest::cleanFilePath(QStringLiteral("/a/../b/"), QString()), QStringLiteral("/b"));
    // A start with many inputs hands on a bounded number.
    QStringList many;
    for (int i = 0; i < 300; ++i) many << QStringLiteral("halvik2://x/%1").arg(i);
    EXPECT_EQ(LaunchRequest::fromArguments(many, wd).urls.size(), LaunchRequest::maximumItems);
}

// What reached the running instance.
struct Received {
    QList<QStringList> urls;
    QList<QStringList> files;
    int activations = 0;
};

ApplicationInstance::Handlers recordingHandlers(Received& received)
{
    ApplicationInstance::Handlers handlers;
    handlers.openURLs = [&received](const QStringList& urls) { received.urls << urls; };
    handlers.openFiles = [&received](const QStringList& files) { received.files << files; };
    handlers.activate = [&received] { ++received.activations; };
    handlers.titleOfCurrentSelection = ApplicationScripting::titleOfCurrentSelection;
    handlers.linkToCurrentSelection = ApplicationScripting::linkToCurrentSelection;
    return handlers;
}

// A call on `connection`, waited for in an event loop (the instance may
// answer from this thread).
QDBusMessage callAndWait(QDBusConnection& connection, const QDBusMessage& message)
{
    QDBusPendingCallWatcher watcher(connection.asyncCall(message, 5000));
    if (!watcher.isFinished()) {
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return watcher.reply();
}

class BusInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("halvik-first"));
        second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("halvik-second"));
        ASSERT_TRUE(first.isConnected()) << "no session bus: run the tests under dbus-run-session";
        ASSERT_TRUE(second.isConnected());
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("halvik-first"));
        QDBusConnection::disconnectFromBus(QStringLiteral("halvik-second"));
        ApplicationScripting::setSelectionProvider(nullptr);
    }
    QDBusConnection first{QString()};
    QDBusConnection second{QString()};
};

TEST_F(BusInstanceTest, ASecondStartForwardsItsURLsAndFilesToTheFirst)
{
    Received received;
    ApplicationInstance running(first);
    running.setHandlers(recordingHandlers(received));
    ASSERT_EQ(running.claimOrForward({}), ApplicationInstance::Outcome::primary);
    EXPECT_TRUE(first.interface()->isServiceRegistered(ApplicationInstance::serviceName()));

    ApplicationInstance later(second);
    const LaunchRequest request = LaunchRequest::fromArguments(
        {QStringLiteral("halvik2://selectProjects/12"), QStringLiteral("x.halviksbackup/")}, QStringLiteral("/home/user"));
    EXPECT_EQ(later.claimOrForward(request), ApplicationInstance::Outcome::forwarded);
    EXPECT_FALSE(later.isPrimary());
    ASSERT_EQ(received.urls.size(), 1);
    EXPECT_EQ(received.urls[0], QStringList{QStringLiteral("halvik2://selectProjects/12")});
    ASSERT_EQ(received.files.size(), 1);
    EXPECT_EQ(received.files[0], QStringList{QStringLiteral("/home/user/x.halviksbackup")});

    // A start with nothing to open brings the running one forward.
    ApplicationInstance empty(second);
    EXPECT_EQ(empty.claimOrForward({}), ApplicationInstance::Outcome::forwarded);
    EXPECT_EQ(received.activations, 1);
}

TEST_F(BusInstanceTest, TheObjectChecksWhatArrivesAndServesTheScriptingProperties)
{
    Received received;
    ApplicationInstance running(first);
    running.setHandlers(recordingHandlers(received));
    ASSERT_EQ(running.claimOrForward({}), ApplicationInstance::Outcome::primary);
    const QString service = ApplicationInstance::serviceName();
    auto call = [&](const QString& interface, const QString& member, const QList<QVariant>& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, ApplicationInstance::objectPath(), interface, member);
        message.setArguments(arguments);
        return callAndWait(second, message);
    };
    const QString ours = ApplicationInstance::interfaceName();
    // Raw callers get the same checks as a forwarding start.
    EXPECT_EQ(call(ours, QStringLiteral("GetURL"), {QStringLiteral("halvik2://x/") + QString(9000, QLatin1Char('a'))}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(ours, QStringLiteral("OpenFiles"), {QStringList{QStringLiteral("relative/x.halviksbackup"),
                                                                    QStringLiteral("/tmp/y.halviksbackup/")}})
                  .type(),
              QDBusMessage::ReplyMessage);
    EXPECT_TRUE(received.urls.isEmpty());
    ASSERT_EQ(received.files.size(), 1);
    EXPECT_EQ(received.files[0], QStringList{QStringLiteral("/tmp/y.halviksbackup")});
    EXPECT_EQ(call(ours, QStringLiteral("GetURL"), {QStringLiteral("halvik2://selectProjects")}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(received.urls.size(), 1);
    EXPECT_EQ(call(ours, QStringLiteral("Explode"), {}).type(), QDBusMessage::ErrorMessage);

    // The two properties: the fallbacks without a main window, then what
    // the main window's project list says.
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    auto get = [&](const QString& name) {
        const QDBusMessage reply = call(properties, QStringLiteral("Get"), {ours, name});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    };
    EXPECT_EQ(get(QStringLiteral("titleOfCurrentSelection")), QStringLiteral("(Unknown)"));
    EXPECT_EQ(get(QStringLiteral("linkToCurrentSelection")), QStringLiteral("halvik2://selectProjects"));
    ApplicationScripting::setSelectionProvider([] {
        return std::optional<ApplicationScripting::CurrentSelection>(
            ApplicationScripting::CurrentSelection{QStringLiteral("Design, Writing"), {34, 12}});
    });
    EXPECT_EQ(get(QStringLiteral("titleOfCurrentSelection")), QStringLiteral("Design, Writing"));
    EXPECT_EQ(get(QStringLiteral("linkToCurrentSelection")), QStringLiteral("halvik2://selectProjects/12/34"));
    EXPECT_EQ(call(properties, QStringLiteral("Set"), {ours, QStringLiteral("titleOfCurrentSelection"),
                                                        QVariant::fromValue(QDBusVariant(QStringLiteral("x")))})
                  .type(),
              QDBusMessage::ErrorMessage);
}

TEST(SocketInstance, WithoutABusALockedSocketForwardsTheRequest)
{
    const QDBusConnection noBus(QStringLiteral("halvik-no-bus"));
    ASSERT_FALSE(noBus.isConnected());
    Received received;
    {
        ApplicationInstance running(noBus);
        running.setHandlers(recordingHandlers(received));
        ASSERT_EQ(running.claimOrForward({}), ApplicationInstance::Outcome::primary);
        EXPECT_FALSE(running.usesBus());
        // The folder is the user's alone.
        struct stat folder {};
        ASSERT_EQ(::stat(QFile::encodeName(Profile::runtimeDirectory()).constData(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_TRUE(QFileInfo::exists(ApplicationInstance::socketPath()));

        ApplicationInstance later(noBus);
        LaunchRequest request = LaunchRequest::fromArguments({QStringLiteral("halvik2://showPreferencePane/general"),
                                                              QStringLiteral("b.halviksbackup/")},
                                                             QStringLiteral("/srv"));
        // An over-long URL slipped in by a caller is still refused.
        request.urls << QStringLiteral("halvik2://x/") + QString(9000, QLatin1Char('z'));
        EXPECT_EQ(later.claimOrForward(request), ApplicationInstance::Outcome::forwarded);
        ASSERT_EQ(received.urls.size(), 1);
        EXPECT_EQ(received.urls[0], QStringList{QStringLiteral("halvik2://showPreferencePane/general")});
        ASSERT_EQ(received.files.size(), 1);
        EXPECT_EQ(received.files[0], QStringList{QStringLiteral("/srv/b.halviksbackup")});
    }
    // Once the first has gone, the next start serves the profile.
    ApplicationInstance next(noBus);
    EXPECT_EQ(next.claimOrForward({}), ApplicationInstance::Outcome::primary);
}

TEST(SocketInstance, MalformedFramesCloseTheConnectionAndChangeNothing)
{
    const QDBusConnection noBus(QStringLiteral("halvik-no-bus"));
    Received received;
    ApplicationInstance running(noBus);
    running.setHandlers(recordingHandlers(received));
    ASSERT_EQ(running.claimOrForward({}), ApplicationInstance::Outcome::primary);
    const QByteArray oversized("\xff\xff\xff\xff", 4);
    const QByteArray notJSON = QByteArray("\x00\x00\x00\x05", 4) + "{{{{{";
    const QByteArray notAnObject = QByteArray("\x00\x00\x00\x02", 4) + "[]";
    for (const QByteArray& bytes : {oversized, notJSON, notAnObject}) {
        QLocalSocket socket;
        socket.connectToServer(ApplicationInstance::socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000) || socket.state() == QLocalSocket::ConnectedState);
        socket.write(bytes);
        socket.flush();
        QEventLoop loop;
        QObject::connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        if (socket.state() == QLocalSocket::ConnectedState) loop.exec();
        EXPECT_EQ(socket.state(), QLocalSocket::UnconnectedState);
    }
    EXPECT_TRUE(received.urls.isEmpty());
    EXPECT_TRUE(received.files.isEmpty());
    // The instance still serves a well-formed request.
    ApplicationInstance later(noBus);
    EXPECT_EQ(later.claimOrForward(LaunchRequest::fromArguments({QStringLiteral("halvik2://a")}, QStringLiteral("/"))),
              ApplicationInstance::Outcome::forwarded);
    EXPECT_EQ(received.urls.size(), 1);
}

// The built program: a second start hands its inputs to the first and ends
// with status 0.
TEST(RealProgram, ASecondStartForwardsAndExits)
{
    const QString executable = QStringLiteral(HALVIK_MAIN_EXECUTABLE);
    ASSERT_TRUE(QFileInfo(executable).isExecutable()) << executable.toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HALVIK_DESKTOP"), QStringLiteral("null"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(executable, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QByteArray firstOutput;
    QElapsedTimer clock;
    clock.start();
    while (!firstOutput.contains("Halvik: serving") && clock.elapsed() < 60000 && first.state() == QProcess::Running) {
        first.waitForReadyRead(500);
        firstOutput += first.readAllStandardOutput();
    }
    ASSERT_TRUE(firstOutput.contains("Halvik: serving")) << firstOutput.constData() << first.readAllStandardError().constData();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(folder.path());
    second.start(executable, {QStringLiteral("halvik2://selectProjects/12"), QStringLiteral("r.halviksbackup/"),
                              QStringLiteral("halvik2://x/") + QString(9000, QLatin1Char('q'))});
    ASSERT_TRUE(second.waitForFinished(60000));
    const QByteArray secondErrors = second.readAllStandardError();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << secondErrors.constData();
    EXPECT_TRUE(secondErrors.contains("refused")) << secondErrors.constData();
    EXPECT_FALSE(second.readAllStandardOutput().contains("serving"));

    QByteArray firstErrors;
    const QByteArray expectedFile = "Opening 1 file(s): " + QDir(folder.path()).filePath(QStringLiteral("r.halviksbackup")).toUtf8();
    clock.restart();
    while ((!firstErrors.contains("Opening 1 URL(s): halvik2://selectProjects/12") || !firstErrors.contains(expectedFile)) &&
           clock.elapsed() < 30000) {
        first.waitForReadyRead(500);
        firstErrors += first.readAllStandardError();
    }
    EXPECT_TRUE(firstErrors.contains("Opening 1 URL(s): halvik2://selectProjects/12")) << firstErrors.constData();
    EXPECT_TRUE(firstErrors.contains(expectedFile)) << firstErrors.constData();
    EXPECT_FALSE(firstErrors.contains("qqqqqqqq"));
    first.terminate();
    if (!first.waitForFinished(20000)) first.kill();
    // The program started the helper in this test's profile: end it too.
    for (const auto& helper : HVHelper::runningHelpers()) helper.terminate();
}

}  // namespace
