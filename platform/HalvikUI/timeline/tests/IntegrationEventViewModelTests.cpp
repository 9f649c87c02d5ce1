#include "HalvikUI/IntegrationEventViewModel.h"

#include "../../tests/ViewModelTestSupport.h"

#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

TimelineEvent event(const char* identifier, double start, double end)
{
    TimelineEvent e;
    e.identifier = QString::fromLatin1(identifier);
    e.title = e.identifier;
    e.startDate = start;
    e.endDate = end;
    return e;
}

QStringList identifiers(const std::vector<TimelineEvent>& events)
{
    QStringList result;
    for (const TimelineEvent& e : events) result << e.identifier;
    return result;
}

class IntegrationEventViewModelTest : public ViewModelTest {
protected:
    rx::BehaviorRelay<DateRangeHolder> range{DateRangeHolder(1000, 2000)};
    rx::BehaviorRelay<bool> active{true};
    std::atomic<int> reads{0};

    // Every event the integrations hold, whatever the range asked.
    IntegrationEventViewModel::EventReader reader()
    {
        return [this](const std::shared_ptr<PotentiallyMutableDatabase>& database, const DateRangeHolder&,
                      const Operation&) {
            EXPECT_EQ(database, db);
            ++reads;
            return std::vector<TimelineEvent>{
                event("late", 1500, 1600),       event("before", 100, 900),   event("endsAtStart", 500, 1000),
                event("startsAtEnd", 2000, 2100), event("early", 1100, 1200), event("earlyShort", 1100, 1150),
                event("spans", 900, 2500),        event("next", 2500, 2600),
            };
        };
    }
};

TEST_F(IntegrationEventViewModelTest, TheEnginesOwnReaderHasNoEvents)
{
    IntegrationEventViewModel model(db, range.asObservable(), active.asObservable(), *queue);
    Recorder<std::vector<TimelineEvent>> recorded(model.integrationEvents());
    settle();
    range.accept(DateRangeHolder(0, 86400));
    settle();
    EXPECT_EQ(recorded.values, (std::vector<std::vector<TimelineEvent>>{{}}));
}

TEST_F(IntegrationEventViewModelTest, PublishesTheRangesEventsInOrderAndClearsThemForANewRange)
{
    IntegrationEventViewModel model(db, range.asObservable(), active.asObservable(), *queue, reader());
    // Read on the queue, not while the inputs arrive.
    EXPECT_TRUE(model.currentIntegrationEvents().empty());
    settle();
    EXPECT_EQ(identifiers(model.currentIntegrationEvents()), (QStringList{"spans", "earlyShort", "early", "late"}));

    // A new range shows none of the last range's events, not even for a moment.
    Recorder<std::vector<TimelineEvent>> recorded(model.integrationEvents());
    range.accept(DateRangeHolder(2400, 3000));
    EXPECT_TRUE(model.currentIntegrationEvents().empty());
    // A second change before the first read is published: only the latest counts.
    range.accept(DateRangeHolder(2050, 2150));
    settle();
    ASSERT_FALSE(recorded.values.empty());
    EXPECT_EQ(identifiers(recorded.values.front()).size(), 4);  // the replay
    for (std::size_t i = 1; i < recorded.values.size(); ++i)
        EXPECT_FALSE(identifiers(recorded.values[i]).contains(QStringLiteral("next"))) << i;
    EXPECT_EQ(identifiers(model.currentIntegrationEvents()), (QStringList{"spans", "startsAtEnd"}));

    // An inactive timeline has none and reads nothing; active again, it reads.
    const int readsBefore = reads;
    active.accept(false);
    settle();
    EXPECT_TRUE(model.currentIntegrationEvents().empty());
    range.accept(DateRangeHolder(0, 86400 * 7));
    settle();
    EXPECT_EQ(reads, readsBefore);
    EXPECT_TRUE(model.currentIntegrationEvents().empty());
    active.accept(true);
    settle();
    EXPECT_EQ(model.currentIntegrationEvents().size(), 8u);
}

TEST_F(IntegrationEventViewModelTest, AFailedReadIsLoggedAndShowsNone)
{
    QStringList logged;
    Log::setSinkForTesting([&](const Log::Entry& entry) { logged << entry.message; });
    std::atomic<bool> fail{false};
    IntegrationEventViewModel model(
        db, range.asObservable(), active.asObservable(), *queue,
        [&fail](const std::shared_ptr<PotentiallyMutableDatabase>&, const DateRangeHolder&, const Operation&) {
            if (fail) throw std::runtime_error("service unreachable");
            return std::vector<TimelineEvent>{event("shown", 1200, 1300)};
        });
    settle();
    EXPECT_EQ(model.currentIntegrationEvents().size(), 1u);
    fail = true;
    range.accept(DateRangeHolder(1100, 1900));
    settle();
    Log::setSinkForTesting(nullptr);
    EXPECT_TRUE(model.currentIntegrationEvents().empty());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.front().contains(QStringLiteral("service unreachable"))) << logged.front().toStdString();
}

}  // namespace
