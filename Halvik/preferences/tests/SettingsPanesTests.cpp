#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/HVStartupManager.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/InfoLogger.h"
#include "HalvikUI/PredicateEditorViewController.h"
#include "HalvikUI/PreferencesSupport.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"
#include "foundation/Profile.h"
#include "foundation/Scheduler.h"
#include "kits/ShortcutRecorderView.h"
#include "preferences/PreferencesPanes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class SettingsPanesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
    }
    void TearDown() override
    {
        HVHelper::resetForTesting();
        Environment::setCurrentForTesting(std::nullopt);
        HelperPreferences::sharedInstance().removeObject(PreferenceKeys::exclusionsPredicate);
        HelperPreferences::sharedInstance().removeObject(PreferenceKeys::startTaskShortcut);
        Scheduler::reset();
    }

    std::shared_ptr<VirtualScheduler> scheduler;
};

// MARK: - General

TEST_F(SettingsPanesTest, GeneralAnnouncesItsFourKeysInOrderOnEveryAppearance)
{
    GeneralPreferencesViewController pane;
    pane.loadViewIfNeeded();
    QStringList announced;
    pane.bindings().onAnnounce = [&](const QString& key) { announced << key; };
    const QStringList once{QStringLiteral("mainAppPreferences"), QStringLiteral("timeRecapNotifier"),
                           QStringLiteral("helperPreferences"), QStringLiteral("shouldStartHelperAtLogin")};
    pane.viewWillAppear();
    EXPECT_EQ(announced, once);
    pane.viewWillAppear();
    EXPECT_EQ(announced, once + once);
}

TEST_F(SettingsPanesTest, GeneralLoginBoxFollowsTheAutostartEntryAndSaysWhyWhenItCannotBeWritten)
{
    GeneralPreferencesViewController pane;
    pane.loadViewIfNeeded();
    QCheckBox* box = pane.startAtLoginCheckbox;
    ASSERT_TRUE(box);
    pane.viewWillAppear();
    EXPECT_FALSE(box->isChecked());

    box->click();
    EXPECT_TRUE(QFileInfo::exists(HVStartupManager::autostartEntryPath()));
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(pane.startAtLoginErrorLabel->isHidden());
    box->click();
    EXPECT_FALSE(QFileInfo::exists(HVStartupManager::autostartEntryPath()));
    EXPECT_FALSE(box->isChecked());

    // Removed behind the pane's back: the next showing reads the entry again.
    ASSERT_TRUE(HVStartupManager::setShouldStartHelperAtLogin(true));
    pane.viewWillAppear();
    EXPECT_TRUE(box->isChecked());
    ASSERT_TRUE(HVStartupManager::setShouldStartHelperAtLogin(false));
    pane.viewWillAppear();
    EXPECT_FALSE(box->isChecked());

    // A file where the autostart folder should be: the entry cannot be written.
    const QString folder = QFileInfo(HVStartupManager::autostartEntryPath()).absolutePath();
    QDir(folder).removeRecursively();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(pane.startAtLoginErrorLabel->isHidden());
    EXPECT_TRUE(pane.startAtLoginErrorLabel->text().contains(folder)) << pane.startAtLoginErrorLabel->text().toStdString();
    QFile::remove(folder);
}

TEST_F(SettingsPanesTest, GeneralWorkingHoursAndStatusItemReadAndWriteTheStores)
{
    MainAppPreferences::sharedInstance().setWorkingHoursStart(8);
    HelperPreferences::sharedInstance().setStatusItemVisible(false);
    GeneralPreferencesViewController pane;
    pane.loadViewIfNeeded();
    pane.viewWillAppear();
    QComboBox* start = pane.workingHoursStartPopUpButton;
    ASSERT_TRUE(start);
    EXPECT_EQ(start->count(), 25);
    EXPECT_EQ(start->currentData().toLongLong(), 8);
    EXPECT_NE(start->itemText(8), QStringLiteral("8"));  // formatted as an hour
    EXPECT_FALSE(pane.statusItemVisibleCheckbox->isChecked());

    start->setCurrentIndex(10);
    emit start->activated(10);
    EXPECT_EQ(MainAppPreferences::sharedInstance().workingHoursStart(), 10);
    pane.statusItemVisibleCheckbox->click();
    EXPECT_TRUE(HelperPreferences::sharedInstance().statusItemVisible());
}

// MARK: - Tracking

TEST_F(SettingsPanesTest, TheCustomValidatorTakesOptionShortcutsAndIgnoresMenus)
{
    const KeyboardShortcut ctrlQ{QStringLiteral("q"), KeyboardShortcut::controlModifier, std::nullopt};
    const auto menu = [&] { return std::vector<KeyboardShortcut>{ctrlQ}; };
    struct Case {
        const char* name;
        KeyboardShortcut shortcut;
        bool custom;
        bool plain;
    };
    const Case cases[] = {
        {"Option only", {QStringLiteral("t"), KeyboardShortcut::optionModifier, std::nullopt}, true, false},
        {"a menu's key equivalent", ctrlQ, true, false},
        {"a bare letter", {QStringLiteral("t"), 0, std::nullopt}, false, false},
        {"Shift only", {QStringLiteral("t"), KeyboardShortcut::shiftModifier, std::nullopt}, false, false},
        {"Control and Option", {QStringLiteral("t"), KeyboardShortcut::controlModifier | KeyboardShortcut::optionModifier, std::nullopt}, true, true},
    };
    CustomShortcutValidator custom;
    custom.setMenuShortcutsProvider(menu);
    ShortcutValidator plain;
    plain.setMenuShortcutsProvider(menu);
    EXPECT_TRUE(custom.allowAnyShortcutWithOptionModifier());
    for (const Case& c : cases) {
        QString why = QStringLiteral("unchanged");
        EXPECT_EQ(custom.validateShortcut(c.shortcut, &why), c.custom) << c.name;
        EXPECT_EQ(plain.validateShortcut(c.shortcut), c.plain) << c.name;
        QString menuWhy = QStringLiteral("unchanged");
        EXPECT_FALSE(custom.isShortcutAlreadyTakenInMenu(c.shortcut, &menuWhy)) << c.name;
        EXPECT_TRUE(menuWhy.isEmpty()) << c.name;
    }
}

TEST_F(SettingsPanesTest, TrackingRecordsTheShortcutIntoTheHelpersDomainAndShowsOneWrittenElsewhere)
{
    MenuItemPreferencesViewController pane;
    pane.loadViewIfNeeded();
    pane.viewWillAppear();
    ShortcutRecorderView* recorder = pane.shortcutView;
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->height(), MenuItemPreferencesViewController::shortcutViewHeight);
    EXPECT_EQ(recorder->style(), 0);
    EXPECT_TRUE(dynamic_cast<CustomShortcutValidator*>(recorder->validator().get()));
    EXPECT_FALSE(recorder->shortcutValue());

    recorder->beginRecording();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_T, Qt::AltModifier);
    QApplication::sendEvent(recorder, &press);
    // What another reader of the helper's domain file finds.
    HelperPreferences reader;
    const auto stored = reader.startTaskShortcut();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->keyEquivalent, QStringLiteral("t"));
    EXPECT_EQ(stored->modifierFlags, KeyboardShortcut::optionModifier);

    // Another process writes a new one; the shared store notices on reload.
    const KeyboardShortcut other{QStringLiteral("k"), KeyboardShortcut::commandModifier, std::nullopt};
    reader.setStartTaskShortcut(other);
    HelperPreferences::sharedInstance().reloadFromDisk();
    scheduler->runUntilIdle();
    ASSERT_TRUE(recorder->shortcutValue());
    EXPECT_EQ(recorder->shortcutValue()->keyEquivalent, QStringLiteral("k"));
    EXPECT_EQ(recorder->shownText(), QStringLiteral("Super+K"));
}

TEST_F(SettingsPanesTest, TrackingSaysAccessibilityIsEnabledOnceTheHookSaysSo)
{
    MenuItemPreferencesViewController pane;
    pane.loadViewIfNeeded();
    pane.viewWillAppear();
    const QString initial = pane.accessibilityPreferencesButton->text();
    EXPECT_NE(initial, QStringLiteral("Accessibility is enabled"));
    HVHelper::setAccessibilityAvailabilityHook([] { return true; });
    pane.viewWillAppear();
    EXPECT_EQ(pane.accessibilityPreferencesButton->text(), QStringLiteral("Accessibility is enabled"));
    EXPECT_EQ(MenuItemPreferencesViewController::accessibilityHelpURL().path(), QStringLiteral("/help/accessibility"));
    EXPECT_EQ(MenuItemPreferencesViewController::accessibilityHelpURL().query(),
              QStringLiteral("utm_source=app&utm_campaign=accessibilityHelp&utm_medium=link"));
}

// MARK: - Advanced

TEST_F(SettingsPanesTest, AdvancedUpdateChannelFlagFollowsAutomaticUpdatesAtOnce)
{
    MainAppPreferences::sharedInstance().setAutomaticUpdatesEnabled(false);
    Environment::setCurrentForTesting(Environment{false});
    AdvancedPreferencesViewController pane;
    pane.loadViewIfNeeded();
    pane.viewWillAppear();
    EXPECT_TRUE(pane.automaticUpdatesRow->isHidden());
    EXPECT_FALSE(AdvancedPreferencesViewController::mayConfigureUpdateChannel());
    EXPECT_FALSE(pane.updateChannelPopUp->isEnabled());

    pane.automaticUpdatesCheckbox->click();
    EXPECT_TRUE(MainAppPreferences::sharedInstance().automaticUpdatesEnabled());
    EXPECT_TRUE(AdvancedPreferencesViewController::mayConfigureUpdateChannel());
    EXPECT_TRUE(pane.updateChannelPopUp->isEnabled());

    // This build's own environment handles updates outside the application.
    Environment::setCurrentForTesting(std::nullopt);
    EXPECT_TRUE(Environment::current().updatesHandledExternally);
    EXPECT_FALSE(AdvancedPreferencesViewController::mayConfigureUpdateChannel());
}

TEST_F(SettingsPanesTest, AdvancedPreviewsHoldFourteenColoursAndAreRecomputedOnEachAppearance)
{
    MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    AdvancedPreferencesViewController pane;
    pane.loadViewIfNeeded();
    for (const auto top : {ProjectColorScheme::vivid, ProjectColorScheme::pastel, ProjectColorScheme::deep}) {
        for (const auto child : {ChildProjectColorScheme::similarShades, ChildProjectColorScheme::sameAsParent,
                                 ChildProjectColorScheme::independent}) {
            MainAppPreferencesColorSchemes::setTopLevelProjectColorScheme(preferences, top);
            MainAppPreferencesColorSchemes::setChildProjectColorScheme(preferences, child);
            pane.viewWillAppear();
            const auto& topColors = pane.topLevelProjectExampleColorPicker->colors();
            const auto& childColors = pane.childProjectExampleColorPicker->colors();
            ASSERT_EQ(topColors.size(), 14u);
            EXPECT_EQ(topColors.front(), *ProjectColors::forColorable(0, top));
            EXPECT_EQ(topColors.back(), *ProjectColors::forColorable(247, top));
            EXPECT_FALSE(childColors.empty());
            EXPECT_LE(childColors.size(), topColors.size());
            EXPECT_EQ(childColors.front(), topColors.front());
            if (child == ChildProjectColorScheme::similarShades && childColors.size() > 1)
                EXPECT_LT(childColors[1].valueF(), childColors[0].valueF());
            if (child == ChildProjectColorScheme::sameAsParent) EXPECT_EQ(childColors.back(), topColors.front());
            if (child == ChildProjectColorScheme::independent) EXPECT_EQ(childColors, topColors);
            EXPECT_FALSE(pane.topLevelProjectExampleColorPicker->interactionEnabled());
            EXPECT_FALSE(pane.childProjectExampleColorPicker->interactionEnabled());
        }
    }
    EXPECT_FALSE(ProjectColors::forColorable(256, ProjectColorScheme::vivid));
    EXPECT_TRUE(ProjectColors::makeRangeOfSimilarColors(Qt::red, 0).empty());

    // The explainer links the privacy page of the maker's site.
    const auto links = pane.privacyInfoLabel->attributedStringValue().links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.front().path(), QStringLiteral("/privacy_app"));
    EXPECT_EQ(links.front().scheme(), QStringLiteral("https"));
    EXPECT_TRUE(pane.privacyInfoLabel->stringValue().contains(QStringLiteral("sent nowhere")));
}

// MARK: - Exclusions

QString analyticsLog()
{
    QFile file(AnalyticsWrapper::logFilePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

TEST_F(SettingsPanesTest, ExclusionsAreStoredWhereTheTrackerReadsThemAfterTheirEvent)
{
    const auto predicate = Predicate::parse(QStringLiteral(R"(windowTitle CONTAINS[c] "secret-bank" OR url MATCHES "x.*")"));
    ASSERT_TRUE(predicate);
    const auto& holder = ExclusionsPredicateHolder::shared();

    bool eventBeforeStore = false;
    auto token = HelperPreferences::sharedInstance().defaultsChangedSignal(PreferenceKeys::exclusionsPredicate, [&] {
        eventBeforeStore = analyticsLog().count(ExclusionsPredicateHolder::setPredicateEvent) == 1;
    });
    holder->setPredicate(predicate);
    EXPECT_TRUE(eventBeforeStore);
    InfoLogger logger;
    EXPECT_EQ(logger.exclusionsPredicate(), predicate);
    EXPECT_EQ(holder->predicate(), predicate);
    const QString log = analyticsLog();
    EXPECT_FALSE(log.contains(QStringLiteral("secret-bank")));
    EXPECT_FALSE(log.contains(QStringLiteral("x.*")));
    const QVariantMap attributes = LaunchStatistics::customAttributesForLoggingExclusionsPredicate(predicate);
    EXPECT_EQ(attributes.value(QStringLiteral("ruleCount")).toDouble(), 2);
    EXPECT_EQ(attributes.value(QStringLiteral("fields")).toString(), QStringLiteral("url,windowTitle"));
    EXPECT_TRUE(attributes.value(QStringLiteral("usesMatches")).toBool());

    // Absent removes the key, and is logged first too.
    eventBeforeStore = false;
    holder->setPredicate(std::nullopt);
    EXPECT_TRUE(analyticsLog().count(ExclusionsPredicateHolder::setPredicateEvent) == 2);
    EXPECT_FALSE(HelperPreferences::sharedInstance().getObject(PreferenceKeys::exclusionsPredicate));
    EXPECT_FALSE(logger.exclusionsPredicate());
    EXPECT_EQ(LaunchStatistics::customAttributesForLoggingExclusionsPredicate(std::nullopt),
              (QVariantMap{{QStringLiteral("absent"), true}}));
}

TEST_F(SettingsPanesTest, ExclusionsPaneWarnsAboutAnUnreadableTextAndKeepsIt)
{
    ExclusionsPreferencesViewController pane(nullptr);
    pane.loadViewIfNeeded();
    EXPECT_TRUE(pane.isFirstAppearance());
    pane.viewWillAppear();
    EXPECT_FALSE(pane.isFirstAppearance());
    EXPECT_TRUE(pane.unreadableWarningLabel->isHidden());

    const QString garbage = QStringLiteral("windowTitle CONTAINS (((");
    HelperPreferences::sharedInstance().setString(garbage, PreferenceKeys::exclusionsPredicate);
    pane.viewWillAppear();
    EXPECT_FALSE(pane.unreadableWarningLabel->isHidden());
    EXPECT_FALSE(ExclusionsPredicateHolder::shared()->predicate());
    EXPECT_EQ(HelperPreferences::sharedInstance().getString(PreferenceKeys::exclusionsPredicate), garbage);

    // Saving again clears the warning.
    ExclusionsPredicateHolder::shared()->setPredicate(Predicate::parse(QStringLiteral(R"(url CONTAINS "a")")));
    scheduler->runUntilIdle();
    EXPECT_TRUE(pane.unreadableWarningLabel->isHidden());

    // The explainer links its "documentation" to the help page.
    const auto links = pane.infoLabel->attributedStringValue().links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.front(), ExclusionsPreferencesViewController::helpURL());
    EXPECT_EQ(links.front().path(), QStringLiteral("/help/exclusions"));
    EXPECT_EQ(links.front().query(), QStringLiteral("utm_source=app&utm_campaign=exclusionsHelp&utm_medium=link"));
    EXPECT_EQ(pane.predicateEditorController()->predicateHolder(), ExclusionsPredicateHolder::shared());
}

}  // namespace
