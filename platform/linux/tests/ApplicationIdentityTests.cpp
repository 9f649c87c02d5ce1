// Desktop entries, the window-to-entry match and the identifier table, over
// two small data folders (the first shadows the second).
#include "linux/ApplicationIdentity.h"
#include "linux/LinuxDesktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QString fixture(const QString& relative)
{
    return QStringLiteral(HALVIK_TEST_SOURCE_DIR "/tests/fixtures/") + relative;
}

std::shared_ptr<DesktopEntryIndex> fixtureIndex(const QString& locale = QStringLiteral("en_US"))
{
    return std::make_shared<DesktopEntryIndex>(QStringList{fixture("data1"), fixture("data2")}, locale);
}

ApplicationIdentifiers table(const char* json)
{
    QString error;
    auto loaded = ApplicationIdentifiers::fromJson(json, &error);
    EXPECT_TRUE(loaded) << error.toStdString();
    return loaded.value_or(ApplicationIdentifiers());
}

}  // namespace

TEST(DesktopEntryIndex, MatchesWindowsByClassThenIdThenExecutable)
{
    const auto index = fixtureIndex();
    struct Case {
        const char* instance;
        const char* windowClass;
        const char* executable;
        const char* id;  // nullptr: no entry
    } cases[] = {
        // StartupWMClass; of two entries claiming it, the one shown in menus.
        {"exampleeditor", "ExampleEditor", "", "org.example.Editor"},
        {"", "exampleeditor", "", "org.example.Editor"},  // the class without case
        // The entry id, without case, whole or its last dot-separated part.
        {"google-chrome", "Google-chrome", "/opt/google/chrome/chrome", "google-chrome"},
        {"Navigator", "firefox", "/usr/lib/firefox/firefox", "org.mozilla.firefox"},
        // The executable against Exec, after env and assignments; an entry
        // in a subfolder has the folder in its id.
        {"", "", "/usr/local/bin/toolbin", "vendor-tool"},
        {"", "", "/opt/editor/bin/editor", "org.example.Editor"},
        // Hidden in the first folder: gone, even though the second has it.
        {"hiddenapp", "Hiddenapp", "/usr/bin/hiddenapp", nullptr},
        // Not an application entry.
        {"linky", "Linky", "", nullptr},
        {"unknown", "Unknown", "/usr/bin/nothing-like-it", nullptr},
        {"", "", "", nullptr},
    };
    for (const auto& c : cases) {
        const auto entry = index->find(c.instance, c.windowClass, c.executable);
        const std::string label = std::string(c.instance) + "/" + c.windowClass + "/" + c.executable;
        if (!c.id) {
            EXPECT_FALSE(entry) << label << " → " << (entry ? entry->id.toStdString() : "");
            continue;
        }
        ASSERT_TRUE(entry) << label;
        EXPECT_EQ(entry->id, QLatin1String(c.id)) << label;
    }
}

TEST(DesktopEntryIndex, EarlierFoldersWinAndNamesAreLocalised)
{
    const auto english = fixtureIndex();
    const auto editor = english->entry(QStringLiteral("org.example.Editor"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, QStringLiteral("Editor"));
    EXPECT_EQ(editor->path, fixture("data1/applications/org.example.Editor.desktop"));
    // Keys of other groups (the desktop action) are not the entry's.
    EXPECT_EQ(editor->exec, QStringLiteral("/opt/editor/bin/editor %F"));
    EXPECT_FALSE(english->entry(QStringLiteral("hidden")));
    EXPECT_FALSE(english->entry(QStringLiteral("link")));

    // Name[de] serves de_AT.
    EXPECT_EQ(fixtureIndex(QStringLiteral("de_AT"))->entry(QStringLiteral("org.example.Editor"))->name,
              QStringLiteral("Bearbeiter"));
}

TEST(DesktopEntryIndex, FindsIconFiles)
{
    const auto index = fixtureIndex();
    EXPECT_EQ(index->iconPath(QStringLiteral("org.example.Editor")),
              fixture("data2/icons/hicolor/48x48/apps/org.example.Editor.png"));
    EXPECT_EQ(index->iconPath(QStringLiteral("google-chrome")),
              fixture("data2/icons/hicolor/scalable/apps/google-chrome.svg"));
    // The desktop's theme before hicolor; hicolor for what the theme lacks.
    EXPECT_EQ(index->iconPath(QStringLiteral("google-chrome"), QStringLiteral("Testtheme")),
              fixture("data2/icons/Testtheme/48x48/apps/google-chrome.png"));
    EXPECT_EQ(index->iconPath(QStringLiteral("org.example.Editor"), QStringLiteral("Testtheme")),
              fixture("data2/icons/hicolor/48x48/apps/org.example.Editor.png"));
    EXPECT_FALSE(index->iconPath(QStringLiteral("/nonexistent/firefox.png")));
    EXPECT_FALSE(index->iconPath(QStringLiteral("../../etc/passwd")));
    EXPECT_FALSE(index->iconPath(QStringLiteral("no-such-icon")));
}

TEST(DesktopEntries, ExecLines)
{
    using DesktopEntries::execArguments;
    using DesktopEntries::execProgram;
    EXPECT_EQ(execArguments(QStringLiteral("/opt/editor/bin/editor %F"), {"/a", "/b"}),
              (QStringList{"/opt/editor/bin/editor", "/a", "/b"}));
    EXPECT_EQ(execArguments(QStringLiteral("browser %u"), {"https://x/", "https://y/"}),
              (QStringList{"browser", "https://x/"}));
    EXPECT_EQ(execArguments(QStringLiteral("browser %U --icon %i %c")), (QStringList{"browser", "--icon"}));
    EXPECT_EQ(execArguments(QStringLiteral("\"/opt/My App/run\" --ratio 100%% \"say \\\"hi\\\"\"")),
              (QStringList{"/opt/My App/run", "--ratio", "100%", "say \"hi\""}));
    EXPECT_EQ(execProgram(QStringLiteral("env TOOL_MODE=1 A_B=2 toolbin --flag %u")), QStringLiteral("toolbin"));
    EXPECT_EQ(execProgram(QStringLiteral("\"/opt/My App/run\" %f")), QStringLiteral("/opt/My App/run"));
    EXPECT_EQ(execProgram(QString()), QString());
}

TEST(ApplicationIdentity, MapsEntryIdsAndFallsBackToTheWindowClass)
{
    const auto index = fixtureIndex();
    const ApplicationIdentifiers identifiers =
        table(R"({"applications": {"Google-Chrome": "com.google.Chrome", "slack": "com.tinyspeck.slackmacgap"}})");

    // An entry: its id through the table, its name and icon.
    auto chrome = identifyApplication(*index, identifiers, "google-chrome", "Google-chrome", {});
    EXPECT_EQ(chrome.bundleIdentifier, QStringLiteral("com.google.Chrome"));
    EXPECT_EQ(chrome.displayName, QStringLiteral("Google Chrome"));
    EXPECT_EQ(chrome.iconPath, fixture("data2/icons/hicolor/scalable/apps/google-chrome.svg"));
    ASSERT_TRUE(chrome.entry);

    // An entry the table does not know keeps its id.
    EXPECT_EQ(identifyApplication(*index, identifiers, "exampleeditor", "ExampleEditor", {}).bundleIdentifier,
              QStringLiteral("org.example.Editor"));

    // No entry: the class, mapped when the table knows it.
    auto slack = identifyApplication(*index, identifiers, "slack", "Slack", "/usr/lib/slack/slack");
    EXPECT_EQ(slack.bundleIdentifier, QStringLiteral("com.tinyspeck.slackmacgap"));
    EXPECT_EQ(slack.displayName, QStringLiteral("Slack"));
    EXPECT_FALSE(slack.entry);
    auto plain = identifyApplication(*index, identifiers, "xterm", "XTerm", "/usr/bin/xterm");
    EXPECT_EQ(plain.bundleIdentifier, QStringLiteral("XTerm"));

    // Neither an entry nor a class: no identifier, the executable's name.
    auto bare = identifyApplication(*index, identifiers, {}, {}, "/usr/bin/some-daemon");
    EXPECT_FALSE(bare.bundleIdentifier);
    EXPECT_EQ(bare.displayName, QStringLiteral("some-daemon"));
}

TEST(ApplicationIdentifiers, RefusesMalformedTables)
{
    for (const char* json : {"[]", "{}", R"({"applications": []})", R"({"applications": {"a": 1}})",
                             R"({"applications": {"a": ""}})", R"({"applications": {}, "webApplications": []})",
                             R"({"applications": {}, "webApplications": {"chrome": 2}})", "not json"}) {
        QString error;
        EXPECT_FALSE(ApplicationIdentifiers::fromJson(json, &error)) << json;
        EXPECT_FALSE(error.isEmpty()) << json;
    }
}

TEST(ApplicationIdentifiers, TheBundledTableMapsTheKnownApplications)
{
    ApplicationIdentifiers::resetForTesting();
    const ApplicationIdentifiers& bundled = ApplicationIdentifiers::bundled();
    struct Case {
        const char* linuxId;
        const char* identifier;
    } cases[] = {
        {"google-chrome", "com.google.Chrome"},
        {"chromium", "org.chromium.Chromium"},
        {"brave-browser", "com.brave.Browser"},
        {"microsoft-edge", "com.microsoft.edgemac"},
        {"firefox-esr", "org.mozilla.firefox"},
        {"org.mozilla.firefox", "org.mozilla.firefox"},
        {"thunderbird", "org.mozilla.thunderbird"},
        {"slack", "com.tinyspeck.slackmacgap"},
        {"com.slack.Slack", "com.tinyspeck.slackmacgap"},
        {"signal-desktop", "org.whispersystems.signal-desktop"},
        {"code", "com.microsoft.VSCode"},
        {"zoom", "us.zoom.xos"},
        {"Discord", "com.hnc.Discord"},
        {"org.example.Unknown", "org.example.Unknown"},
        // Web applications of Chromium-family browsers.
        {"chrome-abcdefghijklmnopabcdefghijklmnop-Default", "com.google.Chrome.app.abcdefghijklmnopabcdefghijklmnop"},
        {"brave-ponmlkjihgfedcbaponmlkjihgfedcba-Profile_1", "com.brave.Browser.app.ponmlkjihgfedcbaponmlkjihgfedcba"},
        {"chrome-notanappid-Default", "chrome-notanappid-Default"},
        {"opera-abcdefghijklmnopabcdefghijklmnop-Default", "opera-abcdefghijklmnopabcdefghijklmnop-Default"},
    };
    for (const auto& c : cases) EXPECT_EQ(bundled.identifierFor(c.linuxId), QLatin1String(c.identifier)) << c.linuxId;
    EXPECT_TRUE(bundled.linuxIdsFor(QStringLiteral("com.tinyspeck.slackmacgap")).contains(QStringLiteral("slack")));
}

TEST(LinuxDesktop, BundlePathsAreDesktopEntries)
{
    static const ApplicationIdentifiers identifiers = table(R"({"applications": {"google-chrome": "com.google.Chrome"}})");
    LinuxDesktop::Sources sources;
    sources.entries = fixtureIndex();
    sources.identifiers = &identifiers;
    sources.accessibility = false;
    LinuxDesktop desktop(std::move(sources));

    EXPECT_EQ(desktop.bundlePathForBundleIdentifier(QStringLiteral("com.google.Chrome")),
              fixture("data2/applications/google-chrome.desktop"));
    EXPECT_EQ(desktop.bundlePathForBundleIdentifier(QStringLiteral("org.example.Editor")),
              fixture("data1/applications/org.example.Editor.desktop"));
    EXPECT_FALSE(desktop.bundlePathForBundleIdentifier(QStringLiteral("com.example.Missing")));
    EXPECT_FALSE(desktop.bundlePathForBundleIdentifier(QString()));
}

TEST(LinuxDesktop, OpensDesktopEntriesWithoutAShell)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString marker = folder.filePath(QStringLiteral("opened $(touch injected)"));
    const QString entryPath = folder.filePath(QStringLiteral("toucher.desktop"));
    QFile entry(entryPath);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Toucher\nExec=/usr/bin/touch %F\n");
    entry.close();

    LinuxDesktop::Sources sources;
    sources.entries = fixtureIndex();
    sources.accessibility = false;
    LinuxDesktop desktop(std::move(sources));
    const auto pid = desktop.openApplication(entryPath, {marker}, true);
    ASSERT_TRUE(pid);
    EXPECT_GT(*pid, 0);
    // The argument reaches the program as one word, never through a shell.
    for (int i = 0; i < 500 && !QFileInfo::exists(marker); ++i) QThread::msleep(10);
    EXPECT_TRUE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("injected"))));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("injected"))));

    EXPECT_FALSE(desktop.openApplication(folder.filePath(QStringLiteral("missing.desktop")), {}, true));
    EXPECT_FALSE(desktop.openApplication(fixture("data2/applications/link.desktop"), {}, true));
}

namespace {

// The file manager's interface on the session bus, as a test double.
class FakeFileManager final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("ShowItems")) return false;
        received.append(message.arguments().value(0).toStringList());
        connection.send(message.createReply());
        return true;
    }
    QList<QStringList> received;
};

}  // namespace

TEST(LinuxDesktop, RevealsFilesThroughTheFileManagerService)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "this test needs a session bus";
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(bus.registerService(service));

    LinuxDesktop::Sources sources;
    sources.accessibility = false;
    LinuxDesktop desktop(std::move(sources));
    desktop.revealInFileManager({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")), QUrl(QStringLiteral("https://example.com/")),
                                 QUrl::fromLocalFile(QStringLiteral("/tmp/c"))});
    // The call is asynchronous: the bus delivers it to this process's loop.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (!manager.received.isEmpty()) loop.quit();
    });
    check.start(5);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(manager.received.size(), 1);
    // Local files only, as file URLs.
    EXPECT_EQ(manager.received.first(), (QStringList{"file:///tmp/a%20b.txt", "file:///tmp/c"}));

    bus.unregisterService(service);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}
