#include "shell/Utilities.h"

#include <QStringDecoder>

QString base64EncodedString(const QByteArray& data, Base64EncodingOptions options)
{
    const QByteArray plain = data.toBase64();
    qsizetype lineLength = 0;
    if (options & Base64LineLength64Characters) lineLength = 64;
    else if (options & Base64LineLength76Characters) lineLength = 76;
    if (lineLength == 0 || plain.size() <= lineLength) return QString::fromLatin1(plain);
    QByteArray separator;
    if (options & Base64EndLineWithCarriageReturn) separator += '\r';
    if (options & Base64EndLineWithLineFeed) separator += '\n';
    if (separator.isEmpty()) separator = "\r\n";
    QByteArray out;
    out.reserve(plain.size() + (plain.size() / lineLength + 1) * separator.size());
    for (qsizetype at = 0; at < plain.size(); at += lineLength) {
        if (at > 0) out += separator;
        out += plain.mid(at, lineLength);
    }
    return QString::fromLatin1(out);
}

std::optional<QByteArray> dataFromBase64(const QString& text, Base64DecodingOptions options)
{
    QByteArray input;
    input.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool alphabet = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
            || u == '/' || u == '=';
        if (alphabet) input += char(u);
        else if (!(options & Base64IgnoreUnknownCharacters)) return std::nullopt;
    }
    // Padded groups of four; padding only at the end.
    if (input.size() % 4 != 0) return std::nullopt;
    const qsizetype firstPad = input.indexOf('=');
    if (firstPad >= 0) {
        if (input.size() - firstPad > 2) return std::nullopt;
        for (qsizetype i = firstPad; i < input.size(); ++i)
            if (input[i] != '=') return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(input, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

QString urlSafeBase64FromBase64(const QString& base64)
{
    QString out = base64;
    for (QChar& c : out) {
        if (c == QLatin1Char('+')) c = QLatin1Char('-');
        else if (c == QLatin1Char('/')) c = QLatin1Char('_');
        else if (c == QLatin1Char('=')) c = QLatin1Char('.');
    }
    return out;
}

QString base64FromURLSafeBase64(const QString& urlSafe)
{
    QString out = urlSafe;
    for (QChar& c : out) {
        if (c == QLatin1Char('-')) c = QLatin1Char('+');
        else if (c == QLatin1Char('_')) c = QLatin1Char('/');
        else if (c == QLatin1Char('.')) c = QLatin1Char('=');
    }
    return out;
}

QString urlSafeBase64EncodedString(const QByteArray& data, Base64EncodingOptions options)
{
    return urlSafeBase64FromBase64(base64EncodedString(data, options));
}

QByteArray urlSafeBase64EncodedData(const QByteArray& data, Base64EncodingOptions options)
{
    return urlSafeBase64EncodedString(data, options).toUtf8();
}

std::optional<QByteArray> dataFromURLSafeBase64(const QString& text, Base64DecodingOptions options)
{
    return dataFromBase64(base64FromURLSafeBase64(text), options);
}

std::optional<QByteArray> dataFromURLSafeBase64Data(const QByteArray& utf8, Base64DecodingOptions options)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError()) return std::nullopt;
    return dataFromURLSafeBase64(text, options);
}
