// The tracking loop's sampler on a private desktop, with the real provider:
// the frontmost window's title comes through the element tree the
// accessibility source reads, as the extractors expect it.
#include "PrivateDesktop.h"

#include "ActivityRecords/HVActivity.h"
#include "HalvikLegacy/HVHelper.h"
#include "accessibility/Accessibility.h"
#include "extraction/HVInfoExtractor.h"
#include "foundation/Scheduler.h"
#include "linux/LinuxDesktop.h"
#include "simulator/Desktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

bool eventually(const std::function<bool()>& condition, int milliseconds = 10000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

TEST(AtspiSampler, TheFrontmostWindowsTitleComesThroughTheElementTree)
{
    Scheduler::install(std::make_shared<VirtualScheduler>());
    HVInfoExtractor::resetForTesting();
    HVHelper::setAccessibilityAvailabilityHook([] { return AXIsProcessTrusted(); });

    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.start()) << desktop.error().toStdString();
    desktop.applyToProcess();
    DesktopTestClient client(desktop);
    ASSERT_TRUE(client.start()) << client.error().toStdString();
    ASSERT_TRUE(client.command(QStringLiteral("title Budget.ods")));
    ASSERT_TRUE(client.command(QStringLiteral("focus field")));

    auto provider = std::make_shared<LinuxDesktop>();
    {
        ScopedDesktop scope(provider);
        ASSERT_TRUE(eventually([&] {
            return provider->frontmostApplication() == client.pid()
                   && !AXUIElementCreateApplication(client.pid()).isNull();
        }));
        HVInfoExtractor::load();
        const auto activity = HVInfoExtractor::currentActivity();
        ASSERT_TRUE(activity);
        EXPECT_EQ(activity->applicationProcessIdentifier(), client.pid());
        EXPECT_EQ(activity->details()->windowTitle(), std::optional<QString>(QStringLiteral("Budget.ods")));
        // Through the element tree, not the window list.
        EXPECT_TRUE(HVInfoExtractor::hasSuccessfullyFetchedAccessibilityWindow());
        EXPECT_TRUE(HVInfoExtractor::hasSuccessfullyUsedAccessibility());
        // The main and the focused window: the same one (without an
        // identifier both are taken).
        ASSERT_TRUE(activity->accessibilityWindows());
        ASSERT_FALSE(activity->accessibilityWindows()->isEmpty());
        for (const AXUIElement& window : *activity->accessibilityWindows()) {
            EXPECT_EQ(window, activity->accessibilityWindows()->first());
        }
        AXValue role;
        EXPECT_EQ(
            AXUIElementCopyAttributeValue(activity->accessibilityWindows()->first(), QStringLiteral("AXRole"), &role),
            AXError::success);
        EXPECT_EQ(role, AXValue::fromString(QStringLiteral("AXWindow")));
    }
    provider.reset();
    HVInfoExtractor::resetForTesting();
    HVHelper::resetForTesting();
    Scheduler::reset();
}

}  // namespace
