#include "MakersSite.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include <QRegularExpression>

namespace MakersSite {

bool isValidHost(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return pattern.match(text).hasMatch();
}

QString host()
{
    const auto stored = MainAppPreferences::sharedInstance().getString(hostKey);
    if (stored && isValidHost(*stored)) return stored->toLower();
    return defaultHost;
}

QUrl url(const QString& path, const QString& query)
{
    QUrl result;
    result.setScheme(QStringLiteral("https"));
    result.setHost(host());
    result.setPath(path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
    if (!query.isEmpty()) result.setQuery(query);
    return result;
}

}  // namespace MakersSite
