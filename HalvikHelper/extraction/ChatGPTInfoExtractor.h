#pragma once

#include "extraction/HVInfoExtractor.h"

// ChatGPT: the open conversation's name (with its project's name when it
// belongs to one), read from the first window's sidebar, toolbar or
// conversation list; "New Chat" for an empty conversation list.
class ChatGPTInfoExtractor : public HVApplicationInfoExtractor {
public:
    static QString className() { return QStringLiteral("ChatGPTInfoExtractor"); }
    static void writeDetailsForActivity(HVActivity& activity);
};
