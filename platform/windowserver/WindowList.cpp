#include "windowserver/WindowList.h"

#include "simulator/Desktop.h"

#include <QCoreApplication>

QVariantMap WindowListEntry::dictionary() const
{
    QVariantMap d;
    if (windowNumber) d.insert(kCGWindowNumber, static_cast<qint64>(*windowNumber));
    if (ownerPID) d.insert(kCGWindowOwnerPID, static_cast<qint64>(*ownerPID));
    if (ownerName) d.insert(kCGWindowOwnerName, *ownerName);
    if (sharingState) d.insert(kCGWindowSharingState, static_cast<qint64>(*sharingState));
    if (layer) d.insert(kCGWindowLayer, static_cast<qint64>(*layer));
    if (name) d.insert(kCGWindowName, *name);
    if (bounds) {
        QVariantMap b;
        b.insert(QStringLiteral("X"), bounds->x());
        b.insert(QStringLiteral("Y"), bounds->y());
        b.insert(QStringLiteral("Width"), bounds->width());
        b.insert(QStringLiteral("Height"), bounds->height());
        d.insert(kCGWindowBounds, b);
    }
    if (isOnscreen) d.insert(kCGWindowIsOnscreen, *isOnscreen);
    if (alpha) d.insert(kCGWindowAlpha, *alpha);
    return d;
}

QList<WindowListEntry> CGWindowListCopyWindowInfo(std::uint32_t options, CGWindowID relativeToWindow)
{
    const auto provider = Desktop::current();
    const QList<WindowListEntry> all = provider->windowList();

    // Position of the reference window for the above/below/including options.
    qsizetype reference = -1;
    if (relativeToWindow != kCGNullWindowID) {
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i].windowNumber && *all[i].windowNumber == relativeToWindow) {
                reference = i;
                break;
            }
        }
    }
    const bool above = options & kCGWindowListOptionOnScreenAboveWindow;
    const bool below = options & kCGWindowListOptionOnScreenBelowWindow;
    const bool including = options & kCGWindowListOptionIncludingWindow;
    const bool onScreenOnly = (options & kCGWindowListOptionOnScreenOnly) || above || below;
    const bool relative = relativeToWindow != kCGNullWindowID && (above || below || including);
    if (relative && reference < 0) return {};

    // Without the screen-recording permission other processes' window names
    // are not shown.
    const bool mayReadNames = provider->screenCaptureAccess();
    const pid_t self = static_cast<pid_t>(QCoreApplication::applicationPid());

    QList<WindowListEntry> result;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const WindowListEntry& entry = all[i];
        if (relative) {
            const bool keep = (including && i == reference) || (above && i < reference) || (below && i > reference);
            if (!keep) continue;
        }
        if (onScreenOnly && entry.isOnscreen.has_value() && !*entry.isOnscreen) continue;
        if ((options & kCGWindowListExcludeDesktopElements) && entry.isDesktopElement) continue;
        WindowListEntry copy = entry;
        if (!mayReadNames && (!copy.ownerPID || *copy.ownerPID != self)) copy.name.reset();
        result.append(copy);
    }
    return result;
}

QList<QVariantMap> CGWindowListCopyWindowInfoDictionaries(std::uint32_t options, CGWindowID relativeToWindow)
{
    QList<QVariantMap> result;
    for (const auto& entry : CGWindowListCopyWindowInfo(options, relativeToWindow)) result.append(entry.dictionary());
    return result;
}

bool CGPreflightScreenCaptureAccess()
{
    return Desktop::current()->screenCaptureAccess();
}

bool CGRequestScreenCaptureAccess()
{
    return Desktop::current()->requestScreenCaptureAccess();
}

double CGEventSourceSecondsSinceLastEventType()
{
    return Desktop::current()->secondsSinceLastUserInput();
}
