#include "kits/GlobalKeyGrabber.h"

#ifdef HALVIK_KITS_HAVE_XCB
#include "kits/X11KeyGrabber.h"
#endif

std::unique_ptr<GlobalKeyGrabber> makeDefaultKeyGrabber()
{
#ifdef HALVIK_KITS_HAVE_XCB
    if (auto grabber = makeX11KeyGrabber()) return grabber;
#endif
    return std::make_unique<NullKeyGrabber>();
}
