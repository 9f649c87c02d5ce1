#pragma once

// The text a view shows when it has nothing to show: a heading, a message and
// an optional link, centred, in one attributed string.
//
// Main thread for the fonts and colours; the strings are safe anywhere.

#include "HalvikUI/AttributedString.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QUrl>

#include <optional>

// emptyStateAttributedString(title:message:color:titleFont:messageFont:
// extraLinkText:extraLinkURL:extraLinkFont:): the title in its font, a line
// break, then the message in its font, both in `color`; then, when both a link
// text and a link target are given, the link text in the link font (the
// message font without one) in the link colour, carrying the target. Centred.
AttributedString emptyStateAttributedString(const QString& title, const QString& message, const QColor& color,
                                            const QFont& titleFont, const QFont& messageFont,
                                            const std::optional<QString>& extraLinkText = std::nullopt,
                                            const std::optional<QUrl>& extraLinkURL = std::nullopt,
                                            const std::optional<QFont>& extraLinkFont = std::nullopt);

// The heading of the main window's no-data text (localised).
QString noDataHeading();
// Why nothing shows for a date range without any activity (localised).
QString noActivitiesInCurrentDateRangeMessage();
