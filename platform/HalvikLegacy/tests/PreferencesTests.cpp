#include "HalvikLegacy/HalvikLegacy.h"

#include "foundation/Profile.h"
#include "rx/Observable.h"

#include <QCoreApplication>
#include <cmath>
#include <limits>

#include <QFile>
#include <QProcess>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        MainAppPreferences::resetSharedInstanceForTesting();
        HelperPreferences::resetSharedInstanceForTesting();
        for (const QString& domain : {PreferenceKeys::mainAppDomain, PreferenceKeys::helperDomain}) {
            QFile::remove(UserDefaults::pathForDomain(domain));
            QFile::remove(UserDefaults::pathForDomain(domain + PreferenceKeys::fallbackDomainSuffix));
        }
    }

    static void runWriter(const QString& domain, const QStringList& arguments)
    {
        QProcess writer;
        writer.start(QStringLiteral(HALVIK_DEFAULTS_WRITER), QStringList{domain} + arguments);
        ASSERT_TRUE(writer.waitForFinished(30000));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    }
};

TEST_F(PreferencesTest, AbsentKeysReadFromTheFallbackCopy)
{
    MainAppPreferences& prefs = MainAppPreferences::sharedInstance();
    EXPECT_EQ(prefs.fallbackDomainName(), QStringLiteral("info.kestrova.Halvik2.fallback"));
    prefs.setOnboardingHasCompleted(true);
    prefs.setRunCount(7);
    prefs.setString(QStringLiteral("kept"), QStringLiteral("onlyInFallback"));
    ASSERT_TRUE(PreferencesHolder::copyPreferencesToFallbackDomain(MainAppPreferences::defaultsDomainName()));

    // The domain file is damaged: its values are gone, the copy answers.
    {
        QFile file(UserDefaults::pathForDomain(MainAppPreferences::defaultsDomainName()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("garbage");
    }
    prefs.reloadFromDisk();
    EXPECT_TRUE(prefs.onboardingHasCompleted());
    EXPECT_EQ(prefs.runCount(), 7);
    EXPECT_EQ(prefs.getString(QStringLiteral("onlyInFallback")), QStringLiteral("kept"));

    // A value in the domain wins over the copy, also when it has another type.
    prefs.setRunCount(8);
    EXPECT_EQ(prefs.runCount(), 8);
    prefs.setString(QStringLiteral("text"), QStringLiteral("onlyInFallback"));
    EXPECT_FALSE(prefs.getInt(QStringLiteral("onlyInFallback")).has_value());
    EXPECT_FALSE(prefs.getString(QStringLiteral("neverSet")).has_value());
    // Writes never reach the copy.
    const auto copy = prefs.defaultsObject()->persistentDomainForName(prefs.fallbackDomainName());
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->value(PreferenceKeys::runCount), QVariant(qint64(7)));
}

TEST_F(PreferencesTest, NoFallbackCopyWithoutADomainFile)
{
    EXPECT_FALSE(PreferencesHolder::copyPreferencesToFallbackDomain(HelperPreferences::defaultsDomainName()));
    EXPECT_FALSE(QFile::exists(UserDefaults::pathForDomain(HelperPreferences::defaultsDomainName() + PreferenceKeys::fallbackDomainSuffix)));
}

TEST_F(PreferencesTest, ChangeSignalFiresForAnotherProcessesWrite)
{
    HelperPreferences& prefs = HelperPreferences::sharedInstance();
    int changes = 0;
    auto token = prefs.defaultsChangedSignal(PreferenceKeys::statusItemVisible, [&] { ++changes; });
    EXPECT_TRUE(prefs.statusItemVisible());  // default

    runWriter(HelperPreferences::defaultsDomainName(),
              {QStringLiteral("set"), PreferenceKeys::statusItemVisible, QStringLiteral("bool"), QStringLiteral("false")});
    runWriter(HelperPreferences::defaultsDomainName(),
              {QStringLiteral("set"), QStringLiteral("unrelated"), QStringLiteral("int"), QStringLiteral("1")});
    prefs.reloadFromDisk();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(prefs.statusItemVisible());

    // The main application's own store instance of the same domain.
    UserDefaults other(HelperPreferences::defaultsDomainName());
    other.setBool(true, PreferenceKeys::statusItemVisible);
    EXPECT_EQ(changes, 2);
    token.reset();
    other.setBool(false, PreferenceKeys::statusItemVisible);
    EXPECT_EQ(changes, 2);
}

TEST_F(PreferencesTest, TypedMembersAnswerTheirDefaultsForAbsentOrInvalidValues)
{
    MainAppPreferences& main = MainAppPreferences::sharedInstance();
    HelperPreferences& helper = HelperPreferences::sharedInstance();
    EXPECT_FALSE(main.onboardingHasCompleted());
    EXPECT_EQ(main.runCount(), 0);
    EXPECT_TRUE(main.appCenterEnabled());
    EXPECT_FALSE(main.firstLaunchAt().has_value());
    EXPECT_EQ(helper.callNotificationMode(), CallNotificationMode::askWithNotification);
    EXPECT_FALSE(helper.advancedAccessibilityTrackingEnabled());

    main.setInt(30, PreferenceKeys::hourShift);
    EXPECT_EQ(main.hourShift(), 0);
    main.setHourShift(4);
    EXPECT_EQ(main.hourShift(), 4);
    helper.setInt(9, PreferenceKeys::callNotificationMode);
    EXPECT_EQ(helper.callNotificationMode(), CallNotificationMode::askWithNotification);
    helper.setCallNotificationMode(CallNotificationMode::doNothing);
    EXPECT_EQ(helper.callNotificationMode(), CallNotificationMode::doNothing);
    main.setString(QStringLiteral("yes"), PreferenceKeys::onboardingHasCompleted);  // another type
    EXPECT_FALSE(main.onboardingHasCompleted());

    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000250, QTimeZone::utc());
    main.setFirstLaunchAt(when);
    MainAppPreferences::resetSharedInstanceForTesting();  // a new process would read the file
    EXPECT_EQ(MainAppPreferences::sharedInstance().firstLaunchAt(), when);
    MainAppPreferences::sharedInstance().setFirstLaunchAt(std::nullopt);
    EXPECT_FALSE(MainAppPreferences::sharedInstance().firstLaunchAt().has_value());
}

TEST_F(PreferencesTest, ShortcutCodecRoundTripsAndRefusesInvalidForms)
{
    const KeyboardShortcut withCode{QStringLiteral("t"), KeyboardShortcut::commandModifier | KeyboardShortcut::optionModifier, 17};
    const KeyboardShortcut withoutCode{QStringLiteral("ä"), KeyboardShortcut::controlModifier, std::nullopt};
    for (const KeyboardShortcut& shortcut : {withCode, withoutCode})
        EXPECT_EQ(ShortcutCodec::decode(ShortcutCodec::encode(shortcut)), shortcut);
    EXPECT_EQ(withCode.withShift().modifierFlags, withCode.modifierFlags | KeyboardShortcut::shiftModifier);

    auto stored = [](const QVariant& key, const QVariant& flags, const QVariant& code = QVariant()) {
        QVariantMap map{{QStringLiteral("keyEquivalent"), key}, {QStringLiteral("modifierFlags"), flags}};
        if (code.isValid()) map.insert(QStringLiteral("keyCode"), code);
        return QVariant(map);
    };
    const QVariant invalid[] = {
        QVariant(),
        QVariant(QStringLiteral("cmd-t")),
        stored(QStringLiteral(""), 0),
        stored(QString(20, u'x'), 0),
        stored(1, 0),
        stored(QStringLiteral("t"), true),
        stored(QStringLiteral("t"), 1.0),
        stored(QStringLiteral("t"), 0x5),  // below the modifier bits
        stored(QStringLiteral("t"), -1),
        stored(QStringLiteral("t"), 0, -3),
        stored(QStringLiteral("t"), 0, QStringLiteral("17")),
    };
    for (const QVariant& value : invalid) EXPECT_FALSE(ShortcutCodec::decode(value).has_value()) << value.toString().toStdString();

    // The store goes through the codec, both ways.
    HelperPreferences& prefs = HelperPreferences::sharedInstance();
    EXPECT_FALSE(prefs.startTaskShortcut().has_value());
    prefs.setStartTaskShortcut(withCode);
    EXPECT_EQ(prefs.defaultsObject()->objectForKey(HelperPreferences::startTaskShortcutKey()), ShortcutCodec::encode(withCode));
    EXPECT_EQ(prefs.startTaskShortcut(), withCode);
    prefs.set(stored(QStringLiteral(""), 0), HelperPreferences::startTaskShortcutKey());
    EXPECT_FALSE(prefs.startTaskShortcut().has_value());
    prefs.setStartTaskShortcut(std::nullopt);
    EXPECT_FALSE(prefs.defaultsObject()->containsKey(HelperPreferences::startTaskShortcutKey()));
}

}  // namespace

TEST_F(PreferencesTest, MainWindowMembersReadBadValuesAsTheirDefaults)
{
    MainAppPreferences& prefs = MainAppPreferences::sharedInstance();
    struct Case { const QString& key; QVariant stored; double expected; };
    const Case cases[] = {
        {PreferenceKeys::activityDurationThreshold, QVariant(), 0},
        {PreferenceKeys::activityDurationThreshold, QVariant(90.5), 90.5},
        {PreferenceKeys::activityDurationThreshold, QVariant(qint64(30)), 30},
        {PreferenceKeys::activityDurationThreshold, QVariant(-5.0), 0},
        {PreferenceKeys::activityDurationThreshold, QVariant(std::numeric_limits<double>::infinity()), 0},
        {PreferenceKeys::activityDurationThreshold, QVariant(std::nan("")), 0},
        {PreferenceKeys::activityDurationThreshold, QVariant(QStringLiteral("60")), 0},
        {PreferenceKeys::timelineOrientation, QVariant(), 0},
        {PreferenceKeys::timelineOrientation, QVariant(qint64(1)), 1},
        {PreferenceKeys::timelineOrientation, QVariant(qint64(2)), 0},
        {PreferenceKeys::timelineOrientation, QVariant(qint64(-1)), 0},
        {PreferenceKeys::hourShift, QVariant(qint64(4)), 4},
        {PreferenceKeys::hourShift, QVariant(qint64(24)), 0},
    };
    for (const Case& c : cases) {
        if (c.stored.isValid())
            prefs.set(c.stored, c.key);
        else
            prefs.removeObject(c.key);
        const double value = c.key == PreferenceKeys::activityDurationThreshold ? prefs.activityDurationThreshold()
                             : c.key == PreferenceKeys::timelineOrientation    ? double(prefs.timelineOrientation())
                                                                                : double(prefs.hourShift());
        EXPECT_EQ(value, c.expected) << c.key.toStdString() << " " << c.stored.toString().toStdString();
    }
}

TEST_F(PreferencesTest, OverviewSettingsReadTheirDefaultsAndTheScoreFlagIsObservable)
{
    MainAppPreferences& prefs = MainAppPreferences::sharedInstance();
    EXPECT_EQ(prefs.overviewLayoutChartMode(), std::nullopt);
    EXPECT_FALSE(prefs.overviewLayoutMayShowTimeline());
    EXPECT_TRUE(prefs.overviewLayoutCollapseProjectsInTimeGroupedActivityList());
    EXPECT_FALSE(prefs.hideProductivityScoreComment());
    EXPECT_FALSE(prefs.chartSharingRemoveSharingAttributionMessage());
    EXPECT_TRUE(prefs.includeTaskActivitiesInProductivityScore()) << "unset counts time entries";
    prefs.set(QVariant(QStringLiteral("two")), PreferenceKeys::overviewLayoutChartMode);
    EXPECT_EQ(prefs.overviewLayoutChartMode(), std::nullopt) << "a text is no chart mode";
    prefs.setInt(2, PreferenceKeys::overviewLayoutChartMode);
    EXPECT_EQ(prefs.overviewLayoutChartMode(), 2);

    std::vector<bool> included;
    rx::Disposable d =
        prefs.includeTaskActivitiesInProductivityScoreObservable().subscribe([&](bool v) { included.push_back(v); });
    prefs.setIncludeTaskActivitiesInProductivityScore(false);
    prefs.removeObject(PreferenceKeys::includeTaskActivitiesInProductivityScore);
    QCoreApplication::processEvents();
    EXPECT_EQ(included, (std::vector<bool>{true, false, true}));
    d.dispose();
}

TEST_F(PreferencesTest, HourShiftAndDurationThresholdAreObservable)
{
    MainAppPreferences& prefs = MainAppPreferences::sharedInstance();
    prefs.setHourShift(2);
    std::vector<qint64> shifts;
    std::vector<double> thresholds;
    rx::Disposable a = prefs.hourShiftObservable().subscribe([&](qint64 v) { shifts.push_back(v); });
    rx::Disposable b = prefs.activityDurationThresholdObservable().subscribe([&](double v) { thresholds.push_back(v); });
    prefs.setHourShift(5);
    prefs.setActivityDurationThreshold(120);
    prefs.setActivityDurationThreshold(-1);
    QCoreApplication::processEvents();
    EXPECT_EQ(shifts, (std::vector<qint64>{2, 5}));
    EXPECT_EQ(thresholds, (std::vector<double>{0, 120, 0}));
    a.dispose();
    b.dispose();
}
