#include "ActivityRecords/HVActivityDetails.h"
#include "ActivityRecords/KeyedArchive.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<HVActivityDetails> decode(const KeyedArchiver& archiver)
{
    return HVActivityDetails::fromArchivedData(archiver.encodedData());
}

std::shared_ptr<HVActivityDetails> fullRecord()
{
    auto details = HVActivityDetails::create();
    details->setDocumentPath(QStringLiteral("https://example.org/a?b=c"));
    details->setDocumentTitle(QStringLiteral("Ré\"sumé"));
    details->setWindowTitle(QStringLiteral("Window"));
    details->setPathComponents(QStringList{QStringLiteral("Account"), QStringLiteral("Inbox"), QString()});
    details->setIsPrivateActivity(true);
    details->setAutomationConsentState(AutomationConsentState::requiresUserConsent);
    details->setNoInfoExtractorFound(true);
    return details;
}

}  // namespace

TEST(AutomationConsentState, RawValuesConvertOnlyForKnownCases)
{
    for (qint64 raw = 0; raw <= 6; ++raw) {
        const auto state = automationConsentStateFromRawValue(raw);
        ASSERT_TRUE(state) << raw;
        EXPECT_EQ(rawValue(*state), raw);
    }
    EXPECT_EQ(automationConsentStateFromRawValue(2), AutomationConsentState::denied);
    for (qint64 raw : {qint64(-1), qint64(7), qint64(100), std::numeric_limits<qint64>::min()})
        EXPECT_EQ(automationConsentStateFromRawValue(raw), std::nullopt) << raw;
}

TEST(HVActivityDetails, EmptyStringsAreStoredAsAbsent)
{
    HVActivityDetails details;
    details.setDocumentPath(QStringLiteral("/a"));
    details.setDocumentTitle(QStringLiteral("t"));
    details.setWindowTitle(QStringLiteral("w"));
    details.setDocumentPath(QString(""));
    details.setDocumentTitle(QString());
    details.setWindowTitle(QStringLiteral(""));
    EXPECT_EQ(details.documentPath(), std::nullopt);
    EXPECT_EQ(details.documentTitle(), std::nullopt);
    EXPECT_EQ(details.windowTitle(), std::nullopt);
    EXPECT_TRUE(details.description().contains(QStringLiteral("\nwindowTitle: (nil)\n")));

    details.setPathComponents(QStringList());
    ASSERT_TRUE(details.pathComponents());
    EXPECT_TRUE(details.pathComponents()->isEmpty());
}

TEST(HVActivityDetails, Equality)
{
    const auto base = fullRecord();
    EXPECT_TRUE(base->isEqual(fullRecord().get()));
    EXPECT_FALSE(base->isEqual(nullptr));

    // Composed and decomposed forms of the same text are equal.
    auto decomposed = fullRecord();
    decomposed->setDocumentTitle(QStringLiteral("Re\u0301\"sume\u0301"));
    decomposed->setPathComponents(QStringList{QStringLiteral("Account"), QStringLiteral("Inbox"), QString()});
    EXPECT_TRUE(base->isEqual(decomposed.get()));

    const struct {
        const char* name;
        std::function<void(HVActivityDetails&)> change;
    } differences[] = {
        {"path absent", [](auto& d) { d.setDocumentPath(std::nullopt); }},
        {"title", [](auto& d) { d.setDocumentTitle(QStringLiteral("Resume")); }},
        {"window", [](auto& d) { d.setWindowTitle(QStringLiteral("window")); }},
        {"components shorter", [](auto& d) { d.setPathComponents(QStringList{"Account", "Inbox"}); }},
        {"components differ", [](auto& d) { d.setPathComponents(QStringList{"Account", "Inbox", "x"}); }},
        {"private", [](auto& d) { d.setIsPrivateActivity(false); }},
        {"consent", [](auto& d) { d.setAutomationConsentState(AutomationConsentState::denied); }},
        {"no extractor", [](auto& d) { d.setNoInfoExtractorFound(false); }},
    };
    for (const auto& c : differences) {
        SCOPED_TRACE(c.name);
        auto other = fullRecord();
        c.change(*other);
        EXPECT_FALSE(base->isEqual(other.get()));
        EXPECT_FALSE(other->isEqual(base.get()));
    }

    HVActivityDetails absent;
    HVActivityDetails empty;
    empty.setPathComponents(QStringList());
    EXPECT_FALSE(absent == empty);
    EXPECT_TRUE(absent == HVActivityDetails());
}

TEST(HVActivityDetails, Description)
{
    EXPECT_EQ(HVActivityDetails().description(),
              QStringLiteral("pathComponents: (nil)\ndocumentPath: (nil)\ndocumentTitle: (nil)\n"
                             "windowTitle: (nil)\nprivate: false automationConsentState: 0"));
    EXPECT_EQ(fullRecord()->description(),
              QStringLiteral("pathComponents: [\"Account\", \"Inbox\", \"\"]\n"
                             "documentPath: https://example.org/a?b=c\ndocumentTitle: Ré\"sumé\n"
                             "windowTitle: Window\nprivate: true automationConsentState: 3 noInfoExtractorFound"));
    HVActivityDetails empty;
    empty.setPathComponents(QStringList());
    EXPECT_TRUE(empty.description().startsWith(QStringLiteral("pathComponents: []\n")));
}

TEST(HVActivityDetailsCoding, WritesTheKeysInOrder)
{
    KeyedArchiver archiver;
    fullRecord()->encodeWithCoder(archiver);
    EXPECT_EQ(archiver.keys(), (QStringList{"documentPath", "documentTitle", "windowTitle", "pathComponents",
                                            "privateActivity", "automationConsentState", "noInfoExtractorFound"}));
    const auto decoded = KeyedUnarchiver::fromData(archiver.encodedData());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->valueForKey("privateActivity")->type(), ArchiveValue::Type::Boolean);
    EXPECT_EQ(decoded->valueForKey("automationConsentState")->type(), ArchiveValue::Type::Integer);
    EXPECT_EQ(decoded->valueForKey("noInfoExtractorFound")->type(), ArchiveValue::Type::Boolean);

    KeyedArchiver bare;
    HVActivityDetails().encodeWithCoder(bare);
    EXPECT_EQ(bare.keys(), (QStringList{"privateActivity", "automationConsentState", "noInfoExtractorFound"}));
}

TEST(HVActivityDetailsCoding, RoundTrip)
{
    const auto full = fullRecord();
    const auto decodedFull = HVActivityDetails::fromArchivedData(full->archivedData());
    ASSERT_TRUE(decodedFull);
    EXPECT_TRUE(decodedFull->isEqual(full.get()));

    const auto decodedNew = HVActivityDetails::fromArchivedData(HVActivityDetails().archivedData());
    ASSERT_TRUE(decodedNew);
    EXPECT_TRUE(decodedNew->isEqual(HVActivityDetails::create().get()));
    EXPECT_EQ(decodedNew->pathComponents(), std::nullopt);

    HVActivityDetails empty;
    empty.setPathComponents(QStringList());
    const auto decodedEmpty = HVActivityDetails::fromArchivedData(empty.archivedData());
    ASSERT_TRUE(decodedEmpty);
    ASSERT_TRUE(decodedEmpty->pathComponents());
    EXPECT_TRUE(decodedEmpty->pathComponents()->isEmpty());
}

TEST(HVActivityDetailsCoding, UnusableValuesLeaveTheirFieldAtTheInitialValue)
{
    const struct {
        const char* name;
        std::function<void(KeyedArchiver&)> write;
        std::function<void(const HVActivityDetails&)> check;
    } cases[] = {
        {"empty title reads as absent",
         [](auto& a) { a.encodeString("documentTitle", ""); },
         [](const auto& d) { EXPECT_EQ(d.documentTitle(), std::nullopt); }},
        {"empty path and window read as absent",
         [](auto& a) { a.encodeString("documentPath", ""); a.encodeString("windowTitle", ""); },
         [](const auto& d) { EXPECT_EQ(d.documentPath(), std::nullopt); EXPECT_EQ(d.windowTitle(), std::nullopt); }},
        {"number as a string field",
         [](auto& a) { a.encodeInteger("windowTitle", 5); },
         [](const auto& d) { EXPECT_EQ(d.windowTitle(), std::nullopt); }},
        {"single string as components",
         [](auto& a) { a.encodeString("pathComponents", "Inbox"); },
         [](const auto& d) { EXPECT_EQ(d.pathComponents(), std::nullopt); }},
        {"number inside components",
         [](auto& a) {
             a.encodeObject("pathComponents",
                            ArchiveValue::array({ArchiveValue::string("a"), ArchiveValue::integer(1)}));
         },
         [](const auto& d) { EXPECT_EQ(d.pathComponents(), std::nullopt); }},
        {"nested array inside components",
         [](auto& a) { a.encodeObject("pathComponents", ArchiveValue::array({ArchiveValue::stringArray({"a"})})); },
         [](const auto& d) { EXPECT_EQ(d.pathComponents(), std::nullopt); }},
        {"consent 7", [](auto& a) { a.encodeInteger("automationConsentState", 7); },
         [](const auto& d) { EXPECT_EQ(d.automationConsentState(), AutomationConsentState::notDetermined); }},
        {"consent 100", [](auto& a) { a.encodeInteger("automationConsentState", 100); },
         [](const auto& d) { EXPECT_EQ(d.automationConsentState(), AutomationConsentState::notDetermined); }},
        {"consent -1", [](auto& a) { a.encodeInteger("automationConsentState", -1); },
         [](const auto& d) { EXPECT_EQ(d.automationConsentState(), AutomationConsentState::notDetermined); }},
        {"consent as a string", [](auto& a) { a.encodeString("automationConsentState", "2"); },
         [](const auto& d) { EXPECT_EQ(d.automationConsentState(), AutomationConsentState::notDetermined); }},
        {"consent 6 is kept", [](auto& a) { a.encodeInteger("automationConsentState", 6); },
         [](const auto& d) { EXPECT_EQ(d.automationConsentState(), AutomationConsentState::unknown); }},
        {"private as a string", [](auto& a) { a.encodeString("privateActivity", "true"); },
         [](const auto& d) { EXPECT_FALSE(d.isPrivateActivity()); }},
        {"field name is not the key", [](auto& a) { a.encodeBool("isPrivateActivity", true); },
         [](const auto& d) { EXPECT_FALSE(d.isPrivateActivity()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyedArchiver archiver;
        archiver.encodeString("documentPath", "/kept");
        c.write(archiver);
        const auto details = decode(archiver);
        ASSERT_TRUE(details);
        c.check(*details);
        if (details->documentPath()) {
            EXPECT_EQ(*details->documentPath(), QStringLiteral("/kept"));
        }
    }
}

TEST(HVActivityDetailsCoding, MalformedDataIsRejectedWithoutACrash)
{
    const QByteArray good = fullRecord()->archivedData();
    EXPECT_EQ(HVActivityDetails::fromArchivedData(QByteArray()), nullptr);
    EXPECT_EQ(HVActivityDetails::fromArchivedData(good.left(good.size() - 1)), nullptr);
    EXPECT_EQ(HVActivityDetails::fromArchivedData(QByteArray("garbage")), nullptr);

    // Every single-byte corruption either is rejected or decodes to some
    // record; none crashes or reads out of bounds (the sanitizers watch).
    int rejected = 0;
    for (qsizetype i = 0; i < good.size(); ++i) {
        for (char replacement : {char(0x00), char(0xff), char(0x41), char(good.at(i) ^ 0x01)}) {
            QByteArray corrupt = good;
            corrupt[i] = replacement;
            if (!HVActivityDetails::fromArchivedData(corrupt)) ++rejected;
        }
    }
    EXPECT_GT(rejected, 0);
}
