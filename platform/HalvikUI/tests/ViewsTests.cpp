#include "HalvikUI/EmptyTimelineExplainerView.h"
#include "HalvikUI/PixelRounding.h"
#include "HalvikUI/SolidBackgroundView.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/Button.h"
#include "appkit/Menu.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(PixelRoundingTest, RoundsOntoTheScreensPixelGridAndToWholePointsWithoutAScale)
{
    using D = PixelRoundingDirection;
    struct Case {
        double value;
        std::optional<double> scale;
        D direction;
        double expected;
    };
    const Case cases[] = {
        {320.3, 1, D::toNearestOrAwayFromZero, 320},
        {320.25, 2, D::toNearestOrAwayFromZero, 320.5},  // halves away from zero
        {320.2, 2, D::toNearestOrAwayFromZero, 320},
        {293.3333, 3, D::toNearestOrAwayFromZero, 293 + 1.0 / 3},
        {10.4, std::nullopt, D::toNearestOrAwayFromZero, 10},
        {10.9, std::nullopt, D::down, 10},
        {333.67, 3, D::down, 333 + 2.0 / 3},
        {10.4, 0.0, D::toNearestOrAwayFromZero, 10},  // a broken scale counts as none
        {-2.5, 1, D::toNearestOrAwayFromZero, -3},
        {2.5, 1, D::toNearestOrEven, 2},
        {2.1, 2, D::up, 2.5},
        {2.9, 2, D::down, 2.5},
        {-2.9, 1, D::towardZero, -2},
        {-2.1, 1, D::awayFromZero, -3},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(pixelRounding(c.value, c.scale, c.direction), c.expected)
            << c.value << " at scale " << c.scale.value_or(-1);
    EXPECT_DOUBLE_EQ(pixelRounding(500.75, 2.0), 500.5) << "rounds down by default";
    EXPECT_TRUE(std::isnan(pixelRounding(std::nan(""), 2.0)));
    EXPECT_EQ(pixelRounding(std::numeric_limits<double>::max(), 2.0), std::numeric_limits<double>::max());
}

TEST(SolidBackgroundViewTest, ASeparatorIsALineAcrossItsOrientationAndAPlainViewFillsItsArea)
{
    SolidBackgroundView plain(Qt::red);
    plain.resize(40, 30);
    EXPECT_EQ(plain.maximumHeight(), QWIDGETSIZE_MAX) << "no thickness: no fixed size";

    SolidBackgroundView line(QColor(0, 0, 0, 10));
    line.configureAsSeparator();
    EXPECT_EQ(line.thickness(), 1.0);
    EXPECT_EQ(line.leadingInset(), 0.0);
    EXPECT_EQ(line.trailingInset(), 0.0);
    EXPECT_EQ(line.minimumOpacity(), 0.1);
    EXPECT_EQ(line.cornerRadius(), 0.0);
    EXPECT_EQ(line.minimumHeight(), 1);
    EXPECT_EQ(line.maximumHeight(), 1);
    EXPECT_EQ(line.maximumWidth(), QWIDGETSIZE_MAX);
    EXPECT_NEAR(line.drawnColor().alphaF(), 0.1, 0.01) << "a faint colour is raised to the least opacity";

    line.setOrientation(UserInterfaceLayoutOrientation::vertical);
    EXPECT_EQ(line.maximumWidth(), 1);
    EXPECT_EQ(line.maximumHeight(), QWIDGETSIZE_MAX);

    plain.setCornerRadius(0);
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    plain.render(&image);
    EXPECT_EQ(image.pixelColor(20, 15), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));

    MainWindowBackgroundView card(false);
    card.resize(60, 60);
    card.setCornerRadius(24);
    QImage rounded(60, 60, QImage::Format_ARGB32);
    rounded.fill(Qt::transparent);
    card.render(&rounded, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(rounded.pixelColor(30, 30), MainWindowBackgroundView::fillColor());
    EXPECT_EQ(rounded.pixelColor(0, 0).alpha(), 0) << "rounded corners stay clear";
}

namespace {

class TodayReceiver : public QWidget, public Responder {
public:
    TodayReceiver()
    {
        registerAction("selectToday:", [this](QObject* sender) {
            ++calls;
            auto* item = qobject_cast<MenuItem*>(sender);
            senderAction = item ? item->action().name() : QString();
        });
    }
    int calls = 0;
    QString senderAction;
};

class RecordingDelegate : public EmptyTimelineExplainerViewDelegate {
public:
    void updateTimelineVisibility() override { ++updates; }
    int updates = 0;
};

}  // namespace

TEST(EmptyTimelineExplainerViewTest, ShowTodayPicksTheTodayPresetAndDontShowAgainHidesTheHintForGood)
{
    MainAppPreferences::resetSharedInstanceForTesting();
    TodayReceiver host;
    auto* explainer = new EmptyTimelineExplainerView(&host);
    RecordingDelegate delegate;
    explainer->setDelegate(&delegate);

    explainer->showTodayButton()->click();
    EXPECT_EQ(host.calls, 1);
    EXPECT_EQ(host.senderAction, "selectToday:") << "sent as the today menu item, which the window's presets read";
    EXPECT_EQ(delegate.updates, 0);

    ASSERT_FALSE(MainAppPreferences::sharedInstance().shouldHideHintAboutMissingTimeline());
    explainer->dontShowAgainButton()->click();
    EXPECT_TRUE(MainAppPreferences::sharedInstance().shouldHideHintAboutMissingTimeline());
    EXPECT_EQ(delegate.updates, 1);

    {
        RecordingDelegate shortLived;
        explainer->setDelegate(&shortLived);
    }
    explainer->dontShowAgain();  // a delegate that is gone is not called
}
