#pragma once

// The system side of global shortcuts: something that can take a key
// combination for this process whichever application is active, and
// reports when it is pressed. `ShortcutMonitor` is its only user.
//
// Providers:
//   - the X11 grabber, where the application runs on an X11 display
//     (platform "xcb" with a native connection);
//   - the null grabber everywhere else: nothing is grabbed, and the first
//     attempt logs once per process that global shortcuts are unavailable;
//   - fakes in tests.
//
// Used on the main thread only.

#include "HalvikLegacy/StartTaskShortcut.h"

#include <functional>
#include <memory>

class GlobalKeyGrabber {
public:
    using ActivationHandler = std::function<void(int grabId)>;

    virtual ~GlobalKeyGrabber() = default;

    // Whether grabs can work at all here.
    virtual bool isAvailable() const = 0;
    // Takes `shortcut` under `grabId` (unique among live grabs); answers
    // whether the system granted it.
    virtual bool grab(int grabId, const KeyboardShortcut& shortcut) = 0;
    // Releases a grab (nothing for an unknown id).
    virtual void ungrab(int grabId) = 0;

    // Called with the grab id each time a grabbed combination is pressed.
    void setActivationHandler(ActivationHandler handler) { handler_ = std::move(handler); }

protected:
    void activated(int grabId) const
    {
        if (handler_) handler_(grabId);
    }

private:
    ActivationHandler handler_;
};

// Grabs nothing; logs once per process that global shortcuts are not
// available on this display.
class NullKeyGrabber final : public GlobalKeyGrabber {
public:
    bool isAvailable() const override { return false; }
    bool grab(int grabId, const KeyboardShortcut& shortcut) override;
    void ungrab(int grabId) override {}
};

// The grabber for this process's display: the X11 one when the GUI
// application runs on X11, else the null one.
std::unique_ptr<GlobalKeyGrabber> makeDefaultKeyGrabber();
