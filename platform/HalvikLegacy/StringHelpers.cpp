#include "HalvikLegacy/StringHelpers.h"

namespace HalvikLegacy {

QString replacing(const QString& text, const RegularExpression* expression, RegularExpression::MatchingOptions options,
                  const QString& templ)
{
    return Text::replacing(text, expression, templ, options);
}

QString replacing(const QString& text, const RegularExpression& expression, RegularExpression::MatchingOptions options,
                  const QString& templ)
{
    return Text::replacing(text, expression, templ, options);
}

}  // namespace HalvikLegacy
