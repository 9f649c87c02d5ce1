#include "HalvikLegacy/HalvikLegacy.h"

#include "foundation/Profile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class AnalyticsTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        AnalyticsWrapper::resetForTesting();
        MainAppPreferences::resetSharedInstanceForTesting();
        QFile::remove(UserDefaults::pathForDomain(PreferenceKeys::mainAppDomain));
        QFile::remove(AnalyticsWrapper::logFilePath());
    }

    static QList<QJsonObject> events()
    {
        QList<QJsonObject> result;
        QFile file(AnalyticsWrapper::logFilePath());
        if (!file.open(QIODevice::ReadOnly)) return result;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) result.append(QJsonDocument::fromJson(line).object());
        return result;
    }

    static QByteArray rawLog()
    {
        QFile file(AnalyticsWrapper::logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(AnalyticsTest, NothingIsRecordedWhileUsageDataIsTurnedOff)
{
    MainAppPreferences::sharedInstance().setAppCenterEnabled(false);
    AnalyticsWrapper::logEvent(QStringLiteral("AppDelegate.onboardingStarted"), {}, AnalyticsWrapper::SamplingFrequency::always,
                               AnalyticsWrapper::Flags::critical);
    AnalyticsWrapper::logEvent(QStringLiteral("Marlune.Interaction.launch"));
    EXPECT_FALSE(QFileInfo::exists(AnalyticsWrapper::logFilePath()));

    MainAppPreferences::sharedInstance().setAppCenterEnabled(true);
    AnalyticsWrapper::logEvent(QStringLiteral("Marlune.Interaction.launch"),
                               {{QStringLiteral("count"), 3}, {QStringLiteral("title"), QVariant()}, {QStringLiteral("name"), QString()}});
    const auto logged = events();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].value("name").toString(), QStringLiteral("Marlune.Interaction.launch"));
    const QJsonObject attributes = logged[0].value("attributes").toObject();
    EXPECT_EQ(attributes.value("count").toInt(), 3);
    EXPECT_EQ(attributes.value("title").toString(), QStringLiteral("(nil)"));
    EXPECT_EQ(attributes.value("name").toString(), QStringLiteral("(nil)"));
}

TEST_F(AnalyticsTest, SensitiveTextIsNeverWrittenInTheClear)
{
    const QVariantMap attributes{{QStringLiteral("bundleIdentifier"), QStringLiteral("com.example.SecretClient")},
                                 {QStringLiteral("numberOfParallelPMAssertions"), 2},
                                 {QStringLiteral("appName"), QVariant()},
                                 {QStringLiteral("list"), QVariantList{QStringLiteral("com.example.SecretClient")}}};
    for (int i = 0; i < 2; ++i)
        AnalyticsWrapper::logEvent(QStringLiteral("RunningCallDetector.multipleParallelPMAssertionsDetected"), attributes,
                                   AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::sensitive);
    AnalyticsWrapper::logEvent(QStringLiteral("Plain"), {{QStringLiteral("bundleIdentifier"), QStringLiteral("com.example.Open")}});

    EXPECT_FALSE(rawLog().contains("SecretClient"));
    const auto logged = events();
    ASSERT_EQ(logged.size(), 3);
    const QJsonObject first = logged[0].value("attributes").toObject();
    const QString hashed = first.value("bundleIdentifier").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^hmac:[0-9a-f]{64}$")).match(hashed).hasMatch()) << hashed.toStdString();
    EXPECT_EQ(logged[1].value("attributes").toObject().value("bundleIdentifier").toString(), hashed);  // stable per profile
    EXPECT_EQ(first.value("numberOfParallelPMAssertions").toInt(), 2);
    EXPECT_EQ(first.value("appName").toString(), QStringLiteral("(nil)"));
    EXPECT_FALSE(first.contains("list"));  // cannot be hashed: dropped
    EXPECT_EQ(logged[2].value("attributes").toObject().value("bundleIdentifier").toString(), QStringLiteral("com.example.Open"));

    const QFileInfo key(Profile::dataDirectory() + QStringLiteral("/Analytics/analytics.key"));
    ASSERT_TRUE(key.exists());
    EXPECT_EQ(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
}

TEST_F(AnalyticsTest, SamplingSkipsEventsButNeverCriticalOnes)
{
    double draw = 0.5;
    AnalyticsWrapper::setRandomSourceForTesting([&] { return draw; });
    using F = AnalyticsWrapper::SamplingFrequency;
    AnalyticsWrapper::logEvent(QStringLiteral("medium.skipped"), {}, F::medium, AnalyticsWrapper::Flags::none);
    AnalyticsWrapper::logEvent(QStringLiteral("medium.critical"), {}, F::medium, AnalyticsWrapper::Flags::critical);
    AnalyticsWrapper::logEvent(QStringLiteral("high.skipped"), {}, F::high, AnalyticsWrapper::Flags::none);
    draw = 0.05;
    AnalyticsWrapper::logEvent(QStringLiteral("medium.kept"), {}, F::medium, AnalyticsWrapper::Flags::none);
    AnalyticsWrapper::logEvent(QStringLiteral("low.skipped"), {}, F::low, AnalyticsWrapper::Flags::none);
    QStringList names;
    for (const QJsonObject& event : events()) names.append(event.value("name").toString());
    EXPECT_EQ(names, (QStringList{QStringLiteral("medium.critical"), QStringLiteral("medium.kept")}));
}

TEST_F(AnalyticsTest, TheLogIsRotatedAndOnlyThreeOldFilesAreKept)
{
    const QString dir = QFileInfo(AnalyticsWrapper::logFilePath()).absolutePath();
    const QString big(int(AnalyticsWrapper::maximumLogSize * 6 / 10), u'x');
    for (int i = 0; i < 6; ++i)
        AnalyticsWrapper::logEvent(QStringLiteral("big.%1").arg(i), {{QStringLiteral("payload"), big}});
    auto nameIn = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return QJsonDocument::fromJson(file.readAll().trimmed()).object().value("name").toString();
    };
    EXPECT_EQ(nameIn(AnalyticsWrapper::logFilePath()), QStringLiteral("big.5"));
    EXPECT_EQ(nameIn(dir + QStringLiteral("/events.1.jsonl")), QStringLiteral("big.4"));
    EXPECT_EQ(nameIn(dir + QStringLiteral("/events.3.jsonl")), QStringLiteral("big.2"));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/events.4.jsonl")));
    for (int n = 1; n <= 3; ++n) QFile::remove(dir + QStringLiteral("/events.%1.jsonl").arg(n));
}

TEST(AnalyticsWrapper, RoundNumberToLogScale)
{
    const std::pair<double, double> cases[] = {{0, 0}, {1, 1}, {1.4, 1}, {1.6, 2}, {3.4, 2}, {3.6, 5}, {7.4, 5},
                                               {7.6, 10}, {42, 50}, {149, 100}, {1234, 1000}, {-42, -50}, {0.03, 0.02}};
    for (const auto& [input, expected] : cases) EXPECT_DOUBLE_EQ(AnalyticsWrapper::roundNumberToLogScale(input), expected) << input;
}

}  // namespace
