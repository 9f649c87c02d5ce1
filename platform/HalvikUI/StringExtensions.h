#pragma once

// HalvikUI's string and collection members, under its own names; the
// semantics live in the shared text module.

#include "foundation/Text.h"

using Text::firstNonNil;
using Text::removingTitlePrefixesAndSuffixes;
using Text::removingTrailingEmojiAndWhitespace;
