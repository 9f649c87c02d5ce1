// Notifications and preference keys as observables.

#include "Recorder.h"

#include "foundation/NotificationCenter.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

using rx::Observable;

TEST(FromNotification, SendsMatchingPostsUntilDisposed)
{
    NotificationCenter center;
    int sender = 0;
    Recorder<Notification> any(rx::fromNotification(center, QStringLiteral("Changed")));
    Recorder<Notification> fromSender(rx::fromNotification(center, QStringLiteral("Changed"), &sender));
    EXPECT_EQ(center.observerCount(), 2);
    center.post(QStringLiteral("Changed"), nullptr, {{QStringLiteral("k"), 1}});
    center.post(QStringLiteral("Other"));
    center.post(QStringLiteral("Changed"), &sender);
    ASSERT_EQ(any.values.size(), 2u);
    EXPECT_EQ(any.values[0].userInfo.value(QStringLiteral("k")).toInt(), 1);
    EXPECT_EQ(fromSender.values.size(), 1u);

    any.subscription.dispose();
    fromSender.subscription.dispose();
    EXPECT_EQ(center.observerCount(), 0);
}

TEST(FromNotification, EachPostIsOneBatch)
{
    // Two derived paths of one shared notification stream combine once per
    // post.
    NotificationCenter center;
    auto posts = rx::fromNotification(center, QStringLiteral("Tick"))
                     .map([](const Notification& n) { return n.userInfo.value(QStringLiteral("n")).toInt(); })
                     .share();
    Recorder<std::tuple<int, int>> out(rx::combineLatest(true, posts, posts.map([](int v) { return -v; })));
    center.post(QStringLiteral("Tick"), nullptr, {{QStringLiteral("n"), 1}});
    center.post(QStringLiteral("Tick"), nullptr, {{QStringLiteral("n"), 2}});
    using T = std::tuple<int, int>;
    EXPECT_EQ(out.values, (std::vector<T>{{1, -1}, {2, -2}}));
    EXPECT_EQ(center.observerCount(), 1);
}

TEST(FromPreference, InitialValueThenEveryChange)
{
    auto defaults = std::make_shared<UserDefaults>(QStringLiteral("info.kestrova.rx.tests"));
    defaults->setInteger(1, QStringLiteral("hourShift"));
    Recorder<std::optional<QVariant>> out(rx::fromPreference(defaults, QStringLiteral("hourShift")));
    defaults->setInteger(4, QStringLiteral("hourShift"));
    defaults->setInteger(9, QStringLiteral("otherKey"));
    defaults->removeObject(QStringLiteral("hourShift"));
    ASSERT_EQ(out.values.size(), 3u);
    EXPECT_EQ(out.values[0]->toInt(), 1);
    EXPECT_EQ(out.values[1]->toInt(), 4);
    EXPECT_FALSE(out.values[2].has_value());

    out.subscription.dispose();
    defaults->setInteger(5, QStringLiteral("hourShift"));
    EXPECT_EQ(out.values.size(), 3u);
}

TEST(FromPreference, UnsetKeyStartsAbsent)
{
    UserDefaults defaults(QStringLiteral("info.kestrova.rx.tests.unset"));
    Recorder<std::optional<QVariant>> out(rx::fromPreference(defaults, QStringLiteral("missing")));
    ASSERT_EQ(out.values.size(), 1u);
    EXPECT_FALSE(out.values[0].has_value());
}
