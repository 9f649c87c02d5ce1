#pragma once

#include "extraction/HVInfoExtractor.h"

// Notion: the breadcrumb of the open page in the web content becomes the path
// components; without one, the window title becomes the document path.
class NotionInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("NotionInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);
};
