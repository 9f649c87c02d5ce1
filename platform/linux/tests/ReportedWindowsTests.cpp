// Window reports from inside a compositor (our KWin script, our GNOME Shell
// extension): reading them defensively, the events a new report causes,
// and the texts we hand to the compositor.
#include "linux/GnomeShellWindowSource.h"
#include "linux/KWinWindowSource.h"
#include "linux/ReportedWindows.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

TEST(WindowReports, ReadsWellFormedReportsAndRefusesOthers)
{
    const auto report = WindowReports::parse(R"({"active": "b", "windows": [
        {"id": "a", "title": "Budget.ods", "class": "libreoffice-calc", "instance": "soffice", "desktop": "libreoffice-calc.desktop", "pid": 4242},
        {"id": "b", "title": "Inbox", "class": "thunderbird", "pid": 77, "minimized": true},
        {"id": "", "title": "no id"},
        {"id": "a", "title": "a repeat"},
        {"id": "c", "title": "bad pids", "pid": -5},
        {"id": "d", "pid": 1.5},
        {"id": "e", "pid": 1099511627776},
        "not an object"]})");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->activeKey, QStringLiteral("b"));
    ASSERT_EQ(report->windows.size(), 5);
    EXPECT_EQ(report->windows[0].title, QStringLiteral("Budget.ods"));
    EXPECT_EQ(report->windows[0].desktopEntry, QStringLiteral("libreoffice-calc"));  // without ".desktop"
    EXPECT_EQ(report->windows[0].instance, QStringLiteral("soffice"));
    EXPECT_EQ(report->windows[0].pid, 4242);
    EXPECT_TRUE(report->windows[1].minimized);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(report->windows[i].pid, 0) << i;

    // The active window must be one of those listed.
    const auto stray = WindowReports::parse(R"({"active": "zz", "windows": [{"id": "a"}]})");
    ASSERT_TRUE(stray);
    EXPECT_TRUE(stray->activeKey.isEmpty());

    for (const char* bad : {"", "null", "[]", "{\"windows\": 3}", "{\"active\": \"a\"}", "{\"windows\": [", "\"text\""})
        EXPECT_FALSE(WindowReports::parse(bad)) << bad;
    // Oversized texts are cut, not refused.
    const QString longTitle(100000, QLatin1Char('x'));
    const QJsonObject window{{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("title"), longTitle}};
    const QJsonObject big{{QStringLiteral("windows"), QJsonArray{window}}};
    const auto cut = WindowReports::parse(QJsonDocument(big).toJson());
    ASSERT_TRUE(cut);
    EXPECT_LT(cut->windows[0].title.size(), 10000);
}

TEST(ReportedWindowModel, ANewReportTellsLaunchesActivationsAndTerminationsByOwner)
{
    ReportedWindowModel model;
    QStringList events;
    model.setObserver([&](const DesktopEvent& event) {
        const char* kind = event.kind == DesktopEvent::Kind::applicationLaunched      ? "launched"
                           : event.kind == DesktopEvent::Kind::applicationActivated   ? "activated"
                           : event.kind == DesktopEvent::Kind::applicationDeactivated ? "deactivated"
                           : event.kind == DesktopEvent::Kind::applicationTerminated  ? "terminated"
                                                                                      : "other";
        events << QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(event.pid);
    });
    const auto window = [](const char* key, pid_t pid, const char* title) {
        ReportedWindow w;
        w.key = QLatin1String(key);
        w.pid = pid;
        w.title = QLatin1String(title);
        w.windowClass = QStringLiteral("app%1").arg(pid);
        return w;
    };
    EXPECT_FALSE(model.hasReport());
    model.apply({QStringLiteral("a"), {window("a", 10, "One"), window("b", 20, "Two")}});
    EXPECT_EQ(events, (QStringList{"launched 10", "launched 20", "activated 10"}));
    EXPECT_EQ(model.frontmostPid(), 10);
    EXPECT_TRUE(model.hasReport());

    // The same report again changes nothing; a title change changes the
    // generation but tells no application event.
    events.clear();
    const auto generation = model.generation();
    model.apply({QStringLiteral("a"), {window("a", 10, "One"), window("b", 20, "Two")}});
    EXPECT_EQ(model.generation(), generation);
    model.apply({QStringLiteral("a"), {window("a", 10, "One changed"), window("b", 20, "Two")}});
    EXPECT_GT(model.generation(), generation);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(model.frontmost()->title, QStringLiteral("One changed"));

    // Focus moves, then the first application's window closes.
    model.apply({QStringLiteral("b"), {window("b", 20, "Two"), window("a", 10, "One changed")}});
    model.apply({QStringLiteral("b"), {window("b", 20, "Two")}});
    EXPECT_EQ(events, (QStringList{"deactivated 10", "activated 20", "terminated 10"}));

    // Front to back, the active window first; ids stay per window.
    model.apply({QStringLiteral("c"), {window("b", 20, "Two"), window("c", 30, "Three")}});
    const QList<LinuxWindow> windows = model.windows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0].title, QStringLiteral("Three"));
    EXPECT_EQ(windows[1].title, QStringLiteral("Two"));
    EXPECT_NE(windows[0].id, windows[1].id);
    EXPECT_EQ(model.keyOf(20), QStringLiteral("b"));
    EXPECT_FALSE(model.keyOf(99));

    // A window without an owner is listed under its application's stand-in pid.
    ReportedWindow ownerless = window("d", 0, "Ownerless");
    ownerless.windowClass = QStringLiteral("mystery");
    model.apply({QStringLiteral("d"), {ownerless}});
    const auto standIn = model.frontmostPid();
    ASSERT_TRUE(standIn);
    EXPECT_TRUE(StandInPids::contains(*standIn));

    events.clear();
    model.clear();
    EXPECT_FALSE(model.frontmostPid());
    EXPECT_FALSE(model.hasReport());
    EXPECT_EQ(events, (QStringList{QStringLiteral("deactivated %1").arg(*standIn), QStringLiteral("terminated %1").arg(*standIn)}));
}

TEST(KWinScript, NamesOurServiceAsAQuotedStringAndFollowsBothPlasmaVersions)
{
    const QString script = KWinScriptWindowSource::scriptText(QStringLiteral("info.kestrova.Halvik.WindowReports.p1.p2_1\"x"));
    EXPECT_TRUE(script.contains(QStringLiteral("var service = \"info.kestrova.Halvik.WindowReports.p1.p2_1\\\"x\";")));
    EXPECT_TRUE(script.contains(QStringLiteral("\"") + KWinScriptWindowSource::objectPath() + QStringLiteral("\"")));
    EXPECT_FALSE(script.contains(QLatin1Char('@')));
    for (const char* signal : {"workspace.clientActivated", "workspace.windowActivated", "captionChanged"})
        EXPECT_TRUE(script.contains(QLatin1String(signal))) << signal;
}

TEST(KWinScriptWindowSource, WithoutKWinSaysWhyAndAnswersNothing)
{
    // A bus without KWin (the test's own session bus, or none).
    QTemporaryDir folder;
    KWinScriptWindowSource::Options options;
    options.busAddress = QStringLiteral("unix:path=") + folder.path() + QStringLiteral("/no-bus");
    options.scriptDirectory = folder.path();
    KWinScriptWindowSource source(options);
    EXPECT_FALSE(source.available());
    EXPECT_FALSE(source.connectionError().isEmpty());
    EXPECT_FALSE(source.frontmostPid());
    EXPECT_TRUE(source.windows().isEmpty());
    EXPECT_FALSE(source.activate(1234));
}

TEST(GnomeShellExtension, InstallsTheFormTheShellVersionReads)
{
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/gnome-shell/extensions/") + GnomeShellWindowSource::extensionUuid();
    const auto read = [&](const char* name) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    struct Case {
        int version;
        const char* mustHave;
        const char* mustNotHave;
        const char* listedVersion;
    } cases[] = {
        {43, "imports.gi", "export default", "43"},
        {0, "function init()", "import Gio", "40"},
        {46, "export default class", "imports.gi", "46"},
    };
    for (const Case& c : cases) {
        QString error;
        ASSERT_TRUE(GnomeShellWindowSource::installExtension(home.path(), c.version, &error)) << error.toStdString();
        const QByteArray script = read("extension.js");
        EXPECT_TRUE(script.contains(c.mustHave)) << c.version;
        EXPECT_FALSE(script.contains(c.mustNotHave)) << c.version;
        EXPECT_TRUE(script.contains(GnomeShellWindowSource::objectPath().toUtf8())) << c.version;
        const QJsonObject metadata = QJsonDocument::fromJson(read("metadata.json")).object();
        EXPECT_EQ(metadata.value(QLatin1String("uuid")).toString(), GnomeShellWindowSource::extensionUuid());
        EXPECT_TRUE(metadata.value(QLatin1String("shell-version")).toArray().contains(QLatin1String(c.listedVersion)))
            << c.version;
    }
    // A folder that cannot be made is an error, not a crash.
    QFile blocker(home.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(GnomeShellWindowSource::installExtension(blocker.fileName(), 43, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(GnomeShellWindowSource, NeedsAccessUntilTheExtensionIsInstalled)
{
    // No shell on the bus: the extension is written for an unknown version.
    const std::pair<const char*, std::function<void(GnomeShellWindowSource&, const QString&)>> installs[] = {
        {"installExtension",
         [](GnomeShellWindowSource&, const QString& home) {
             QString error;
             EXPECT_TRUE(GnomeShellWindowSource::installExtension(home, 46, &error)) << error.toStdString();
         }},
        {"the user's agreement", [](GnomeShellWindowSource& source, const QString&) { source.accessRequested(); }},
    };
    for (const auto& [name, install] : installs) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        GnomeShellWindowSource::Options options;
        options.busAddress = QStringLiteral("unix:path=") + folder.path() + QStringLiteral("/no-bus");
        options.dataHome = folder.path() + QStringLiteral("/data");
        GnomeShellWindowSource source(options);
        EXPECT_FALSE(source.available()) << name;
        EXPECT_TRUE(source.needsAccess()) << name;
        install(source, options.dataHome);
        EXPECT_TRUE(QFile::exists(options.dataHome + QStringLiteral("/gnome-shell/extensions/") +
                                  GnomeShellWindowSource::extensionUuid() + QStringLiteral("/metadata.json")))
            << name;
        EXPECT_FALSE(source.needsAccess()) << name;
        // Still nothing is seen until the shell runs it.
        EXPECT_FALSE(source.available()) << name;
    }
}
