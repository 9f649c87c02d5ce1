#pragma once

#include <QString>

// Small text helpers the extraction code needs and the shared text module
// does not offer yet.
namespace TextExtras {

// The last component of a slash-separated path, as Foundation's
// lastPathComponent answers it: trailing slashes do not count ("/a/b/" gives
// "b"), "/" gives "/", and an empty path gives "".
inline QString lastPathComponent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path.at(end - 1) == QLatin1Char('/')) --end;
    const QString trimmed = path.left(end);
    if (trimmed == QLatin1String("/")) return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

}  // namespace TextExtras
