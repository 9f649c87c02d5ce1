#include "ExtractorTestSupport.h"

#include "extractors/HVChromeInfoExtractor.h"
#include "extractors/HVHalvikCustomInfoExtractor.h"
#include "extractors/HVMailInfoExtractor.h"
#include "extractors/HVOfficeInfoExtractor.h"

namespace {

class ExtractorTableTest : public ExtractorTest {
protected:
    ExtractorTableTest() : ExtractorTest("documents.json") {}

    static void registerTable()
    {
        HVAppleScriptInfoExtractorRegistry::setRegistrationTable(registerAppleScriptInfoExtractors);
        HVAppleScriptInfoExtractorRegistry::load();
    }

    static QString registeredClass(const QString& bundleIdentifier)
    {
        const auto extractor = HVAppleScriptInfoExtractorRegistry::infoExtractorForBundleIdentifier(bundleIdentifier);
        return extractor ? extractor->name : QStringLiteral("(none)");
    }
};

TEST_F(ExtractorTableTest, RowsInLoadOrder)
{
    QStringList names;
    for (const AppleScriptInfoExtractorRow& row : appleScriptInfoExtractorTable()) {
        names << row.extractorClass.name;
        EXPECT_TRUE(row.extractorClass.isValid());
        EXPECT_NE(row.load, nullptr);
    }
    EXPECT_EQ(names, (QStringList{
                         QStringLiteral("HVDevonThinkInfoExtractor"), QStringLiteral("HVChromeInfoExtractor"),
                         QStringLiteral("HVOfficeInfoExtractor"), QStringLiteral("HVMailInfoExtractor"),
                         QStringLiteral("HVLegacySafariInfoExtractor"), QStringLiteral("HVOrionInfoExtractor"),
                         QStringLiteral("HVMarsEditInfoExtractor"), QStringLiteral("HVHalvikCustomInfoExtractor"),
                         QStringLiteral("HVOutlookInfoExtractor"), QStringLiteral("HVWindowTitleInfoExtractor"),
                         QStringLiteral("HVBBEditInfoExtractor"), QStringLiteral("HVFinderInfoExtractor"),
                         QStringLiteral("HVAirmailInfoExtractor"), QStringLiteral("HVNotePlanInfoExtractor"),
                         QStringLiteral("HVPostboxInfoExtractor"), QStringLiteral("HVSparkInfoExtractor"),
                         QStringLiteral("HVCodaInfoExtractor"),
                     }));
}

TEST_F(ExtractorTableTest, DefaultRegistrations)
{
    registerTable();
    const struct {
        const char* bundleIdentifier;
        const char* extractor;
    } expected[] = {
        {"com.devon-technologies.thinkpro2", "HVDevonThinkInfoExtractor"},
        {"com.devon-technologies.think4", "HVDevonThinkInfoExtractor"},
        {"com.google.Chrome", "HVChromeInfoExtractor"},
        {"company.thebrowser.browser", "HVChromeInfoExtractor"},
        {"com.naver.Whale", "HVChromeInfoExtractor"},
        {"com.apple.mail", "HVMailInfoExtractor"},
        {"com.apple.SafariTechnologyPreview", "HVLegacySafariInfoExtractor"},
        {"com.kagi.kagimacOS.RC", "HVOrionInfoExtractor"},
        {"com.red-sweater.marsedit", "HVMarsEditInfoExtractor"},
        {"com.soulmen.ulysses-marlune", "HVHalvikCustomInfoExtractor"},
        {"net.shinyfrog.bear", "HVHalvikCustomInfoExtractor"},
        {"com.microsoft.Outlook", "HVOutlookInfoExtractor"},
        {"com.tinyspeck.slackmacgap", "HVWindowTitleInfoExtractor"},
        {"com.barebones.bbedit", "HVBBEditInfoExtractor"},
        {"com.apple.finder", "HVFinderInfoExtractor"},
        {"it.bloop.airmail2", "HVAirmailInfoExtractor"},
        {"co.noteplan.NotePlan-marlune", "HVNotePlanInfoExtractor"},
        {"com.postbox-inc.postbox", "HVPostboxInfoExtractor"},
        {"com.readdle.smartemail-Mac", "HVSparkInfoExtractor"},
        {"com.panic.Coda", "HVCodaInfoExtractor"},
        // Off unless switched on.
        {"com.microsoft.Word", "(none)"},
        {"com.microsoft.Excel", "(none)"},
        {"com.microsoft.Powerpoint", "(none)"},
    };
    for (const auto& row : expected)
        EXPECT_EQ(registeredClass(QLatin1String(row.bundleIdentifier)), QLatin1String(row.extractor)) << row.bundleIdentifier;
    // 4 + 20 + 1 + 2 + 2 + 1 + 3 + 1 + 1 + 1 + 1 + 1 + 1 + 2 + 1 + 1 + 2 (no Office)
    EXPECT_EQ(HVAppleScriptInfoExtractorRegistry::extractorRegistry().size(), 44);
    EXPECT_EQ(HVAppleScriptInfoExtractorRegistry::customInfoExtractor(),
              HVAppleScriptInfoExtractorClass::of<HVHalvikCustomInfoExtractor>());
}

TEST_F(ExtractorTableTest, OfficeSwitchRegistersTheOfficeApplications)
{
    setDefault(ServiceExtractorSettings::officeInfoExtractorEnabledKey(), true);
    registerTable();
    for (const char* identifier : {"com.microsoft.Word", "com.microsoft.Excel", "com.microsoft.Powerpoint"})
        EXPECT_EQ(registeredClass(QLatin1String(identifier)), QStringLiteral("HVOfficeInfoExtractor")) << identifier;

    auto word = activity(311);
    dispatch(*word);
    EXPECT_EQ(word->details()->documentPath(), QStringLiteral("/Users/ann/Report.docx"));
    EXPECT_FALSE(word->details()->noInfoExtractorFound());
}

TEST_F(ExtractorTableTest, OfficeOffFindsNoExtractorAndSendsNothing)
{
    auto word = activity(311);
    dispatch(*word);
    EXPECT_TRUE(word->details()->noInfoExtractorFound());
    EXPECT_EQ(word->details()->documentPath(), std::nullopt);
    EXPECT_TRUE(sent(311).isEmpty());

    // The switch is read at load: a later change does not register it.
    setDefault(ServiceExtractorSettings::officeInfoExtractorEnabledKey(), true);
    HVAppleScriptInfoExtractorRegistry::load();
    EXPECT_EQ(registeredClass(QStringLiteral("com.microsoft.Word")), QStringLiteral("(none)"));
}

TEST_F(ExtractorTableTest, ExtraChromiumIdentifier)
{
    setDefault(ServiceExtractorSettings::chromeExtraBundleIdentifierKey(), QStringLiteral("com.example.Chromish"));
    registerTable();
    EXPECT_EQ(registeredClass(QStringLiteral("com.example.Chromish")), QStringLiteral("HVChromeInfoExtractor"));
    EXPECT_EQ(HVAppleScriptInfoExtractorRegistry::extractorRegistry().size(), 45);
}

TEST_F(ExtractorTableTest, EmptyExtraChromiumIdentifierAddsNothing)
{
    setDefault(ServiceExtractorSettings::chromeExtraBundleIdentifierKey(), QString());
    registerTable();
    EXPECT_EQ(HVAppleScriptInfoExtractorRegistry::extractorRegistry().size(), 44);
}

TEST_F(ExtractorTableTest, LaterRowWinsOverTheExtraChromiumIdentifier)
{
    setDefault(ServiceExtractorSettings::chromeExtraBundleIdentifierKey(), QStringLiteral("com.apple.mail"));
    registerTable();
    EXPECT_EQ(registeredClass(QStringLiteral("com.apple.mail")), QStringLiteral("HVMailInfoExtractor"));
}

}  // namespace
