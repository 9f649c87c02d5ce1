#pragma once

// The maker's web site: a main-application setting ("MakersSiteHost") holds
// its host; every address of the site derives from it, always over https.
// A stored value that is no plain host name falls back to the default.

#include <QString>
#include <QUrl>

namespace MakersSite {

inline const QString hostKey = QStringLiteral("MakersSiteHost");
inline const QString defaultHost = QStringLiteral("halvik.kestrova.info");

// The host in use (the setting when it is a valid host name, else the default).
QString host();
// Whether `text` is a plain host name (letters, digits, hyphens and dots; no
// scheme, port, path or user).
bool isValidHost(const QString& text);
// https://<host><path>?<query> (`path` begins with "/"; `query` may be
// empty and is given without "?").
QUrl url(const QString& path = QStringLiteral("/"), const QString& query = QString());

}  // namespace MakersSite
