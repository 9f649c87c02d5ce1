#include "appkit/AppKitState.h"
#include "appkit/Menu.h"
#include "appkit/StatusItem.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

namespace {

TEST(StatusItemLayoutTest, WidthSettingMapsToTheBound)
{
    struct Row {
        double setting;
        std::optional<double> bound;
    };
    const Row rows[] = {{0, 200}, {120, 120}, {-1, std::nullopt}, {-0.5, std::nullopt}, {15.5, 15.5}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting);
        EXPECT_EQ(StatusItemLayout::maximumWidthForSetting(row.setting), row.bound);
    }
}

struct LayoutCase {
    const char* name;
    QString title;
    bool withImage;
    double length;
    std::optional<double> bound;
    // Expected width: natural (nullopt) or this value.
    std::optional<double> width;
    bool truncated;
};

class StatusItemLayoutTableTest : public ::testing::TestWithParam<LayoutCase> {};

const QString kLong = QStringLiteral("Project Apollo – Writing the quarterly report for the board – 01:23:45");

TEST_P(StatusItemLayoutTableTest, FitsTheTitleUnderTheBound)
{
    const LayoutCase& c = GetParam();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    const QSizeF image = c.withImage ? QSizeF(18, 18) : QSizeF();
    const auto result = StatusItemLayout::compute(c.title, metrics, image, c.length, c.bound);

    QString oneLine = c.title;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const double imageWidth = c.withImage ? 18 + (oneLine.isEmpty() ? 0 : StatusItemLayout::imageTitleSpacing) : 0;
    const double natural = 2 * StatusItemLayout::horizontalPadding + imageWidth + metrics.horizontalAdvance(oneLine);
    EXPECT_DOUBLE_EQ(result.width, c.width.value_or(natural));
    EXPECT_EQ(result.truncated, c.truncated);
    EXPECT_LE(result.titleWidth, result.availableTitleWidth + 0.01);
    if (c.truncated) {
        // Shortened in the middle: both ends stay readable.
        EXPECT_TRUE(result.displayedTitle.contains(QChar(0x2026)) || result.displayedTitle.isEmpty());
        if (result.displayedTitle.size() > 2) {
            EXPECT_EQ(result.displayedTitle.front(), oneLine.front());
            EXPECT_EQ(result.displayedTitle.back(), oneLine.back());
        }
    } else {
        EXPECT_EQ(result.displayedTitle, oneLine);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Titles, StatusItemLayoutTableTest,
    ::testing::Values(
        LayoutCase{"shortFitsUnderDefault", QStringLiteral("0:42"), true, NSVariableStatusItemLength, 200, std::nullopt, false},
        LayoutCase{"longCappedAtDefault", kLong, true, NSVariableStatusItemLength, 200, 200, true},
        LayoutCase{"longCappedAt120", kLong, true, NSVariableStatusItemLength, 120, 120, true},
        LayoutCase{"longUnbounded", kLong, true, NSVariableStatusItemLength, std::nullopt, std::nullopt, false},
        LayoutCase{"noImage", kLong, false, NSVariableStatusItemLength, 120, 120, true},
        LayoutCase{"fixedLength", QStringLiteral("0:42"), false, 150, std::nullopt, 150, false},
        LayoutCase{"fixedLengthCapped", kLong, false, 300, 100, 100, true},
        LayoutCase{"boundBelowImage", kLong, true, NSVariableStatusItemLength, 20, 20, true},
        LayoutCase{"imageOnly", QString(), true, NSVariableStatusItemLength, 200, std::nullopt, false},
        LayoutCase{"lineBreaksBecomeSpaces", QStringLiteral("Task\nProject"), false, NSVariableStatusItemLength, 200, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

class StatusItemTest : public ::testing::Test {
protected:
    void SetUp() override { AppKitState::resetStatusBar(); }
    void TearDown() override { AppKitState::resetStatusBar(); }
};

TEST_F(StatusItemTest, AModelItemShowsTheWholeTitleInItsToolTipAndTheFittedOneInItsIcon)
{
    StatusBar& bar = StatusBar::system();
    EXPECT_FALSE(bar.isTrayAvailable()) << "the offscreen platform has no tray";
    auto item = bar.statusItemWithLength(NSVariableStatusItemLength);
    item->button()->setMaximumWidth(StatusItemLayout::maximumWidthForSetting(0));
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::red);
    item->button()->setImage(QIcon(pixmap));
    item->button()->setTitle(kLong);
    item->button()->setToolTip(QStringLiteral("Tracking"));
    item->setMenu(Menu::make());

    EXPECT_FALSE(item->isInTray());
    EXPECT_DOUBLE_EQ(item->button()->width(), 200);
    EXPECT_NE(item->button()->displayedTitle(), kLong);
    EXPECT_EQ(item->trayToolTip(), kLong + QStringLiteral("\nTracking"));

    const QImage image = item->renderedImage(2.0);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 400);
    EXPECT_EQ(image.height(), 44);
    // Image at the left, text at the right edge (right-aligned).
    EXPECT_EQ(image.pixelColor(2 * 10, 2 * 11).red(), 255);
    bool inkNearRightEdge = false;
    for (int x = 2 * 180; x < 2 * 196 && !inkNearRightEdge; ++x)
        for (int y = 0; y < image.height() && !inkNearRightEdge; ++y) inkNearRightEdge = image.pixelColor(x, y).alpha() > 0;
    EXPECT_TRUE(inkNearRightEdge);

    item->button()->setMaximumWidth(StatusItemLayout::maximumWidthForSetting(-1));
    EXPECT_EQ(item->button()->displayedTitle(), kLong);
    EXPECT_GT(item->button()->width(), 200);

    bar.removeStatusItem(item.get());
    EXPECT_EQ(item->statusBar(), nullptr);
    EXPECT_TRUE(bar.statusItems().isEmpty());
}

TEST_F(StatusItemTest, WithATrayTheItemShowsItsIconToolTipAndMenuThere)
{
    StatusBar& bar = StatusBar::system();
    bar.setTrayAvailableForTesting(true);
    auto item = bar.statusItemWithLength(NSVariableStatusItemLength);
    auto menu = Menu::make();
    menu->addItemWithTitle(QStringLiteral("Quit"), "askToQuit:");
    item->setMenu(menu);
    item->button()->setTitle(QStringLiteral("0:42"));

    QSystemTrayIcon* tray = item->systemTrayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_TRUE(item->isInTray());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("0:42"));
    EXPECT_FALSE(tray->icon().isNull()) << "the title is drawn into the icon";
    EXPECT_EQ(tray->contextMenu(), menu->qmenu());

    item->setVisible(false);
    EXPECT_FALSE(item->isInTray());
    item->setVisible(true);
    EXPECT_TRUE(item->isInTray());
    bar.removeStatusItem(item.get());
    EXPECT_EQ(item->systemTrayIcon(), nullptr);
}

TEST_F(StatusItemTest, AppearanceObserversHearChangesWhileTheyHoldTheirToken)
{
    auto item = StatusBar::system().statusItemWithLength(NSVariableStatusItemLength);
    StatusBarButton* button = item->button();
    button->setEffectiveAppearanceName(QString(NSAppearanceNameAqua));
    QStringList heard;
    auto token = button->observeEffectiveAppearance(
        [&](const QString& oldName, const QString& newName) { heard << oldName + QStringLiteral("->") + newName; });

    button->setEffectiveAppearanceName(QString(NSAppearanceNameDarkAqua));
    button->setEffectiveAppearanceName(QString(NSAppearanceNameDarkAqua));  // no change
    EXPECT_EQ(heard, QStringList{QStringLiteral("NSAppearanceNameAqua->NSAppearanceNameDarkAqua")});

    token.reset();
    button->setEffectiveAppearanceName(QString(NSAppearanceNameAqua));
    EXPECT_EQ(heard.size(), 1);
}

}  // namespace
