// The delegate's self-relaunch and update watching; the work is done by
// the process-wide HelperRelauncher.

#include "app/HVHelperAppDelegate.h"

#include "app/HelperRelauncher.h"

void HVHelperAppDelegate::relaunchWithDelay(double delay, const QVariantMap& attributes)
{
    HelperRelauncher::shared().relaunchWithDelay(delay, attributes);
}

void HVHelperAppDelegate::relaunch(QObject*)
{
    relaunchWithDelay(HelperRelauncher::updateRelaunchDelay, QVariantMap{{QStringLiteral("reason"), QStringLiteral("IBAction")}});
}

void HVHelperAppDelegate::pathWatcher(PathWatcher&, const PathWatcherEvent& event)
{
    std::weak_ptr<HVHelperAppDelegate> weak = weak_from_this();
    HelperRelauncher::shared().updateEventOccurred(event, currentAppBuild, [weak] {
        // Removes the status item and prepares the tracking loop; the answer
        // does not matter here, the termination request follows the relaunch.
        if (auto self = weak.lock()) (void)self->applicationShouldTerminate(NSApp());
    });
}
