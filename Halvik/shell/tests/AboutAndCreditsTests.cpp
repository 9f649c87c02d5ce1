#include "shell/AboutWindow.h"
#include "shell/Credits.h"
#include "shell/MakersSite.h"
#include "shell/ShellScreenshots.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/Screenshots.h"
#include "appkit/Window.h"
#include "foundation/Bundle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A main bundle of our own: Info.plist with the given keys, the credits
// template and a people file.
class BundleFixture : public ::testing::Test {
protected:
    void makeBundle(const QString& infoKeys, const QByteArray& people = "[]", bool withTemplate = true)
    {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("Halvik.app/Contents/Resources/credits"));
        const QString contents = dir.filePath(QStringLiteral("Halvik.app/Contents"));
        QFile info(contents + QStringLiteral("/Info.plist"));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + infoKeys.toUtf8() +
                   "</dict></plist>\n");
        info.close();
        QFile::remove(contents + QStringLiteral("/Resources/Credits.html"));
        if (withTemplate)
            QFile::copy(QStringLiteral(HALVIK_SOURCE_DIR "/resources/credits/Credits.html"), contents + QStringLiteral("/Resources/Credits.html"));
        QFile peopleFile(contents + QStringLiteral("/Resources/credits/people.json"));
        ASSERT_TRUE(peopleFile.open(QIODevice::WriteOnly));
        peopleFile.write(people);
        peopleFile.close();
        Bundle::setMainBundlePathForTesting(dir.filePath(QStringLiteral("Halvik.app")));
        resetCreditsForTesting();
    }
    void TearDown() override
    {
        AboutWindowController::resetForTesting();
        Bundle::resetMainForTesting();
        resetCreditsForTesting();
    }
    QTemporaryDir dir;
};

using CreditsTest = BundleFixture;
using AboutWindowTest = BundleFixture;

}  // namespace

TEST(AcknowledgementTest, ListItemsSeparatorsAndTemplate)
{
    struct Case {
        Acknowledgement record;
        QString item;
    };
    const Case cases[] = {
        {{QUuid(), QStringLiteral("N"), std::nullopt, std::nullopt}, QStringLiteral("<li>N</li>")},
        {{QUuid(), QStringLiteral("N"), QUrl(QStringLiteral("https://n.org/x")), QStringLiteral("by A")},
         QStringLiteral("<li><a href=\"https://n.org/x\">N</a> by A</li>")},
        {{QUuid(), QStringLiteral("N"), std::nullopt, QStringLiteral("By A")}, QStringLiteral("<li>N &mdash; By A</li>")},
        {{QUuid(), QStringLiteral("N"), std::nullopt, QStringLiteral("Copyright B")}, QStringLiteral("<li>N &mdash; Copyright B</li>")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.record.htmlListItem(), c.item);

    std::vector<Acknowledgement> records(29, Acknowledgement{QUuid(), QStringLiteral("X"), std::nullopt, std::nullopt});
    const QString filled = fillCreditsTemplate(QStringLiteral("[{{ACKNOWLEDGEMENTS}}]"), records);
    EXPECT_EQ(filled.count(QStringLiteral("\n\t\t\t\t")), 28) << "n records, n - 1 separators";
    EXPECT_TRUE(filled.startsWith(QStringLiteral("[<li>")));
    EXPECT_TRUE(filled.endsWith(QStringLiteral("</li>]")));
    EXPECT_EQ(fillCreditsTemplate(QStringLiteral("{{ACKNOWLEDGEMENTS}}|{{ACKNOWLEDGEMENTS}}"), {records[0]}),
              QStringLiteral("<li>X</li>|<li>X</li>"));
    EXPECT_EQ(fillCreditsTemplate(QStringLiteral("no placeholder"), records), QStringLiteral("no placeholder"));
}

TEST(AcknowledgementTest, OurRecordsCarryNoMarkupAndEveryOneHasAnAddress)
{
    const auto& all = Acknowledgement::all();
    ASSERT_FALSE(all.empty());
    for (const QString& name : {QStringLiteral("Qt"), QStringLiteral("SQLite"), QStringLiteral("libxlsxwriter"), QStringLiteral("GoogleTest")}) {
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Acknowledgement& a) { return a.name == name; })) << name.toStdString();
    }
    for (const auto& record : all) {
        for (const QString& text : {record.name, record.copyright.value_or(QString())})
            for (QChar markup : {QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('&')})
                EXPECT_FALSE(text.contains(markup)) << record.name.toStdString();
        EXPECT_TRUE(record.url.has_value()) << record.name.toStdString();
    }
    EXPECT_EQ(&Acknowledgement::all(), &all);
    EXPECT_EQ(Acknowledgement::all().front().id, all.front().id) << "built once: the ids stay";
}

TEST(AcknowledgementTest, SymbolRulesInOrderCaseInsensitive)
{
    struct Case {
        const char* name;
        const char* symbol;
    };
    const Case cases[] = {
        {"SQLite", "cylinder"},          {"SQLITE", "cylinder"},
        {"Chart SQLite", "chart.line.uptrend.xyaxis"},  // the first rule wins
        {"libxlsxwriter", "tablecells"}, {"Qt Network", "network"},
        {"Network Tools", "shippingbox"},  // one word of rule 6 only
        {"Qt", "shippingbox"},           {"zstd", "doc.zipper"},
        {"CMake build", "hammer"},       {"GoogleTest", "shippingbox"},
        {"Reactive Streams", "arrow.triangle.2.circlepath"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AcknowledgementCard::symbolName(QString::fromUtf8(c.name)), QString::fromUtf8(c.symbol)) << c.name;
}

TEST_F(CreditsTest, PeopleComeFromTheDataFileAndTheHtmlFromTheTemplate)
{
    makeBundle(QString(), R"([{"name": "Ada Example", "role": "Development Lead", "url": "https://ada.example"},
                             {"name": "", "role": "App Design"},
                             {"name": "Bo Example", "role": "App Design", "url": "not a url"}])");
    const auto& people = Person::all();
    ASSERT_EQ(people.size(), 2u) << "records without a name are skipped";
    EXPECT_EQ(people[0].role, QStringLiteral("Development Lead"));
    EXPECT_EQ(people[0].url, QUrl(QStringLiteral("https://ada.example")));
    EXPECT_FALSE(people[1].url) << "no valid address: no link";

    const auto html = acknowledgementsHTML();
    ASSERT_TRUE(html);
    EXPECT_FALSE(html->contains(QStringLiteral("{{ACKNOWLEDGEMENTS}}")));
    EXPECT_EQ(html->count(QStringLiteral("<li>")), int(Acknowledgement::all().size()));

    makeBundle(QString(), "[]", false);
    EXPECT_FALSE(acknowledgementsHTML()) << "no template: nothing";
    EXPECT_TRUE(Person::all().empty());
}

TEST_F(AboutWindowTest, VersionLineAndWindowLifecycle)
{
    makeBundle(QStringLiteral("<key>CFBundleShortVersionString</key><string>3.1</string>"),
               R"([{"name": "Ada Example", "role": "Development Lead"}])");
    EXPECT_EQ(AboutView::versionLine(), QStringLiteral("Version 3.1 (Build N/A)"));

    auto& controller = AboutWindowController::sharedInstance();
    controller.show();
    Window* first = controller.aboutWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->title(), QStringLiteral("About Halvik"));
    EXPECT_GE(first->width(), AboutView::minimumWidth);
    EXPECT_GE(first->height(), AboutView::minimumHeight);
    auto* view = first->findChild<AboutView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->selectedTab(), AboutView::aboutTab);
    // A person without an address is plain text.
    auto* name = first->findChild<QLabel*>(QStringLiteral("creditName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), QStringLiteral("Ada Example"));

    view->setSelectedTab(AboutView::acknowledgementsTab);
    controller.show();
    EXPECT_EQ(controller.aboutWindow(), first) << "open: only brought to the front";
    EXPECT_EQ(view->selectedTab(), AboutView::acknowledgementsTab);

    int supportRequests = 0;
    AboutWindowController::setContactSupportHandler([&] { ++supportRequests; });
    first->findChild<QPushButton*>(QStringLiteral("contactSupportButton"))->click();
    EXPECT_EQ(supportRequests, 1);

    first->close();
    controller.show();
    ASSERT_NE(controller.aboutWindow(), nullptr);
    EXPECT_TRUE(controller.aboutWindow()->isVisible());
    EXPECT_EQ(controller.aboutWindow()->findChild<AboutView*>()->selectedTab(), AboutView::aboutTab)
        << "a closed window is rebuilt on the About tab";
}

TEST(MakersSiteTest, AddressesDeriveFromTheHostSetting)
{
    auto& preferences = MainAppPreferences::sharedInstance();
    preferences.removeObject(MakersSite::hostKey);
    EXPECT_EQ(MakersSite::url(QStringLiteral("/"), QStringLiteral("ref=appCredits")).toString(),
              QStringLiteral("https://halvik.kestrova.info/?ref=appCredits"));
    preferences.setString(QStringLiteral("Example.org"), MakersSite::hostKey);
    EXPECT_EQ(MakersSite::url(QStringLiteral("/help")).toString(), QStringLiteral("https://example.org/help"));
    for (const QString& bad : {QStringLiteral("evil.org/path"), QStringLiteral("http://x.org"), QStringLiteral("a@b.org"),
                              QStringLiteral("x.org:8080"), QString()}) {
        preferences.setString(bad, MakersSite::hostKey);
        EXPECT_EQ(MakersSite::host(), MakersSite::defaultHost) << bad.toStdString();
    }
    preferences.removeObject(MakersSite::hostKey);
}

TEST(ShellScreenshotsTest, EveryScreenshotRendersSomething)
{
    screenshots::resetForTesting();
    registerShellScreenshots();
    QStringList names;
    for (const auto& entry : screenshots::entries()) {
        names.append(entry.name);
        screenshots::Context context;
        context.palette = screenshots::lightPalette();
        const QImage image = entry.render(context);
        EXPECT_EQ(screenshots::problemWithImage(image), QString()) << entry.name.toStdString();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("main-window-welcome"), QStringLiteral("welcome-dragging"), QStringLiteral("about"),
                                  QStringLiteral("about-acknowledgements"), QStringLiteral("credits-panel"),
                                  QStringLiteral("import-progress")}));
    screenshots::resetForTesting();
}
