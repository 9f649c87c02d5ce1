#include "dashboard-grid/DashboardSection.h"

#include "appkit/ViewController.h"

#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <limits>

namespace {

using Item = DashboardSection::Item;
using Kind = Item::Kind;
using Width = Item::WidthSizingMode;
using Height = Item::HeightSizingMode;

Item item(Kind kind, bool fullWidth = false)
{
    return Item{std::move(kind), Width::fixed(100), Height::fixed(50), fullWidth};
}

}  // namespace

TEST(DashboardSectionTest, EqualityFollowsEveryMemberWithViewsByIdentityAndAbsentUnlikeZero)
{
    auto controllerA = std::make_shared<ViewController>();
    auto controllerB = std::make_shared<ViewController>();  // same class, another object
    auto view = DashboardSection::retainView(new QWidget);
    auto otherView = DashboardSection::retainView(new QWidget);

    EXPECT_EQ(Kind::viewController(controllerA), Kind::viewController(controllerA));
    EXPECT_NE(Kind::viewController(controllerA), Kind::viewController(controllerB));
    EXPECT_EQ(Kind::simpleView(view), Kind::simpleView(view));
    EXPECT_NE(Kind::simpleView(view), Kind::simpleView(otherView));
    EXPECT_NE(Kind::simpleView(nullptr), Kind::viewController(nullptr)) << "the case counts even without payloads";

    struct HeightCase {
        const char* name;
        Height a, b;
        bool equal;
    };
    const HeightCase heights[] = {
        {"min 0 against no min", Height::fractionOfContainer(0.5, 0, 0.0), Height::fractionOfContainer(0.5, 0), false},
        {"max 0 against no max", Height::fractionOfContainer(0.5, 0, {}, 0.0), Height::fractionOfContainer(0.5, 0), false},
        {"same min and max", Height::fractionOfContainer(0.5, 3, 10.0, 20.0), Height::fractionOfContainer(0.5, 3, 10.0, 20.0), true},
        {"other plus constant", Height::fractionOfContainer(0.5, 3), Height::fractionOfContainer(0.5, 4), false},
        {"fixed against fraction", Height::fixed(0), Height::fractionOfContainer(0, 0, 0.0, 0.0), false},
        {"nested lists equal",
         Height::conditionalOnWidth({{900, Height::fixed(10)}, {0, Height::conditionalOnWidth({{0, Height::fixed(5)}})}}),
         Height::conditionalOnWidth({{900, Height::fixed(10)}, {0, Height::conditionalOnWidth({{0, Height::fixed(5)}})}}),
         true},
        {"nested mode differs",
         Height::conditionalOnWidth({{0, Height::conditionalOnWidth({{0, Height::fixed(5)}})}}),
         Height::conditionalOnWidth({{0, Height::conditionalOnWidth({{0, Height::fixed(6)}})}}), false},
        {"one list longer", Height::conditionalOnWidth({{0, Height::fixed(5)}}),
         Height::conditionalOnWidth({{0, Height::fixed(5)}, {0, Height::fixed(5)}}), false},
    };
    for (const auto& c : heights) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
    }

    struct WidthCase {
        const char* name;
        Width a, b;
        bool equal;
    };
    const WidthCase widths[] = {
        {"fill equal", Width::fill(300, 500, 3), Width::fill(300, 500, 3), true},
        {"fill max items differ", Width::fill(300, 500, 3), Width::fill(300, 500, 2), false},
        {"fixed against fill", Width::fixed(300), Width::fill(300, 300, 1), false},
        {"fractions in order", Width::conditionalFractions({{0.5, 0, 900}, {1, 0, 0}}),
         Width::conditionalFractions({{0.5, 0, 900}, {1, 0, 0}}), true},
        {"fractions reordered", Width::conditionalFractions({{0.5, 0, 900}, {1, 0, 0}}),
         Width::conditionalFractions({{1, 0, 0}, {0.5, 0, 900}}), false},
        {"required width differs", Width::conditionalFractions({{0.5, 0, 900}}),
         Width::conditionalFractions({{0.5, 0, 901}}), false},
    };
    for (const auto& c : widths) EXPECT_EQ(c.a == c.b, c.equal) << c.name;

    EXPECT_NE(item(Kind::viewController(controllerA)), item(Kind::viewController(controllerA), true))
        << "items differing only in isFullWidth";

    DashboardSection withHeader{{item(Kind::simpleView(view))}, otherView};
    DashboardSection sameHeader{{item(Kind::simpleView(view))}, otherView};
    DashboardSection withoutHeader{{item(Kind::simpleView(view))}, nullptr};
    EXPECT_EQ(withHeader, sameHeader);
    EXPECT_NE(withHeader, withoutHeader);
    EXPECT_NE(withHeader, (DashboardSection{{item(Kind::simpleView(view)), item(Kind::simpleView(view))}, otherView}));

    const OptionalDashboardSections none;
    const OptionalDashboardSections empty = DashboardSections{};
    EXPECT_EQ(none, OptionalDashboardSections{});
    EXPECT_NE(none, empty) << "an absent list is not an empty one";
    EXPECT_EQ(OptionalDashboardSections(DashboardSections{withHeader}), OptionalDashboardSections(DashboardSections{sameHeader}));
    EXPECT_NE(OptionalDashboardSections(DashboardSections{withHeader}),
              OptionalDashboardSections(DashboardSections{withHeader, withHeader}));
}

TEST(DashboardSectionTest, FullAreaSectionsFillTheWholeAreaAndAreAbsentWithoutAView)
{
    EXPECT_FALSE(DashboardSection::fullAreaSections(nullptr, DashboardSection::retainView(new QWidget)).has_value());

    auto view = DashboardSection::retainView(new QWidget);
    const auto noHeader = DashboardSection::fullAreaSections(view);
    ASSERT_TRUE(noHeader.has_value());
    ASSERT_EQ(noHeader->size(), 1u);
    EXPECT_EQ(noHeader->front().header, nullptr);

    auto header = DashboardSection::retainView(new QWidget);
    const auto sections = DashboardSection::fullAreaSections(view, header);
    ASSERT_TRUE(sections.has_value());
    ASSERT_EQ(sections->size(), 1u);
    const DashboardSection& section = sections->front();
    EXPECT_EQ(section.header, header);
    ASSERT_EQ(section.items.size(), 1u);
    const Item expected{Kind::simpleView(view), Width::fill(1, std::numeric_limits<double>::max(), 1),
                        Height::fractionOfContainer(1, 0), false};
    EXPECT_EQ(section.items.front(), expected);
    EXPECT_FALSE(section.items.front().height.asFractionOfContainer()->min.has_value());
}

TEST(DashboardSectionTest, RetainedViewsLiveWhileReferencedAndSurviveTheirParentsDeletion)
{
    QPointer<QWidget> watched;
    {
        auto view = DashboardSection::retainView(new QWidget);
        watched = view.get();
        auto copy = DashboardSections{DashboardSection{{item(Kind::simpleView(view))}, nullptr}};
        view.reset();
        EXPECT_TRUE(watched) << "the section still refers to it";
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watched) << "deleted once the last reference went";

    // A view that Qt deleted with its parent is let go of quietly.
    auto* parent = new QWidget;
    auto orphan = DashboardSection::retainView(new QWidget(parent));
    delete parent;
    orphan.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
