#include "HalvikDatabase/values/Identifier.h"
#include "HalvikDatabase/values/ItemDurations.h"
#include "HalvikDatabase/values/SortedArray.h"

#include <QSet>
#include <gtest/gtest.h>

#include <type_traits>
#include <unordered_set>

namespace {

struct Project {};
struct Integration {};

static_assert(!std::is_convertible_v<Identifier<Project>, Identifier<Integration>>);
static_assert(!std::is_convertible_v<qint64, Identifier<Project>>);

TEST(IdentifierTest, HashableAndOrdered)
{
    std::unordered_set<Identifier<Project>> ids = {Identifier<Project>(1), Identifier<Project>(2), Identifier<Project>(1)};
    EXPECT_EQ(ids.size(), 2u);
    QSet<Identifier<Project>> qtIds = {Identifier<Project>(-5), Identifier<Project>(-5)};
    EXPECT_EQ(qtIds.size(), 1);
    EXPECT_LT(Identifier<Project>(-1), Identifier<Project>(3));
    EXPECT_EQ(Identifier<Project>(INT64_MAX).rawValue, INT64_MAX);
}

TEST(ItemDurationsTest, KeysAndEquality)
{
    const ItemDurations durations({{7, 60}, {9, 30}}, 200, 110);
    EXPECT_EQ(durations.duration(ItemDurations::Item::concrete(7)), 60);
    EXPECT_EQ(durations.duration(ItemDurations::Item::concrete(8)), std::nullopt);
    EXPECT_EQ(durations.duration(ItemDurations::unassigned), 110);
    EXPECT_EQ(durations.duration(ItemDurations::Item::total()), 200);
    EXPECT_EQ(durations.concreteTotal(), 90);

    const auto times = durations.times();
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times.at(ItemDurations::unassigned), 110);
    EXPECT_FALSE(times.count(ItemDurations::Item::total()));

    EXPECT_EQ(durations, ItemDurations({{9, 30}, {7, 60}}, 200, 110));
    EXPECT_NE(durations, ItemDurations({{7, 60}, {9, 30}}, 200, std::nullopt));
    EXPECT_NE(durations, ItemDurations({{7, 60}, {9, 30}}, 201, 110));
    EXPECT_TRUE(ItemDurations().isEmpty());
    EXPECT_EQ(ItemDurations(), ItemDurations({}, 0, std::nullopt));

    // Kinds without payload are equal whatever identifier they carry.
    EXPECT_EQ((ItemDurations::Item{ItemDurations::Item::Kind::unassigned, 42}), ItemDurations::unassigned);
    EXPECT_EQ(qHash(ItemDurations::Item{ItemDurations::Item::Kind::unassigned, 42}), qHash(ItemDurations::unassigned));
    EXPECT_NE(ItemDurations::Item::concrete(0), ItemDurations::unassigned);
}

struct Entry {
    double start;
    int tag;
};

TEST(SortedArrayTest, KeepsOrderAndStability)
{
    auto array = SortedArray<Entry>::byKey({{5, 1}, {1, 2}, {5, 3}, {3, 4}}, [](const Entry& e) { return e.start; });
    std::vector<int> tags;
    for (const auto& entry : array)
        tags.push_back(entry.tag);
    EXPECT_EQ(tags, (std::vector<int>{2, 4, 1, 3}));

    EXPECT_EQ(array.insert({5, 5}), 4u);  // after the equal elements
    EXPECT_EQ(array.insert({0, 6}), 0u);
    EXPECT_EQ(array.back().tag, 5);
    EXPECT_EQ(array.lowerBound({5, 0}), 3u);
    EXPECT_EQ(array.upperBound({5, 0}), 6u);
    EXPECT_EQ(array.partitionPoint([](const Entry& e) { return e.start < 4; }), 3u);
    array.removeAt(0);
    EXPECT_EQ(array.front().tag, 2);
    EXPECT_EQ(array.size(), 5u);

    SortedArray<int> numbers({3, 1, 2});
    EXPECT_EQ(numbers.elements(), (std::vector<int>{1, 2, 3}));
}

}  // namespace
