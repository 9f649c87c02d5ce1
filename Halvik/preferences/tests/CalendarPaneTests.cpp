#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/AppleCalendarEventSource.h"
#include "appkit/Button.h"
#include "appkit/Layout.h"
#include "foundation/Scheduler.h"
#include "preferences/CalendarPreferencesViewController.h"
#include "simulator/Desktop.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <gtest/gtest.h>

namespace {

using Mode = MainAppPreferences::CalendarSelectionMode;

class CalendarPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scheduler = std::make_shared<VirtualScheduler>();
        Scheduler::install(scheduler);
        AppleCalendarEventSource::resetForTesting();
        clearPreferences();
        QDir(source().calendarsFolder()).removeRecursively();
    }
    void TearDown() override
    {
        scheduler->advance(1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppleCalendarEventSource::resetForTesting();
        clearPreferences();
        QDir(source().calendarsFolder()).removeRecursively();
        Scheduler::reset();
    }

    static void clearPreferences()
    {
        MainAppPreferences& p = MainAppPreferences::sharedInstance();
        for (const QString& key :
             {PreferenceKeys::calendarIntegrationEnabled, PreferenceKeys::calendarIntegrationExcludeCanceledEvents,
              PreferenceKeys::calendarSelectionMode, PreferenceKeys::hiddenCalendarIdentifiers,
              PreferenceKeys::includedCalendarIdentifiers, PreferenceKeys::calendarAccessGranted})
            p.removeObject(key);
    }
    static AppleCalendarEventSource& source() { return AppleCalendarEventSource::sharedInstance(); }

    // One file per calendar: "file:<name>.ics", titled `title`.
    static void addCalendar(const QString& name, const QString& title, const QString& color = QString())
    {
        QDir().mkpath(source().calendarsFolder());
        QFile file(QDir(source().calendarsFolder()).filePath(name + QStringLiteral(".ics")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nX-WR-CALNAME:%1\r\n").arg(title);
        if (!color.isEmpty()) text += QStringLiteral("COLOR:%1\r\n").arg(color);
        text += QStringLiteral("END:VCALENDAR\r\n");
        file.write(text.toUtf8());
    }

    // The pane's view in a shown window, so that events rebuild it.
    void show(CalendarPreferencesViewController& pane)
    {
        host = std::make_unique<QWidget>();
        pane.view()->setParent(host.get());
        host->resize(700, 600);
        host->show();
        pane.updateAppearanceForTesting();
        scheduler->advance(0);
    }
    void hide(CalendarPreferencesViewController& pane)
    {
        host->hide();
        pane.updateAppearanceForTesting();
    }
    void detach(CalendarPreferencesViewController& pane)
    {
        if (host && pane.viewIfLoaded()) pane.viewIfLoaded()->setParent(nullptr);
        host.reset();
    }

    static std::vector<bool> states(const CalendarPreferencesViewController& pane)
    {
        std::vector<bool> on;
        for (const auto& [box, identifier] : pane.allCheckboxes()) on.push_back(box && box->isChecked());
        return on;
    }

    // The label of a text element (inside the row that places it).
    static QLabel* labelOf(QWidget* view)
    {
        if (auto* label = qobject_cast<QLabel*>(view)) return label;
        return view ? view->findChild<QLabel*>() : nullptr;
    }

    std::shared_ptr<VirtualScheduler> scheduler;
    std::unique_ptr<QWidget> host;
};

TEST_F(CalendarPaneTest, AccessStatusChoosesTheContent)
{
    addCalendar(QStringLiteral("work"), QStringLiteral("Work"));
    const struct {
        int status;
        bool granted;
    } rows[] = {{CalendarAuthorizationStatus::notDetermined, false}, {CalendarAuthorizationStatus::restricted, false},
                {CalendarAuthorizationStatus::denied, false},        {CalendarAuthorizationStatus::fullAccess, true},
                {CalendarAuthorizationStatus::writeOnly, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        source().setAuthorizationStatusForTesting(row.status);
        CalendarPreferencesViewController pane;
        pane.loadViewIfNeeded();
        EXPECT_EQ(pane.elements().size(), row.granted ? 7u : 3u);
        EXPECT_EQ(pane.activationButton() != nullptr, !row.granted);
        EXPECT_EQ(pane.calendarList() != nullptr, row.granted);
        EXPECT_EQ(pane.allCheckboxes().size(), row.granted ? 1u : 0u);
        if (!row.granted) {
            QLabel* text = labelOf(pane.elementViews()[0].data());
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->width(), 540);
            EXPECT_TRUE(text->text().contains(QStringLiteral("authorize calendar access")));
            EXPECT_EQ(pane.activationButton()->text(), QStringLiteral("Activate Calendar Integration"));
        }
    }
}

TEST_F(CalendarPaneTest, ActivationAsksOnlyWhenUndeterminedAndElseRevealsTheFolder)
{
    auto desktop = std::make_shared<SimulatedDesktop>();
    ScopedDesktop scopedDesktop(desktop);
    for (const int status : {CalendarAuthorizationStatus::restricted, CalendarAuthorizationStatus::denied,
                             CalendarAuthorizationStatus::writeOnly, CalendarAuthorizationStatus::fullAccess}) {
        SCOPED_TRACE(status);
        source().setAuthorizationStatusForTesting(status);
        CalendarPreferencesViewController pane;
        pane.loadViewIfNeeded();
        const auto before = desktop->log(DesktopLogEntry::Kind::revealInFileManager).size();
        pane.authorizeAccessButtonClicked();
        scheduler->advance(1);
        const auto reveals = desktop->log(DesktopLogEntry::Kind::revealInFileManager);
        EXPECT_EQ(int(reveals.size() - before), status == CalendarAuthorizationStatus::fullAccess ? 0 : 1);
        EXPECT_FALSE(MainAppPreferences::sharedInstance().calendarIntegrationEnabled().has_value());
        EXPECT_FALSE(QFileInfo::exists(source().calendarsFolder()));
    }
}

// A grant turns the feature on and shows the settings, also when the
// feature was on before (then only the access change says so).
TEST_F(CalendarPaneTest, AGrantShowsTheSettingsWithTheFeatureOn)
{
    for (const bool enabledBefore : {false, true}) {
        SCOPED_TRACE(enabledBefore);
        clearPreferences();
        AppleCalendarEventSource::resetForTesting();
        QDir(source().calendarsFolder()).removeRecursively();
        if (enabledBefore) MainAppPreferences::sharedInstance().setCalendarIntegrationEnabled(true);
        CalendarPreferencesViewController pane;
        show(pane);
        ASSERT_NE(pane.activationButton(), nullptr);
        // Return presses the activation button.
        auto* shortcut = pane.activationButton()->findChild<QShortcut*>();
        ASSERT_NE(shortcut, nullptr);
        EXPECT_EQ(shortcut->key(), QKeySequence(Qt::Key_Return));
        QMetaObject::invokeMethod(shortcut, "activated");
        EXPECT_EQ(pane.activationButton()->keyEquivalent(), QStringLiteral("\r"));

        // The answer arrives on a global queue and is written on the main queue.
        scheduler->advance(1);
        EXPECT_EQ(MainAppPreferences::sharedInstance().calendarIntegrationEnabled(), std::optional<bool>(true));
        EXPECT_TRUE(QFileInfo(source().calendarsFolder()).isDir());
        EXPECT_EQ(QFileInfo(source().calendarsFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        ASSERT_EQ(pane.activationButton(), nullptr);
        ASSERT_NE(pane.integrationEnabledCheckbox(), nullptr);
        EXPECT_TRUE(pane.integrationEnabledCheckbox()->isChecked());
        detach(pane);
    }
}

TEST_F(CalendarPaneTest, BoxesShowAndStoreTheListOfTheSelectionMode)
{
    addCalendar(QStringLiteral("a"), QStringLiteral("Alpha"), QStringLiteral("#FF0000"));
    addCalendar(QStringLiteral("b"), QStringLiteral("Beta"));
    addCalendar(QStringLiteral("c"), QStringLiteral("Gamma"));
    source().setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);
    MainAppPreferences& p = MainAppPreferences::sharedInstance();
    p.setCalendarIntegrationEnabled(true);
    const QString a = QStringLiteral("file:a.ics"), b = QStringLiteral("file:b.ics"), c = QStringLiteral("file:c.ics");
    const QString gone = QStringLiteral("file:gone.ics");

    const struct {
        Mode mode;
        QStringList hidden, included;
        std::vector<bool> shown;
        int click;  // the box clicked
        QStringList hiddenAfter, includedAfter;
    } rows[] = {
        // Unlisted calendars leave the list that is stored; the other list stays.
        {Mode::allExceptHidden, {b, gone}, {a}, {true, false, true}, 2, {b, c}, {a}},
        {Mode::allExceptHidden, {}, {}, {true, true, true}, 0, {a}, {}},
        {Mode::onlyIncluded, {c}, {a, gone}, {true, false, false}, 1, {c}, {a, b}},
        {Mode::onlyIncluded, {}, {}, {false, false, false}, 0, {}, {a}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.mode));
        p.setCalendarSelectionMode(row.mode);
        p.setHiddenCalendarIdentifiers(row.hidden);
        p.setIncludedCalendarIdentifiers(row.included);
        CalendarPreferencesViewController pane;
        pane.loadViewIfNeeded();
        ASSERT_EQ(pane.allCheckboxes().size(), 3u);
        EXPECT_EQ(pane.allCheckboxes()[0].second, a);
        EXPECT_EQ(pane.allCheckboxes()[0].first->text(), QStringLiteral("Alpha"));
        EXPECT_FALSE(pane.allCheckboxes()[0].first->icon().isNull());
        EXPECT_EQ(states(pane), row.shown);
        for (const auto& [box, identifier] : pane.allCheckboxes()) EXPECT_TRUE(box->isEnabled());
        pane.allCheckboxes()[size_t(row.click)].first->click();
        EXPECT_EQ(p.hiddenCalendarIdentifiers(), row.hiddenAfter);
        EXPECT_EQ(p.includedCalendarIdentifiers(), row.includedAfter);
        // A calendar click does not rebuild.
        EXPECT_EQ(pane.rebuildCount(), 1);
    }
}

TEST_F(CalendarPaneTest, TheEnablingBoxTurnsTheFeatureOnAndTheRebuildEnablesTheCalendars)
{
    addCalendar(QStringLiteral("a"), QStringLiteral("Alpha"));
    source().setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);
    MainAppPreferences& p = MainAppPreferences::sharedInstance();
    p.setHiddenCalendarIdentifiers({QStringLiteral("file:a.ics")});
    CalendarPreferencesViewController pane;
    show(pane);

    // Unset: off, the calendars disabled but showing their stored state,
    // the canceled-events box disabled through its binding.
    QPointer<QCheckBox> enabling = pane.integrationEnabledCheckbox();
    ASSERT_TRUE(enabling);
    EXPECT_FALSE(enabling->isChecked());
    EXPECT_FALSE(pane.allCheckboxes()[0].first->isEnabled());
    EXPECT_FALSE(pane.allCheckboxes()[0].first->isChecked());
    EXPECT_FALSE(pane.canceledEventsCheckbox()->isEnabled());
    EXPECT_TRUE(pane.canceledEventsCheckbox()->isChecked());

    // The click writes the preference; the rebuild it starts comes later and
    // deletes the box only after its own signal has ended.
    const int rebuilds = pane.rebuildCount();
    enabling->click();
    EXPECT_EQ(p.calendarIntegrationEnabled(), std::optional<bool>(true));
    scheduler->advance(0);
    EXPECT_EQ(pane.rebuildCount(), rebuilds + 1);
    EXPECT_TRUE(enabling);  // still there until the event loop deletes it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(enabling);
    ASSERT_NE(pane.integrationEnabledCheckbox(), nullptr);
    EXPECT_TRUE(pane.integrationEnabledCheckbox()->isChecked());
    EXPECT_TRUE(pane.allCheckboxes()[0].first->isEnabled());
    EXPECT_TRUE(pane.canceledEventsCheckbox()->isEnabled());

    // The canceled-events box writes its key both ways.
    pane.canceledEventsCheckbox()->click();
    EXPECT_FALSE(p.calendarIntegrationExcludeCanceledEvents());
    p.setCalendarIntegrationExcludeCanceledEvents(true);
    scheduler->advance(0);
    EXPECT_TRUE(pane.canceledEventsCheckbox()->isChecked());

    // Any sender that is not a button turns the feature off.
    QObject other;
    pane.integrationEnabledCheckboxClicked(&other);
    EXPECT_EQ(p.calendarIntegrationEnabled(), std::optional<bool>(false));
    detach(pane);
}

TEST_F(CalendarPaneTest, EventsRebuildOnlyAShownPaneAndEveryRebuildMakesNewViewsButTheHelpButton)
{
    addCalendar(QStringLiteral("a"), QStringLiteral("Alpha"));
    source().setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);
    CalendarPreferencesViewController pane;
    show(pane);
    QPushButton* help = pane.helpButton();
    std::vector<QPointer<QWidget>> before(pane.elementViews().begin(), pane.elementViews().end());
    QPointer<QCheckBox> calendarBox = pane.allCheckboxes()[0].first;
    QPointer<QScrollArea> list = pane.calendarList();

    pane.viewWillAppear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pane.helpButton(), help);
    EXPECT_EQ(help->parentWidget(), pane.view());
    for (const auto& old : before) EXPECT_FALSE(old);
    EXPECT_FALSE(calendarBox);
    EXPECT_FALSE(list);

    // A new calendar file is a change of the source.
    int rebuilds = pane.rebuildCount();
    addCalendar(QStringLiteral("b"), QStringLiteral("Beta"));
    source().refreshSourcesIfNecessary();
    scheduler->advance(0);
    EXPECT_EQ(pane.rebuildCount(), rebuilds + 1);
    EXPECT_EQ(pane.allCheckboxes().size(), 2u);

    // Hidden: dropped.
    hide(pane);
    rebuilds = pane.rebuildCount();
    MainAppPreferences::sharedInstance().setCalendarIntegrationEnabled(true);
    addCalendar(QStringLiteral("c"), QStringLiteral("Gamma"));
    source().refreshSourcesIfNecessary();
    scheduler->advance(0);
    EXPECT_EQ(pane.rebuildCount(), rebuilds);
    detach(pane);
}

TEST_F(CalendarPaneTest, TheListGrowsTo400PointsBesideTheHelpButton)
{
    source().setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);
    MainAppPreferences::sharedInstance().setHiddenCalendarIdentifiers({QStringLiteral("file:x.ics")});
    {
        // No calendars: an empty list; the stored lists stay.
        CalendarPreferencesViewController pane;
        pane.loadViewIfNeeded();
        EXPECT_TRUE(pane.allCheckboxes().empty());
        EXPECT_NE(pane.calendarList(), nullptr);
        EXPECT_EQ(MainAppPreferences::sharedInstance().hiddenCalendarIdentifiers(), QStringList{QStringLiteral("file:x.ics")});
    }
    for (const int count : {3, 60}) {
        SCOPED_TRACE(count);
        QDir(source().calendarsFolder()).removeRecursively();
        for (int i = 0; i < count; ++i) addCalendar(QStringLiteral("cal%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Calendar %1").arg(i));
        CalendarPreferencesViewController pane;
        show(pane);
        QWidget* view = pane.view();
        // The window gives the pane the size it asks for.
        view->resize(pane.preferredContentSize());
        layoutSubtreeIfNeeded(view);
        EXPECT_EQ(pane.preferredContentSize().width(), 700);
        QScrollArea* list = pane.calendarList();
        ASSERT_NE(list, nullptr);
        const int content = list->widget()->sizeHint().height();
        if (count == 3) EXPECT_EQ(list->height(), content);
        else EXPECT_EQ(list->height(), 400);
        EXPECT_EQ(list->verticalScrollBar()->value(), 0);

        const QRect help(pane.helpButton()->mapTo(view, QPoint(0, 0)), pane.helpButton()->size());
        const QRect box(pane.integrationEnabledCheckbox()->mapTo(view, QPoint(0, 0)), pane.integrationEnabledCheckbox()->size());
        const QRect listRect(list->mapTo(view, QPoint(0, 0)), list->size());
        EXPECT_EQ(view->width() - (help.right() + 1), 20);
        EXPECT_EQ(view->height() - (help.bottom() + 1), 20);
        EXPECT_EQ(help.left() - (listRect.right() + 1), 8);
        EXPECT_EQ(listRect.left() - box.left(), 20);
        EXPECT_EQ(box.left(), 80);
        detach(pane);
    }
}

TEST_F(CalendarPaneTest, TheInfoLinkRevealsTheFolderAndHelpOpensItsPage)
{
    auto desktop = std::make_shared<SimulatedDesktop>();
    ScopedDesktop scopedDesktop(desktop);
    source().setAuthorizationStatusForTesting(CalendarAuthorizationStatus::fullAccess);
    CalendarPreferencesViewController pane;
    pane.loadViewIfNeeded();
    QLabel* info = labelOf(pane.elementViews().back().data());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->text().contains(CalendarPreferencesViewController::revealFolderLink()));
    EXPECT_FALSE(info->text().contains(QStringLiteral("Calendar app")));
    emit info->linkActivated(CalendarPreferencesViewController::revealFolderLink());
    const auto reveals = desktop->log(DesktopLogEntry::Kind::revealInFileManager);
    ASSERT_EQ(reveals.size(), 1);
    EXPECT_EQ(reveals[0].target, QUrl::fromLocalFile(source().calendarsFolder()).toString());

    pane.helpButton()->click();
    const auto opened = desktop->log(DesktopLogEntry::Kind::openURL);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].target.endsWith(QStringLiteral("/appHelp/calendarIntegration")));
}

}  // namespace
