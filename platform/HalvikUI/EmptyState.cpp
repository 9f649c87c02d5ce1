#include "HalvikUI/EmptyState.h"

#include "appkit/SystemColors.h"
#include "foundation/Localization.h"

AttributedString emptyStateAttributedString(const QString& title, const QString& message, const QColor& color,
                                            const QFont& titleFont, const QFont& messageFont,
                                            const std::optional<QString>& extraLinkText,
                                            const std::optional<QUrl>& extraLinkURL,
                                            const std::optional<QFont>& extraLinkFont)
{
    AttributedString text;
    text.setAlignment(Qt::AlignHCenter);
    text.append(title, titleFont, color);
    text.append(QStringLiteral("\n"), titleFont, color);
    text.append(message, messageFont, color);
    if (extraLinkText && !extraLinkText->isEmpty() && extraLinkURL && extraLinkURL->isValid())
        text.append(*extraLinkText, extraLinkFont.value_or(messageFont), SystemColors::linkColor(), *extraLinkURL);
    return text;
}

QString noDataHeading()
{
    return L("Nothing to Show", "Layout: No Data: Heading of the text shown when the main window has nothing to show.");
}

QString noActivitiesInCurrentDateRangeMessage()
{
    return L("No activities have been recorded in the selected date range.",
             "Layout: No Data: Message when no activities were recorded in the selected date range.");
}
