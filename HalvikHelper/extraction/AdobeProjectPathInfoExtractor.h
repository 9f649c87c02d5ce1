#pragma once

#include "extraction/HVInfoExtractor.h"

#include <optional>
#include <utility>

// Premiere Pro and After Effects: the project path shown in the window title
// becomes the document path; the rest of the title (without the
// application's name and version) stays as the window title.
class AdobeProjectPathInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("AdobeProjectPathInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);

    // The project path in a window title and what remains of the title
    // without it (nullopt when nothing remains); (nullopt, nullopt) without
    // a project path.
    static std::pair<std::optional<QString>, std::optional<QString>> projectPathAndTitle(const QString& title);
};
