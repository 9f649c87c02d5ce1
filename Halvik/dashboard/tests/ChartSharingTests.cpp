// Chart sharing: the share text (order, threshold, separators, the 256
// grapheme limit, rounding), the credit, the picture's size and layout, and
// what a share hands the menu.

#include "dashboard/ChartSharing.h"
#include "dashboard/ProductivityScoreController.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include "charts/Charts.h"
#include "foundation/Scheduler.h"

#include <QLocale>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using Slices = std::vector<std::pair<std::optional<QString>, double>>;
const QString credit = QStringLiteral("\n\n(credit)");

class ChartSharingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        MainAppPreferences::sharedInstance().removeObject(ChartSharing::removeSharingAttributionMessageKey);
        ChartSharing::resetForTesting();
    }
    void TearDown() override
    {
        MainAppPreferences::sharedInstance().removeObject(ChartSharing::removeSharingAttributionMessageKey);
        ChartSharing::resetForTesting();
    }
};

}  // namespace

TEST_F(ChartSharingTest, TextListsTheLargestSlicesWithinTheLimit)
{
    struct Case {
        const char* name;
        Slices slices;
        QString expected;
    };
    const std::vector<Case> cases{
        {"stops below one percent",
         {{QStringLiteral("A"), 60}, {QStringLiteral("B"), 30}, {QStringLiteral("C"), 9}, {QStringLiteral("D"), 0.5},
          {QStringLiteral("E"), 0.5}},
         QStringLiteral("Apps: 60% A, 30% B, 9% C")},
        {"a slice without label takes no separator",
         {{std::nullopt, 50}, {QStringLiteral("B"), 30}, {QStringLiteral("C"), 20}},
         QStringLiteral("Apps: 30% B, 20% C")},
        {"(Other) is listed like any slice",
         {{QStringLiteral("A"), 90}, {QStringLiteral("(Other)"), 10}},
         QStringLiteral("Apps: 90% A, 10% (Other)")},
        {"halves round to even", {{QStringLiteral("A"), 62.5}, {QStringLiteral("B"), 37.5}},
         QStringLiteral("Apps: 62% A, 38% B")},
        {"no slices", {}, QStringLiteral("Apps:")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChartSharing::shareText(QStringLiteral("Apps:"), c.slices, credit), QStringLiteral("%1%2").arg(c.expected, credit))
            << c.name;
}

TEST_F(ChartSharingTest, TheLimitCountsGraphemes)
{
    // Each label is a family emoji of several code points: one grapheme.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    EXPECT_EQ(ChartSharing::graphemeCount(family), 1);
    EXPECT_EQ(ChartSharing::graphemeCount(QStringLiteral("e\u0301")), 1);
    Slices slices;
    for (int i = 0; i < 50; ++i) slices.emplace_back(family, 2);
    const QString text = ChartSharing::shareText(QStringLiteral("Apps:"), slices, credit);
    ASSERT_TRUE(text.endsWith(credit));
    const QString list = text.chopped(credit.size());
    EXPECT_FALSE(list.endsWith(QStringLiteral(", ")));
    EXPECT_LE(ChartSharing::graphemeCount(text), ChartSharing::maximumTextLength);
    // "Apps:" (5) + 50 items of " 2% X" / ", 2% X" (5 or 6) would be far
    // more; the next item would cross the limit.
    const int count = int(list.count(family));
    EXPECT_GT(count, 10);
    EXPECT_LT(count, 50);
    const QString oneMore = list + QStringLiteral(", 2% ") + family + credit;
    EXPECT_GT(ChartSharing::graphemeCount(oneMore), ChartSharing::maximumTextLength);
    // In code units the text is far longer than the limit.
    EXPECT_GT(text.size(), ChartSharing::maximumTextLength);
}

TEST_F(ChartSharingTest, CreditIsReadOnceAndCanBeSwitchedOff)
{
    ChartSharing& sharing = ChartSharing::sharedInstance();
    const QString first = sharing.textAttribution();
    EXPECT_TRUE(first.startsWith(QStringLiteral("\n\n(")));
    EXPECT_TRUE(first.contains(QStringLiteral("halvik.example")));
    EXPECT_TRUE(sharing.imageAttribution());
    MainAppPreferences::sharedInstance().setBool(true, ChartSharing::removeSharingAttributionMessageKey);
    // The text credit as first read; the picture's footer at once.
    EXPECT_EQ(sharing.textAttribution(), first);
    EXPECT_FALSE(sharing.imageAttribution());
    EXPECT_FALSE(sharing.imageSiteLine());
    ChartSharing::resetForTesting();
    EXPECT_EQ(sharing.textAttribution(), QString());
}

TEST_F(ChartSharingTest, ThePictureIs400By240PointsAtScaleThree)
{
    ChartSharing& sharing = ChartSharing::sharedInstance();
    QSizeF chartSize;
    const QImage image = sharing.makeImage([&](QPainter&, const QSizeF& size) { chartSize = size; }, 4, 30);
    EXPECT_EQ(image.size(), QSize(1200, 720));
    EXPECT_DOUBLE_EQ(image.devicePixelRatio(), 3);
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(400, 240));
    // The footer (twice the margin of at most 24 and a line) comes off the
    // chart's height; the width stays whole.
    EXPECT_EQ(chartSize.width(), 400);
    EXPECT_LT(chartSize.height(), 240 - 48);
    EXPECT_GT(chartSize.height(), 150);
    // The canvas is white where nothing draws (the top left corner).
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));

    // Without the credit the chart takes the whole canvas.
    MainAppPreferences::sharedInstance().setBool(true, ChartSharing::removeSharingAttributionMessageKey);
    sharing.makeImage([&](QPainter&, const QSizeF& size) { chartSize = size; }, 10, 10);
    EXPECT_EQ(chartSize, QSizeF(400, 240));
    // A title takes its line and a margin above and below.
    sharing.makeImage([&](QPainter&, const QSizeF& size) { chartSize = size; }, 10, 10,
                      AttributedString(QStringLiteral("Title"), QFont(), Qt::black));
    EXPECT_LT(chartSize.height(), 240 - 20);
}

TEST_F(ChartSharingTest, TheProductivitySentenceIsFilledBeforeTheCreditIsAdded)
{
    const QString attribution = QStringLiteral("\n\n(100% made with %1 and %@)");
    const QString text = ProductivityScoreController::shareText(0.8, attribution);
    EXPECT_TRUE(text.endsWith(attribution)) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("I am spending 80%"))) << text.toStdString();
}

TEST_F(ChartSharingTest, ASharedPieOpensTheMenuWithTextAndPicture)
{
    auto scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scoped(scheduler);
    QStringList titles;
    int menus = 0;
    ScopedSharingMenuPresenter presenter([&](QMenu& menu, const QPoint&) {
        ++menus;
        for (QAction* action : menu.actions()) titles << action->text();
    });
    charts::PieChartView pie;
    pie.resize(300, 200);
    QWidget sender;
    // Without data nothing happens.
    ChartSharing::sharedInstance().share(&pie, QStringLiteral("Test"), QStringLiteral("Apps:"), &sender);
    scheduler->runUntilIdle();
    EXPECT_EQ(menus, 0);

    auto set = std::make_shared<charts::PieChartDataSet>(std::vector<charts::ChartEntryPointer>{
        std::make_shared<charts::PieEntry>(3, QStringLiteral("A")), std::make_shared<charts::PieEntry>(1, QStringLiteral("B"))});
    pie.setData(std::make_shared<charts::PieChartData>(std::vector<charts::ChartDataSetPointer>{set}));
    ChartSharing::sharedInstance().share(&pie, QStringLiteral("Test"), QStringLiteral("Apps:"), &sender);
    EXPECT_EQ(menus, 0);  // from the main queue
    scheduler->runUntilIdle();
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(titles.contains(QStringLiteral("Copy")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Save Image…")));
}
