#include "appkit/Screen.h"

#include "simulator/Desktop.h"

QList<Screen> Screen::screens()
{
    QList<Screen> result;
    for (const auto& s : Desktop::current()->screens())
        result.append(Screen(s.frame, s.visibleFrame.isNull() ? s.frame : s.visibleFrame, s.backingScaleFactor, s.name));
    return result;
}

std::optional<Screen> Screen::mainScreen()
{
    const auto all = screens();
    if (all.isEmpty()) return std::nullopt;
    return all.first();
}
