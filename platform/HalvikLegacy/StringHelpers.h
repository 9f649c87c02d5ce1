#pragma once

#include "foundation/Text.h"

#include <QString>
#include <optional>

// The string helpers of this framework, over Foundation's text semantics
// (foundation/Text.h): an empty prefix or suffix never matches, ranges are
// in UTF-16 code units, an absent or invalid expression finds nothing.
namespace HalvikLegacy {

using Text::RegularExpression;
using Text::TextCheckingResult;
using Text::TextRange;
using Text::TruncatePosition;

// These are Foundation's own helpers (the same functions, so a call that
// also finds them through its arguments is not ambiguous):
//   removingPrefixIfPresent(text, prefix), removingSuffixIfPresent(text, suffix)
//     - the text without the prefix / suffix when it has it, else unchanged;
//   firstMatch(text, expression[, options]) - the first match with its
//     capture ranges, or nothing;
//   matches(text, expression[, options]) - whether there is a match;
//   truncated(text, length, at) - at most `length` grapheme clusters, cut at
//     `at` with an ellipsis added (head keeps the end, middle both ends,
//     tail the start); never cuts a surrogate pair or a combining sequence.
using Text::firstMatch;
using Text::matches;
using Text::removingPrefixIfPresent;
using Text::removingSuffixIfPresent;
using Text::replacing;
using Text::truncated;

// replacing(_:options:withTemplate:): every match replaced by `templ` ("$1"
// inserts group 1), with the arguments in that order.
QString replacing(const QString& text, const RegularExpression* expression, RegularExpression::MatchingOptions options,
                  const QString& templ);
QString replacing(const QString& text, const RegularExpression& expression, RegularExpression::MatchingOptions options,
                  const QString& templ);

}  // namespace HalvikLegacy
