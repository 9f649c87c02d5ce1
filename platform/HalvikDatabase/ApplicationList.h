#pragma once

// Known applications by bundle identifier, and small text and date helpers
// the programs reach through the database framework.

#include <QSet>
#include <QString>
#include <QStringList>

#include <cmath>
#include <optional>

class Bundle;

namespace ApplicationList {
// The known web browsers.
const QStringList& webBrowsing();
// The Chromium-based browsers among them (and a few others).
const QSet<QString>& chromeBasedBrowserBundleIDs();
}  // namespace ApplicationList

// The text without invisible control and format characters (Unicode Cc, Cf).
QString removingInvisibleControlCharacters(const QString& text);

// A bundle's user-visible name; none for a bundle without a usable name.
std::optional<QString> localizedName(const Bundle& bundle);

// Date.withoutFractionalSeconds: the time with its fraction of a second
// dropped (towards the past).
inline double withoutFractionalSeconds(double secondsSinceReferenceDate)
{
    return std::floor(secondsSinceReferenceDate);
}
