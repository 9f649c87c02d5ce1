#include "HalvikUI/EditTimeEntryFromURLCommand.h"

#include <QStringList>

std::optional<qint64> EditTimeEntryFromURLCommand::timeEntryID(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("halvik2") || url.host(QUrl::FullyDecoded).compare(route, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    if (url.hasQuery() || url.hasFragment()) return std::nullopt;
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/'))) return std::nullopt;
    path.remove(0, 1);
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    if (path.isEmpty() || path.size() > 20) return std::nullopt;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == QLatin1Char('-') && i == 0 && path.size() > 1) continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const qint64 id = path.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return id;
}

bool EditTimeEntryFromURLCommand::handle(const QUrl& url, const std::function<void(qint64)>& editTaskActivityBlock)
{
    const auto id = timeEntryID(url);
    if (!id) return false;
    if (editTaskActivityBlock) editTaskActivityBlock(*id);
    return true;
}
