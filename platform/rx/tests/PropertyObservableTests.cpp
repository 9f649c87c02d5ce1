// Notifying Qt properties as streams.

#include "rx/PropertyObservable.h"

#include <QObject>

#include <gtest/gtest.h>

namespace {

class Counter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
    Q_PROPERTY(int fixed READ fixed CONSTANT)

public:
    int count() const { return m_count; }
    void setCount(int count)
    {
        m_count = count;
        Q_EMIT countChanged();
    }
    int fixed() const { return 7; }

signals:
    void countChanged();

private:
    int m_count = 1;
};

}  // namespace

TEST(PropertyObservable, InitialValueThenEveryNotification)
{
    Counter counter;
    std::vector<int> seen;
    bool completed = false;
    auto subscription = rx::fromProperty<int>(&counter, "count").subscribe([&](int v) { seen.push_back(v); }, {},
                                                                           [&] { completed = true; });
    counter.setCount(2);
    counter.setCount(2);  // every notification counts, repeated or not
    counter.setCount(5);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2, 5}));
    subscription.dispose();
    counter.setCount(9);
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_FALSE(completed);
}

TEST(PropertyObservable, CompletesWithItsObjectAndAnswersBadNames)
{
    auto counter = std::make_unique<Counter>();
    std::vector<int> seen;
    bool completed = false;
    rx::DisposeBag bag;
    rx::fromProperty<int>(counter.get(), "count")
        .subscribe([&](int v) { seen.push_back(v); }, {}, [&] { completed = true; })
        .disposed(bag);
    counter.reset();
    EXPECT_TRUE(completed);

    Counter other;
    bool failed = false;
    rx::fromProperty<int>(&other, "nothing").subscribe([](int) {}, [&](rx::Error) { failed = true; });
    EXPECT_TRUE(failed);

    std::vector<int> fixed;
    bool fixedCompleted = false;
    rx::fromProperty<int>(&other, "fixed").subscribe([&](int v) { fixed.push_back(v); }, {},
                                                     [&] { fixedCompleted = true; });
    EXPECT_EQ(fixed, std::vector<int>{7});
    EXPECT_TRUE(fixedCompleted);
}

TEST(PropertyObservable, DisposingInsideANotificationIsSafe)
{
    Counter counter;
    std::vector<int> seen;
    rx::Disposable subscription;
    subscription = rx::fromProperty<int>(&counter, "count").subscribe([&](int v) {
        seen.push_back(v);
        if (v == 3) subscription.dispose();
    });
    counter.setCount(3);
    counter.setCount(4);
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

#include "PropertyObservableTests.moc"
