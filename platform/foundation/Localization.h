#pragma once

// Localised user-visible text. Every string is looked up by its English text
// (the key) with the translator's comment, which names its context, as the
// disambiguation of Qt's translation machinery; without a translation the
// English key itself is answered. Format strings keep the system's "%@"
// placeholders in the key; they are filled in order.

#include <QString>
#include <QStringList>

#include <type_traits>

namespace Localization {

// The translation context every string is looked up in.
inline constexpr const char* defaultTable = "Localizable";

// NSLocalizedString(key, comment).
QString localizedString(const char* key, const char* comment);
QString localizedString(const QString& key, const QString& comment,
                        const char* table = defaultTable);

// Rewrites printf/Foundation placeholders into Qt's numbered ones: "%@",
// "%d", "%ld", "%lu", "%i", "%u", "%f", "%s"… become "%1", "%2"… in order;
// positional "%2$@" becomes "%2"; "%%" becomes "%". Everything else is kept.
QString convertingFormatSpecifiers(const QString& format);

// Fills a Foundation-style format with already formatted arguments, in
// order. Placeholders without an argument are left empty; the arguments'
// own text is never re-scanned for placeholders.
QString format(const QString& format, const QStringList& arguments);

inline QString toArgument(const QString& s) { return s; }
inline QString toArgument(const char* s) { return QString::fromUtf8(s); }
template <typename T>
    requires std::is_arithmetic_v<T>
QString toArgument(T value)
{
    if constexpr (std::is_same_v<T, bool>) return value ? QStringLiteral("YES") : QStringLiteral("NO");
    else return QString::number(value);
}

// localizedString(key, comment) with its placeholders filled from `args`.
template <typename... Args>
QString localizedFormat(const char* key, const char* comment, const Args&... args)
{
    return format(localizedString(key, comment), QStringList{toArgument(args)...});
}

}  // namespace Localization

// The one localisation call: L("Pause App Tracking for…", "Status Menu: Title of the pause submenu.")
inline QString L(const char* key, const char* comment)
{
    return Localization::localizedString(key, comment);
}
