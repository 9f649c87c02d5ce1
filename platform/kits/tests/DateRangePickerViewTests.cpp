#include "kits/DateRangePickerView.h"

#include "DateRangeTestZone.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/Responder.h"
#include "appkit/Screenshots.h"
#include "foundation/Scheduler.h"
#include "kits/DateErrorLogger.h"
#include "kits/Kits.h"

#include <QCalendarWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using V = DateRangePickerValue;

class ActionCounter : public Responder {
public:
    ActionCounter() { registerAction(Selector("dateRangeChanged:"), [this](QObject*) { ++count; }); }
    int count = 0;
};

class DelegateLog : public DateRangePickerViewDelegate {
public:
    void dateRangePickerViewWillPresentExpandedPicker(DateRangePickerView&) override { ++willPresent; }
    void dateRangePickerViewDidCloseExpandedPicker(DateRangePickerView&) override { ++didClose; }
    int willPresent = 0;
    int didClose = 0;
};

class PickerViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zone.emplace();
        scheduler->setWallTime(double(QDateTime(QDate(2024, 10, 27), QTime(12, 0), QTimeZone("Europe/Berlin")).toSecsSinceEpoch()));
        MainAppPreferences::resetSharedInstanceForTesting();
        picker = std::make_unique<CustomizedDateRangePickerView>();
        picker->setTarget(&counter);
        picker->setAction(Selector("dateRangeChanged:"));
        picker->resize(picker->sizeHint());
        picker->setAttribute(Qt::WA_DontShowOnScreen, true);
        picker->show();
    }
    void TearDown() override
    {
        picker.reset();
        Kits::resetForTesting();
        MainAppPreferences::resetSharedInstanceForTesting();
    }

    std::optional<BerlinAsLocalZone> zone;
    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scope{scheduler};
    ActionCounter counter;
    std::unique_ptr<CustomizedDateRangePickerView> picker;
};

TEST_F(PickerViewTest, EverySetArrowAndPickSendsTheActionOnce)
{
    EXPECT_EQ(picker->dateRange(), V::today(0));
    EXPECT_EQ(picker->label(), QStringLiteral("Today"));

    picker->setDateRange(V::pastDays(7));
    EXPECT_EQ(counter.count, 1);
    picker->setDateRange(V::pastDays(7));  // a repeat is still a set
    EXPECT_EQ(counter.count, 2);
    EXPECT_EQ(picker->label(), QStringLiteral("Past 7 Days"));

    picker->setDateRange(V::today(0));
    counter.count = 0;
    picker->segmentedControl()->performClickOnSegment(0);
    EXPECT_EQ(picker->dateRange(), V::calendarUnit(CalendarUnit::day, -1));
    EXPECT_EQ(picker->label(), QStringLiteral("Yesterday"));
    picker->segmentedControl()->performClickOnSegment(2);
    picker->segmentedControl()->performClickOnSegment(2);
    EXPECT_EQ(picker->dateRange(), V::calendarUnit(CalendarUnit::day, 1));
    EXPECT_EQ(counter.count, 3);

    // A preset from the expanded picker.
    picker->segmentedControl()->performClickOnSegment(1);
    ASSERT_TRUE(picker->expandedPickerPopover() && picker->expandedPickerPopover()->isShown());
    EXPECT_EQ(counter.count, 3);
    auto* controller = picker->expandedPickerController();
    const auto presets = picker->presets();
    ASSERT_EQ(controller->presetButtons().size(), int(presets.size()));
    controller->presetButtons().at(2)->click();
    EXPECT_EQ(counter.count, 4);
    EXPECT_EQ(picker->dateRange(), V::calendarUnit(CalendarUnit::weekOfYear, 0));
    EXPECT_FALSE(picker->expandedPickerPopover()->isShown());

    // Two days in the calendar, the later one first.
    picker->displayExpandedDatePicker();
    controller = picker->expandedPickerController();
    controller->clickDay(QDate(2024, 10, 27));
    EXPECT_EQ(counter.count, 4);
    controller->clickDay(QDate(2024, 10, 21));
    EXPECT_EQ(counter.count, 5);
    EXPECT_EQ(picker->dateRange(), V::customDays(QDate(2024, 10, 21), QDate(2024, 10, 27)));
    EXPECT_FALSE(picker->expandedPickerPopover()->isShown());
}

TEST_F(PickerViewTest, HourShiftCarriesIntoTheRangeAndThePresets)
{
    picker->setHourShift(4);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(picker->dateRange(), V::today(4));
    picker->setHourShift(4);
    EXPECT_EQ(counter.count, 1);
    for (const auto& preset : picker->presets())
        EXPECT_EQ(preset.value.hourShift(), 4) << preset.title.toStdString();
    picker->setSegmentStyle(SegmentStyle::separated);
    EXPECT_EQ(picker->segmentStyle(), SegmentStyle::separated);
}

TEST_F(PickerViewTest, TheCustomizedPopoverAnimatesAsThePreferenceSaysEachTime)
{
    DelegateLog log;
    picker->setDelegate(&log);
    for (const bool enabled : {false, true, false}) {
        MainAppPreferences::sharedInstance().setPopoverAnimationsEnabled(enabled);
        picker->displayExpandedDatePicker();
        ASSERT_TRUE(picker->expandedPickerPopover());
        EXPECT_EQ(picker->expandedPickerPopover()->animates(), enabled);
        picker->expandedPickerPopover()->performClose();
    }
    EXPECT_EQ(log.willPresent, 3);
    EXPECT_EQ(log.didClose, 3);
    // The plain picker keeps the popover's own setting.
    DateRangePickerView plain;
    plain.displayExpandedDatePicker();
    EXPECT_TRUE(plain.expandedPickerPopover()->animates());
}

TEST_F(PickerViewTest, DatesThatCannotBeFormedAreReported)
{
    QStringList messages;
    DateErrorLogger::setLogger([&](const QString& context, const QDateTime&) { messages << context; });
    picker->setDateRange(V::custom(std::nan(""), std::nan("")));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(picker->label(), QStringLiteral("—"));
    picker->setDateRange(V::customDays(QDate(2024, 10, 21), QDate(2024, 10, 22)));
    EXPECT_EQ(messages.size(), 1);
}

TEST(DateRangePickerDateFormatterTest, KeepsTheTemplatesFieldsInTheLocalesOrder)
{
    struct Case { const char* locale; const char* fieldTemplate; const char* pattern; };
    const Case cases[] = {
        {"en_US", "yMMMd", "MMM d, yyyy"},
        {"en_US", "MMMd", "MMM d"},
        {"de_DE", "MMMd", "d. MMM"},
        {"en_US", "EEEMMMd", "ddd, MMM d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateRangePickerDateFormatter::patternFromTemplate(QString::fromLatin1(c.fieldTemplate), QLocale(QString::fromLatin1(c.locale))),
                  QString::fromLatin1(c.pattern)) << c.locale << " " << c.fieldTemplate;
}

}  // namespace

namespace {

TEST(DateRangePickerScreenshotTest, ShowsThePickerAndItsExpandedPicker)
{
    screenshots::resetForTesting();
    registerDateRangePickerScreenshots();
    const auto entries = screenshots::entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.front().name, QStringLiteral("date-range-picker-expanded"));
    screenshots::Context context;
    context.palette = screenshots::lightPalette();
    const QImage image = entries.front().render(context);
    EXPECT_EQ(screenshots::problemWithImage(image), QString());
    EXPECT_GT(image.height(), 200);  // the popover hangs below the control
    if (const QString out = qEnvironmentVariable("HALVIK_PICKER_SCREENSHOT"); !out.isEmpty())
        image.save(out);
    screenshots::resetForTesting();
}

}  // namespace
