#include "HalvikUI/PasteboardIDWrapper.h"

#include "HalvikDatabase/Database.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

PasteboardType PasteboardIDWrapper::projectIDsType()
{
    return QStringLiteral("application/x-halvik-project-identifiers");
}

PasteboardType PasteboardIDWrapper::filterIDsType()
{
    return QStringLiteral("application/x-halvik-filter-identifiers");
}

QString PasteboardIDWrapper::databaseIdentity(const Database& db)
{
    const QFileInfo info(db.path());
    const QString canonical = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    return QString::fromLatin1(QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

bool PasteboardIDWrapper::write(Pasteboard& pasteboard, const PasteboardType& type, const Database& db,
                                const std::vector<qint64>& ids)
{
    if (ids.empty() || ids.size() > size_t(maximumCount)) return false;
    QJsonArray array;
    for (qint64 id : ids) array.append(QString::number(id));
    QJsonObject object;
    object.insert(QStringLiteral("database"), databaseIdentity(db));
    object.insert(QStringLiteral("ids"), array);
    if (!pasteboard.setData(QJsonDocument(object).toJson(QJsonDocument::Compact), type)) return false;
    pasteboard.markAsOurs();
    return true;
}

std::vector<qint64> PasteboardIDWrapper::read(const Pasteboard& pasteboard, const PasteboardType& type, const Database& db)
{
    if (!pasteboard.isOurs()) return {};
    const auto data = pasteboard.dataForType(type);
    // Ten thousand ids fit in well under a megabyte.
    if (!data || data->size() > 1024 * 1024) return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("database")).toString() != databaseIdentity(db)) return {};
    const QJsonArray array = object.value(QStringLiteral("ids")).toArray();
    if (array.isEmpty() || array.size() > maximumCount) return {};
    std::vector<qint64> ids;
    ids.reserve(size_t(array.size()));
    for (const QJsonValue& value : array) {
        bool ok = false;
        const qint64 id = value.isString() ? value.toString().toLongLong(&ok) : 0;
        if (!ok || id <= 0) return {};
        ids.push_back(id);
    }
    return ids;
}
