#include "appkit/Screenshots.h"
#include "appkit/SystemColors.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Workspace.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>

namespace {

// Pixels that are not fully transparent, and the colour of the most opaque.
struct Ink {
    int pixels = 0;
    QColor strongest;
};

Ink inkOf(const QImage& image)
{
    Ink ink;
    int best = -1;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            if (qAlpha(p) == 0) continue;
            ++ink.pixels;
            if (qAlpha(p) > best) {
                best = qAlpha(p);
                ink.strongest = QColor::fromRgb(qRed(p), qGreen(p), qBlue(p));
            }
        }
    }
    return ink;
}

// Every name the programs pass to the symbol lookup: the calls in our
// sources, each literal inside them.
std::set<QString> namesUsedInSources()
{
    std::set<QString> names;
    static const QRegularExpression call(
        QStringLiteral(R"((?:SystemSymbols::(?:image|render)|setSystemImage|symbolImage)\s*\(([^;]*?)\)\s*[;,)])"));
    static const QRegularExpression literal(QStringLiteral(R"re("([^"\\]+)")re"));
    for (const char* folder : {"/Halvik", "/HalvikHelper", "/platform"}) {
        QDirIterator it(QStringLiteral(HALVIK_SOURCE_DIR) + QLatin1String(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String("/tests/"))) continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = call.globalMatch(text); m.hasNext();) {
                const QString arguments = m.next().captured(1);
                for (auto l = literal.globalMatch(arguments); l.hasNext();) {
                    const QString name = l.next().captured(1);
                    if (!name.contains(QLatin1Char(' ')) && !name.contains(QLatin1Char('%'))) names.insert(name);
                }
            }
        }
    }
    return names;
}

// The names the application's windows, menus and panes ask for.
const char* const kNamesTheProgramsUse[] = {
    // Preference panes
    "gearshape", "eye.circle", "gearshape.2", "integrationPreferences_template", "calendar", "list.bullet.rectangle",
    "nosign", "cloud",
    // About window and its acknowledgements
    "info.circle", "list.star", "safari", "envelope", "chart.line.uptrend.xyaxis", "cylinder",
    "arrow.triangle.2.circlepath", "doc.zipper", "lock.shield", "network", "antenna.radiowaves.left.and.right",
    "doc.text", "curlybraces", "arrow.down.app", "applescript", "bell.badge", "timer", "folder.badge.plus", "tablecells",
    "command.square", "party.popper", "function", "textformat", "arrow.right.arrow.left", "lock.circle", "hammer",
    "clock.arrow.2.circlepath", "checkmark.shield", "shippingbox",
    // Layouts, toolbar, sidebar
    "chart.pie_16_regular_medium", "waveform.path.ecg_16_regular_medium", "doc.plaintext_16_regular_medium",
    "person.2_16_medium_medium", "timeline.orientation.vertical", "timeline.orientation.horizontal", "clock.badge.plus",
    "clock.badge.stop", "clock.badge.play", "7.calendar", "eye.slash", "switch.2", "teams-large",
    "line.horizontal.3.decrease.circle_11_medium_large", "line.horizontal.3.decrease.circle.fill_11_medium_large",
    // Context menus
    "pause.circle", "play.circle", "custom.clock.badge.play", "custom.clock.badge.pause", "custom.clock.badge.ellipsis",
    "custom.folder.badge.plus", "text.cursor", "pencil", "plus.square.on.square", "tray.and.arrow.down",
    "tray.and.arrow.up", "arrow.up.arrow.down", "trash", "arrow.trianglehead.2.clockwise.rotate.90", "archivebox",
    "arrow.forward.folder", "document.on.document",
    // Cards, integrations, account
    "NSShareTemplate", "integration.reminders", "integration.screentime", "integration.callhistory",
    "integration.generic", "syncPreferences_sync-template", "syncPreferences_user-template",
    // The helper's status item, the application icon, file icons
    "statusItem.tracking", "statusItem.paused", "statusItem.timerRunning", "info.kestrova.Halvik2", "folder", "doc",
};

TEST(SystemSymbols, EveryNameInUseHasADrawingThatRendersTintedAsAsked)
{
    const QColor red(200, 20, 20);
    for (const char* raw : kNamesTheProgramsUse) {
        const QString name = QString::fromLatin1(raw);
        SCOPED_TRACE(raw);
        ASSERT_TRUE(SystemSymbols::exists(name));
        const QImage image = SystemSymbols::render(name, QSize(32, 32), red);
        ASSERT_EQ(image.size(), QSize(32, 32));
        const Ink ink = inkOf(image);
        // Something is drawn, and it is a drawing, not a filled square.
        EXPECT_GT(ink.pixels, 20);
        EXPECT_LT(ink.pixels, 32 * 32);
        if (SystemSymbols::isTemplate(name)) {
            EXPECT_EQ(ink.strongest, red);
        }
        EXPECT_FALSE(SystemSymbols::image(name).isNull());
    }
    // The full-colour drawings keep their colours.
    EXPECT_FALSE(SystemSymbols::isTemplate(QStringLiteral("teams-large")));
    EXPECT_FALSE(SystemSymbols::isTemplate(QStringLiteral("info.kestrova.Halvik2")));
}

TEST(SystemSymbols, EveryNameTheSourcesAskForExists)
{
    const auto used = namesUsedInSources();
    // The scan finds the calls (the helper's menu asks for several).
    EXPECT_TRUE(used.count(QStringLiteral("pause.circle"))) << "source scan found nothing";
    for (const QString& name : used) EXPECT_TRUE(SystemSymbols::exists(name)) << name.toStdString();
    // And every drawing shipped renders.
    for (const QString& name : SystemSymbols::names()) {
        EXPECT_GT(inkOf(SystemSymbols::render(name, QSize(24, 24), Qt::black)).pixels, 10) << name.toStdString();
    }
}

TEST(SystemSymbols, UnknownNamesGiveNoImageAndAreLoggedOnce)
{
    SystemSymbols::resetForTesting();
    for (const QString& name : {QStringLiteral("no.such.symbol"), QStringLiteral("../icons/gearshape"), QString()}) {
        EXPECT_FALSE(SystemSymbols::exists(name)) << name.toStdString();
        EXPECT_TRUE(SystemSymbols::image(name).isNull());
        EXPECT_TRUE(SystemSymbols::render(name, QSize(16, 16), Qt::black).isNull());
    }
    SystemSymbols::image(QStringLiteral("no.such.symbol"));
    EXPECT_EQ(SystemSymbols::unknownNamesLoggedForTesting(), 3);
}

TEST(SystemSymbols, IconsFollowThePaletteWhenPainted)
{
    const QPalette original = QApplication::palette();
    const QIcon icon = SystemSymbols::image(QStringLiteral("gearshape"), QStringLiteral("General"));
    EXPECT_EQ(icon.name(), QStringLiteral("General"));
    for (const QPalette& palette : {screenshots::lightPalette(), screenshots::darkPalette()}) {
        QApplication::setPalette(palette);
        const QImage normal = icon.pixmap(QSize(24, 24)).toImage();
        EXPECT_EQ(inkOf(normal).strongest, palette.color(QPalette::Active, QPalette::WindowText));
        const QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
        EXPECT_EQ(inkOf(disabled).strongest.rgb(), palette.color(QPalette::Disabled, QPalette::WindowText).rgb());
    }
    // A fixed tint wins over the palette.
    const QIcon tinted = SystemSymbols::image(QStringLiteral("gearshape"), QString(), QColor(Qt::blue));
    EXPECT_EQ(inkOf(tinted.pixmap(QSize(24, 24)).toImage()).strongest, QColor(Qt::blue));
    QApplication::setPalette(original);
}

TEST(SystemColors, DarkPaletteIsRecognisedAndColoursFollowIt)
{
    const QPalette original = QApplication::palette();
    QApplication::setPalette(screenshots::darkPalette());
    EXPECT_TRUE(SystemColors::isDark(QApplication::palette()));
    EXPECT_EQ(SystemColors::labelColor(), QApplication::palette().color(QPalette::WindowText));
    const QColor darkRed = SystemColors::systemRedColor();
    QApplication::setPalette(screenshots::lightPalette());
    EXPECT_FALSE(SystemColors::isDark(QApplication::palette()));
    EXPECT_NE(SystemColors::systemRedColor(), darkRed);
    EXPECT_LT(SystemColors::secondaryLabelColor().alphaF(), 1.0);
    EXPECT_GT(TextStyles::font(TextStyle::title1).pointSizeF(), TextStyles::font(TextStyle::body).pointSizeF());
    EXPECT_EQ(TextStyles::font(TextStyle::headline).weight(), QFont::Bold);
    QApplication::setPalette(original);
}

TEST(WorkspaceURLs, OnlyWebMailAndFileAddressesAreHandedToTheDesktop)
{
    struct Case {
        const char* url;
        bool openable;
    };
    for (const Case& c : {Case{"https://example.com/a?b=c", true}, Case{"http://example.com", true},
                          Case{"mailto:support@example.com", true}, Case{"file:///tmp/report.csv", true},
                          Case{"HTTPS://EXAMPLE.COM", true}, Case{"https://", false}, Case{"mailto:", false},
                          Case{"javascript:alert(1)", false}, Case{"halvik2://selectProjects/1", false},
                          Case{"ftp://example.com/x", false}, Case{"", false}}) {
        EXPECT_EQ(Workspace::isOpenableURL(QUrl(QString::fromLatin1(c.url))), c.openable) << c.url;
    }
    EXPECT_FALSE(Workspace::sharedWorkspace().openURL(QUrl(QStringLiteral("javascript:alert(1)"))));
}

TEST(WorkspaceIcons, FilesAndFoldersAlwaysHaveAnIcon)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    for (const QString& path : {dir.path(), file.fileName(), dir.filePath(QStringLiteral("missing.bin"))}) {
        EXPECT_FALSE(Workspace::sharedWorkspace().iconForFile(path).isNull()) << path.toStdString();
    }
}

TEST(IconScreenshots, TheIconSetRendersInBothPalettes)
{
    screenshots::resetForTesting();
    registerIconScreenshots();
    const auto entries = screenshots::entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].name, QStringLiteral("icon-set"));
    EXPECT_TRUE(entries[0].alsoDark);
    for (bool dark : {false, true}) {
        screenshots::Context context;
        context.dark = dark;
        context.palette = dark ? screenshots::darkPalette() : screenshots::lightPalette();
        const QImage image = entries[0].render(context);
        EXPECT_EQ(screenshots::problemWithImage(image), QString());
        if (qEnvironmentVariableIsSet("HALVIK_ICON_SET_OUTPUT"))
            image.save(qEnvironmentVariable("HALVIK_ICON_SET_OUTPUT") + (dark ? QStringLiteral("-dark.png") : QStringLiteral(".png")));
    }
    screenshots::resetForTesting();
}

}  // namespace

TEST(SystemSymbols, TintedRecoloursEveryPixelKeepingItsAlpha)
{
    // A many-coloured source with opaque, half and clear pixels.
    QImage source(4, 4, QImage::Format_ARGB32);
    const int alphas[] = {0, 64, 128, 255};
    const QColor colours[] = {Qt::red, Qt::green, Qt::yellow, Qt::white};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            QColor c = colours[(x + y) % 4];
            c.setAlpha(alphas[x]);
            source.setPixelColor(x, y, c);
        }
    const QIcon original(QPixmap::fromImage(source));
    const QColor tint(20, 40, 200);
    const QIcon icon = SystemSymbols::tinted(original, tint);

    const QImage normal = icon.pixmap(QSize(4, 4)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(normal.size(), QSize(4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const QColor got = normal.pixelColor(x, y);
            EXPECT_NEAR(got.alpha(), alphas[x], 1) << x << "," << y;
            if (alphas[x] < 64) continue;
            EXPECT_NEAR(got.red(), tint.red(), 3) << x << "," << y;
            EXPECT_NEAR(got.green(), tint.green(), 3) << x << "," << y;
            EXPECT_NEAR(got.blue(), tint.blue(), 3) << x << "," << y;
        }

    // Disabled: half the alpha; a translucent tint multiplies in.
    const QImage disabled = icon.pixmap(QSize(4, 4), QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_NEAR(disabled.pixelColor(3, 0).alpha(), 127, 1);
    const QImage translucent = SystemSymbols::tinted(original, QColor(20, 40, 200, 128))
                                   .pixmap(QSize(4, 4)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_NEAR(translucent.pixelColor(3, 1).alpha(), 128, 1);
    EXPECT_EQ(translucent.pixelColor(0, 1).alpha(), 0);

    // At a scale of 2 the shapes fill the larger pixmap, and a symbol's
    // drawing takes the colour too.
    const QPixmap scaled = icon.pixmap(QSize(4, 4), 2.0);
    EXPECT_EQ(scaled.size(), QSize(8, 8));
    EXPECT_NEAR(scaled.toImage().convertToFormat(QImage::Format_ARGB32).pixelColor(7, 7).alpha(), 255, 1);
    const QIcon symbol = SystemSymbols::tinted(SystemSymbols::image(QStringLiteral("gearshape")), QColor(Qt::red));
    EXPECT_EQ(inkOf(symbol.pixmap(QSize(24, 24)).toImage()).strongest, QColor(Qt::red));
    EXPECT_EQ(symbol.pixmap(QSize(24, 24), 2.0).size(), QSize(48, 48));
    EXPECT_EQ(SystemSymbols::image(QStringLiteral("gearshape")).pixmap(QSize(24, 24), 2.0).size(), QSize(48, 48));

    // Nothing to tint, or nothing to tint with: unchanged.
    EXPECT_TRUE(SystemSymbols::tinted(QIcon(), tint).isNull());
    const QImage untouched = SystemSymbols::tinted(original, QColor()).pixmap(QSize(4, 4)).toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(untouched.pixelColor(3, 0), source.pixelColor(3, 0));
}
