// The built helper program, run for real in a profile of its own on the
// null desktop: what a diagnostic dump leaves behind (nothing) and when the
// script commands' bus name is taken.

#include "app/HelperScriptingService.h"

#include "foundation/Profile.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace {

constexpr int kRunLimitMs = 120000;

class HelperProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        profile = Profile::dataDirectory() + QStringLiteral("/helper-program-%1").arg(++counter);
        QDir(profile).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(profile));
        serviceName = serviceNameForProfile(profile);
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "these tests need a session bus";
        watcher = std::make_unique<QDBusServiceWatcher>(serviceName, QDBusConnection::sessionBus(),
                                                         QDBusServiceWatcher::WatchForRegistration);
        QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceRegistered, [this](const QString&) {
            ++registrations;
            if (stopOnRegistration) loop.quit();
        });
    }

    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        QDir(profile).removeRecursively();
    }

    // The scripting service's name as a helper in `root` computes it.
    static QString serviceNameForProfile(const QString& root)
    {
        const QByteArray saved = qgetenv("HALVIK_HOME");
        qputenv("HALVIK_HOME", QFile::encodeName(root));
        Profile::resetForTesting();
        const QString name = HelperScriptingService::serviceName();
        qputenv("HALVIK_HOME", saved);
        Profile::resetForTesting();
        return name;
    }

    void startHelper(const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HALVIK_HOME"), profile);
        environment.insert(QStringLiteral("HALVIK_DESKTOP"), QStringLiteral("null"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        process.setProcessEnvironment(environment);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        process.start(QStringLiteral(HALVIK_HELPER_EXECUTABLE), arguments);
        ASSERT_TRUE(process.waitForStarted()) << qPrintable(process.errorString());
    }

    // Runs the event loop until the helper ends (or, with
    // `stopOnRegistration`, takes the name), then lets the bus deliver what
    // it sent before.
    void runLoop()
    {
        QTimer::singleShot(kRunLimitMs, &loop, &QEventLoop::quit);
        if (process.state() != QProcess::NotRunning) loop.exec();
        (void)QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName);  // a round trip
        QCoreApplication::processEvents();
    }

    QStringList databaseFiles() const
    {
        QStringList files;
        QDirIterator it(profile, {QStringLiteral("*.sqlite*")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
        return files;
    }

    QString log() { return QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError()); }

    QString profile;
    QString serviceName;
    std::unique_ptr<QDBusServiceWatcher> watcher;
    QProcess process;
    QEventLoop loop;
    int registrations = 0;
    bool stopOnRegistration = false;
};

}  // namespace

TEST_F(HelperProgramTest, DiagnosticDumpsExitZeroAndLeaveNoDatabaseOrBusName)
{
    const struct {
        const char* name;
        QStringList arguments;
        QString printed;
    } dumps[] = {
        {"assertions", {QStringLiteral("--dumpPMAssertions")}, QStringLiteral("Call information derived from that:")},
        {"windows", {QStringLiteral("--dumpApplicationWindows"), QStringLiteral("com.example.absent")},
         QStringLiteral("Application 'com.example.absent' not found.")},
        {"icon", {QStringLiteral("--dumpApplicationIcon"), QStringLiteral("com.example.absent")},
         QStringLiteral("Application 'com.example.absent' not found.")},
    };
    for (const auto& dump : dumps) {
        SCOPED_TRACE(dump.name);
        startHelper(dump.arguments);
        runLoop();
        ASSERT_EQ(process.state(), QProcess::NotRunning);
        const QString output = log();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << qPrintable(output);
        EXPECT_EQ(process.exitCode(), 0) << qPrintable(output);
        EXPECT_TRUE(output.contains(dump.printed)) << qPrintable(output);
        EXPECT_EQ(databaseFiles(), QStringList());
        EXPECT_EQ(registrations, 0);
    }
}

TEST_F(HelperProgramTest, ANormalStartOpensTheDatabaseAndTakesTheBusName)
{
    // The other side of the test above: the watcher does see the name, and
    // a normal start makes the database.
    stopOnRegistration = true;
    startHelper({});
    runLoop();
    ASSERT_EQ(process.state(), QProcess::Running) << qPrintable(log());
    EXPECT_EQ(registrations, 1);
    EXPECT_FALSE(databaseFiles().isEmpty());
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(30000));
}
