#include "foundation/Bundle.h"
#include "foundation/Localization.h"

#include <gtest/gtest.h>

#include "TextTestPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>

namespace {

const char* kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>Sample</string>
	<key>CFBundleIdentifier</key>
	<string>info.kestrova.Sample</string>
	<key>CFBundleName</key>
	<string>Sample &amp; Co</string>
	<key>CFBundleShortVersionString</key>
	<string>2.0.0</string>
	<key>LSUIElement</key>
	<true/>
	<key>Count</key>
	<integer>42</integer>
	<key>Ratio</key>
	<real>0.5</real>
	<key>Schemes</key>
	<array>
		<dict>
			<key>CFBundleURLSchemes</key>
			<array><string>halvik2</string></array>
		</dict>
	</array>
</dict>
</plist>
)";

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        bundlePath = dir.path() + QStringLiteral("/Sample.app");
        ASSERT_TRUE(QDir().mkpath(bundlePath + QStringLiteral("/Contents/MacOS")));
        ASSERT_TRUE(QDir().mkpath(bundlePath + QStringLiteral("/Contents/Resources/scripts")));
        write(bundlePath + QStringLiteral("/Contents/Info.plist"), kInfoPlist);
        write(bundlePath + QStringLiteral("/Contents/Resources/Credits.html"), "<ul>{{ACKNOWLEDGEMENTS}}</ul>");
        write(bundlePath + QStringLiteral("/Contents/Resources/scripts/relaunch.sh"), "#!/bin/sh\n");
        write(dir.path() + QStringLiteral("/outside.html"), "secret");
    }
    void TearDown() override { Bundle::resetMainForTesting(); }

    static void write(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QTemporaryDir dir;
    QString bundlePath;
};

TEST_F(BundleTest, ReadsTheInfoDictionary)
{
    const Bundle bundle(bundlePath);
    EXPECT_EQ(bundle.bundlePath(), bundlePath);
    EXPECT_EQ(bundle.bundleIdentifier(), std::optional<QString>(QStringLiteral("info.kestrova.Sample")));
    EXPECT_EQ(bundle.shortVersionString(), std::optional<QString>(QStringLiteral("2.0.0")));
    EXPECT_FALSE(bundle.version().has_value());
    EXPECT_EQ(bundle.executablePath(), std::optional<QString>(bundlePath + QStringLiteral("/Contents/MacOS/Sample")));
    EXPECT_EQ(bundle.localizedName(), QStringLiteral("Sample & Co"));

    const QVariant ui = bundle.objectForInfoDictionaryKey(QStringLiteral("LSUIElement"));
    EXPECT_EQ(ui.typeId(), QMetaType::Bool);
    EXPECT_TRUE(ui.toBool());
    EXPECT_EQ(bundle.objectForInfoDictionaryKey(QStringLiteral("Count")).toLongLong(), 42);
    EXPECT_DOUBLE_EQ(bundle.objectForInfoDictionaryKey(QStringLiteral("Ratio")).toDouble(), 0.5);
    const QVariantList schemes = bundle.objectForInfoDictionaryKey(QStringLiteral("Schemes")).toList();
    ASSERT_EQ(schemes.size(), 1);
    EXPECT_EQ(schemes[0].toMap().value(QStringLiteral("CFBundleURLSchemes")).toList().value(0).toString(),
              QStringLiteral("halvik2"));
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey(QStringLiteral("Missing")).isValid());
    EXPECT_FALSE(bundle.stringForInfoDictionaryKey(QStringLiteral("Count")).has_value());
}

TEST_F(BundleTest, MissingOrMalformedInfoPlistLeavesAnEmptyDictionary)
{
    write(bundlePath + QStringLiteral("/Contents/Info.plist"), "<plist><dict><key>A</key></dict></plist>");
    const Bundle broken(bundlePath);
    EXPECT_TRUE(broken.infoDictionary().isEmpty());
    EXPECT_EQ(broken.localizedName(), QStringLiteral("Sample"));
    EXPECT_FALSE(broken.executablePath().has_value());
    EXPECT_FALSE(Bundle::withPath(dir.path() + QStringLiteral("/Nothing.app")).has_value());
}

TEST_F(BundleTest, FindsResourcesByNameAndTypeInsideTheBundleOnly)
{
    const Bundle bundle(bundlePath);
    const QString resources = bundlePath + QStringLiteral("/Contents/Resources");
    EXPECT_EQ(bundle.pathForResource(QStringLiteral("Credits"), QStringLiteral("html")),
              std::optional<QString>(resources + QStringLiteral("/Credits.html")));
    EXPECT_EQ(bundle.pathForResource(QStringLiteral("Credits"), QStringLiteral(".html")),
              std::optional<QString>(resources + QStringLiteral("/Credits.html")));
    EXPECT_EQ(bundle.pathForResource(QStringLiteral("Credits.html"), QString()),
              std::optional<QString>(resources + QStringLiteral("/Credits.html")));
    EXPECT_EQ(bundle.pathForResource(QStringLiteral("relaunch"), QStringLiteral("sh"), QStringLiteral("scripts")),
              std::optional<QString>(resources + QStringLiteral("/scripts/relaunch.sh")));
    EXPECT_FALSE(bundle.pathForResource(QStringLiteral("Credits"), QStringLiteral("txt")).has_value());
    EXPECT_FALSE(bundle.pathForResource(QStringLiteral("../../../outside"), QStringLiteral("html")).has_value());
    EXPECT_FALSE(
        bundle.pathForResource(QStringLiteral("outside"), QStringLiteral("html"), QStringLiteral("../../..")).has_value());
    EXPECT_EQ(bundle.pathsForResourcesOfType(QStringLiteral("html")),
              QStringList{resources + QStringLiteral("/Credits.html")});
}

TEST_F(BundleTest, PreferredLocalizationsAreTheUiLanguagesWithATranslation)
{
    const QString translations = bundlePath + QStringLiteral("/Contents/Resources/translations");
    ASSERT_TRUE(QDir().mkpath(translations));
    for (const char* file : {"halvik_de.qm", "halvik_pt_BR.qm", "halvik_fr.txt", "other_it.qm"})
        write(translations + QLatin1Char('/') + QLatin1String(file), "qm");
    const Bundle bundle(bundlePath);
    EXPECT_EQ(bundle.localizations(), (QStringList{"en", "de", "pt_BR"}));

    struct Case {
        QStringList uiLanguages;
        QStringList expected;
    };
    const Case cases[] = {
        {{"de-AT", "de", "en-US"}, {"de", "en"}},  // the language's own, once
        {{"en-GB", "de"}, {"en", "de"}},           // English is the built-in one
        {{"pt-BR", "pt"}, {"pt_BR"}},              // exact region; no plain "pt"
        {{"pt-PT"}, {"en"}},
        {{"fr-FR", "it"}, {"en"}},                 // files of other kinds or programs do not count
        {{}, {"en"}},
        {{"C"}, {"en"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bundle.preferredLocalizations(c.uiLanguages), c.expected) << c.uiLanguages.join(u',').toStdString();

    // Without translations, and with the process's own languages: never empty.
    EXPECT_EQ(Bundle(dir.path()).preferredLocalizations(QStringList{"de"}), QStringList{"en"});
    EXPECT_FALSE(bundle.preferredLocalizations().isEmpty());
}

TEST_F(BundleTest, MainBundleIsTheFolderAroundContentsMacOS)
{
    EXPECT_EQ(Bundle::bundlePathForExecutable(bundlePath + QStringLiteral("/Contents/MacOS/Sample")), bundlePath);
    const QString service = bundlePath + QStringLiteral("/Contents/XPCServices/S.xpc");
    EXPECT_EQ(Bundle::bundlePathForExecutable(service + QStringLiteral("/Contents/MacOS/S")), service);
    EXPECT_EQ(Bundle::bundlePathForExecutable(QStringLiteral("/usr/bin/tool")), QStringLiteral("/usr/bin"));

    // The test executable is not inside a bundle: its own folder.
    EXPECT_EQ(Bundle::main().bundlePath(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(Bundle::main().executablePath(), std::optional<QString>(QCoreApplication::applicationFilePath()));

    Bundle::setMainBundlePathForTesting(bundlePath);
    EXPECT_EQ(Bundle::main().bundleIdentifier(), std::optional<QString>(QStringLiteral("info.kestrova.Sample")));
}

TEST(BuiltBundles, MainApplicationBundleIsLaidOutByTheBuild)
{
    const Bundle app(QStringLiteral(HALVIK_BUILD_DIR "/Halvik.app"));
    if (app.infoDictionary().isEmpty()) GTEST_SKIP() << "the application bundle is not built";
    EXPECT_EQ(app.bundleIdentifier(), std::optional<QString>(QStringLiteral("info.kestrova.Halvik2")));
    EXPECT_EQ(app.executablePath(), std::optional<QString>(QStringLiteral(HALVIK_BUILD_DIR "/Halvik.app/Contents/MacOS/Halvik")));
}

// A translation catalogue of one entry, keyed like Qt's: context, English
// source text and the translator's comment.
class OneEntryTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* disambiguation, int) const override
    {
        if (qstrcmp(context, Localization::defaultTable) == 0 && qstrcmp(source, "Paused for the next %@") == 0
            && qstrcmp(disambiguation, "Status Menu: Remaining pause.") == 0)
            return QStringLiteral("Pausiert f\u00FCr die n\u00E4chsten %@");
        return {};
    }
    bool isEmpty() const override { return false; }
};

TEST(Localization, LooksUpByKeyAndCommentThroughQtsTranslators)
{
    OneEntryTranslator translator;
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(Localization::localizedFormat("Paused for the next %@", "Status Menu: Remaining pause.",
                                            QStringLiteral("5 Min.")),
              QStringLiteral("Pausiert f\u00FCr die n\u00E4chsten 5 Min."));
    // The same key with another comment is another string.
    EXPECT_EQ(L("Paused for the next %@", "Other: Comment."), QStringLiteral("Paused for the next %@"));
    QCoreApplication::removeTranslator(&translator);
}

TEST(Localization, AnswersTheKeyWithoutTranslationAndConvertsPlaceholders)
{
    EXPECT_EQ(L("Pause App Tracking for\u2026", "Status Menu: Title of the pause submenu."),
              QStringLiteral("Pause App Tracking for\u2026"));
    EXPECT_EQ(Localization::convertingFormatSpecifiers(QStringLiteral("Paused for the next %@")),
              QStringLiteral("Paused for the next %1"));
    EXPECT_EQ(Localization::convertingFormatSpecifiers(QStringLiteral("%@ of %ld (100%%) %2$@")),
              QStringLiteral("%1 of %2 (100%) %2"));
    EXPECT_EQ(Localization::localizedFormat("Paused for the next %@", "Status Menu: Remaining pause.",
                                            QStringLiteral("5 min")),
              QStringLiteral("Paused for the next 5 min"));
    // Arguments are never re-scanned for placeholders.
    EXPECT_EQ(Localization::format(QStringLiteral("%@ and %@"), {QStringLiteral("%@"), QStringLiteral("x")}),
              QStringLiteral("%@ and x"));
    EXPECT_EQ(Localization::localizedFormat("%d items, %@", "List: Count.", 3, "done"), QStringLiteral("3 items, done"));
}

}  // namespace
