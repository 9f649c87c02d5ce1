#pragma once

// Internal: the X11 grabber (built only where libxcb is available). Grabs
// key combinations on the root window of Qt's xcb connection, in every
// combination of Caps Lock and Num Lock, and reports presses from Qt's
// native event stream on the main queue. Key auto-repeat does not report
// again.

#include "kits/GlobalKeyGrabber.h"

#include <memory>

// The grabber when the GUI application runs on X11 with a native
// connection, else null.
std::unique_ptr<GlobalKeyGrabber> makeX11KeyGrabber();
