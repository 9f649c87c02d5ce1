#include "shell/Utilities.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Swift-style fatal error: "<file>:<line>: Fatal error: <message>", naming
// this helper's own location, then an immediate stop.
[[noreturn]] void fatalError(const QString& message, const char* file, int line)
{
    const QByteArray text = QStringLiteral("%1:%2: Fatal error: %3\n")
                                .arg(QString::fromLatin1(file))
                                .arg(line)
                                .arg(message)
                                .toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void fatalMethodNotImplemented(const QString& file, const QString& function)
{
    fatalError(QStringLiteral("Method ") + file + QLatin1Char(':') + function + QStringLiteral(" not implemented"),
               "shell/FatalMethodNotImplemented.cpp", __LINE__);
}

QString sourceFileIdentifier(const char* path)
{
    const QString p = QString::fromUtf8(path);
    const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() < 2) return p;
    return parts[parts.size() - 2] + QLatin1Char('/') + parts.last();
}
