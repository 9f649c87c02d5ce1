#pragma once

#include "extraction/HVInfoExtractor.h"

// GitHub Desktop: the text of the first toolbar button (the current
// repository) as the one path component; a later window's text replaces an
// earlier one's.
class GitHubDesktopInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("GitHubDesktopInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);
};
