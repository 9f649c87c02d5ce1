#include "appkit/ControlsScreenshots.h"
#include "appkit/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {

// Renders this area's screenshots in both palettes; with
// HALVIK_SCREENSHOT_DIR set they are also written there as PNG files.
TEST(ControlsScreenshotsTest, RenderEveryRegisteredPicture)
{
    screenshots::resetForTesting();
    registerControlsScreenshots();
    const QList<screenshots::Entry> entries = screenshots::entries();
    ASSERT_EQ(entries.size(), 2);
    const QString folder = qEnvironmentVariable("HALVIK_SCREENSHOT_DIR");
    const QPalette original = QApplication::palette();
    for (const auto& entry : entries) {
        for (bool dark : {false, true}) {
            if (dark && !entry.alsoDark) continue;
            screenshots::Context context;
            context.dark = dark;
            context.palette = dark ? screenshots::darkPalette() : screenshots::lightPalette();
            QApplication::setPalette(context.palette);
            const QImage image = entry.render(context);
            const QString name = entry.name + (dark ? QStringLiteral("-dark") : QString());
            EXPECT_EQ(screenshots::problemWithImage(image), QString()) << name.toStdString();
            EXPECT_GE(image.width(), 600) << name.toStdString();
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
            }
        }
    }
    QApplication::setPalette(original);
    screenshots::resetForTesting();
}

}  // namespace
