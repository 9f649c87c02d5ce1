#pragma once

// The window server's window list and the screen-recording permission, as
// the installed desktop provider (simulator/Desktop.h) reports them.

#include <QLatin1String>
#include <QList>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <sys/types.h>

#include <cstdint>
#include <optional>

// Options of CGWindowListCopyWindowInfo (the platform's bit values; on-screen
// only together with exclude-desktop-elements is 17).
enum CGWindowListOption : std::uint32_t {
    kCGWindowListOptionAll = 0,
    kCGWindowListOptionOnScreenOnly = 1u << 0,
    kCGWindowListOptionOnScreenAboveWindow = 1u << 1,
    kCGWindowListOptionOnScreenBelowWindow = 1u << 2,
    kCGWindowListOptionIncludingWindow = 1u << 3,
    kCGWindowListExcludeDesktopElements = 1u << 4,
};
using CGWindowID = std::uint32_t;
inline constexpr CGWindowID kCGNullWindowID = 0;

// Sharing states of a window.
enum CGWindowSharingType : int {
    kCGWindowSharingNone = 0,
    kCGWindowSharingReadOnly = 1,
    kCGWindowSharingReadWrite = 2,
};

// One window of the list. Every field may be missing, as in the platform's
// dictionaries (a window name is missing without the screen-recording
// permission, for instance).
struct WindowListEntry {
    std::optional<CGWindowID> windowNumber;
    std::optional<pid_t> ownerPID;
    std::optional<QString> ownerName;
    std::optional<int> sharingState;
    std::optional<int> layer;
    std::optional<QString> name;
    // Top-left origin, y down (the window server's coordinates).
    std::optional<QRectF> bounds;
    std::optional<bool> isOnscreen;
    std::optional<double> alpha;
    // Whether the entry sits on the desktop layer (excluded by
    // kCGWindowListExcludeDesktopElements).
    bool isDesktopElement = false;

    // The platform's dictionary form: the kCGWindow… keys below; bounds as a
    // dictionary with "X", "Y", "Width" and "Height" (doubles); absent
    // fields are absent keys.
    QVariantMap dictionary() const;

    friend bool operator==(const WindowListEntry&, const WindowListEntry&) = default;
};

inline constexpr QLatin1String kCGWindowNumber{"kCGWindowNumber"};
inline constexpr QLatin1String kCGWindowOwnerPID{"kCGWindowOwnerPID"};
inline constexpr QLatin1String kCGWindowOwnerName{"kCGWindowOwnerName"};
inline constexpr QLatin1String kCGWindowSharingState{"kCGWindowSharingState"};
inline constexpr QLatin1String kCGWindowLayer{"kCGWindowLayer"};
inline constexpr QLatin1String kCGWindowName{"kCGWindowName"};
inline constexpr QLatin1String kCGWindowBounds{"kCGWindowBounds"};
inline constexpr QLatin1String kCGWindowIsOnscreen{"kCGWindowIsOnscreen"};
inline constexpr QLatin1String kCGWindowAlpha{"kCGWindowAlpha"};

// The windows, front to back, filtered by `options`: on-screen-only drops
// windows that are not on screen; exclude-desktop-elements drops desktop
// entries; the above/below/including options are relative to
// `relativeToWindow`.
QList<WindowListEntry> CGWindowListCopyWindowInfo(std::uint32_t options, CGWindowID relativeToWindow);
// The same list in dictionary form.
QList<QVariantMap> CGWindowListCopyWindowInfoDictionaries(std::uint32_t options, CGWindowID relativeToWindow);

// Whether this process may record the screen (read other applications'
// window names).
bool CGPreflightScreenCaptureAccess();
// Asks for the permission (recorded by the simulated desktop); answers
// whether it is granted now.
bool CGRequestScreenCaptureAccess();

// Seconds since the user last touched keyboard or mouse.
double CGEventSourceSecondsSinceLastEventType();
