#include "extraction/BrowserMediaExtractorSettings.h"

#include "HalvikLegacy/HelperPreferences.h"
#include "foundation/ProcessInfo.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QVariantMap>
#include <QtGlobal>

#include <mutex>

namespace {

struct Snapshot {
    std::mutex mutex;
    std::shared_ptr<const BrowserMediaExtractorSettings::Safari> safari;
    std::shared_ptr<const BrowserMediaExtractorSettings::AdobeExpressions> adobe;
    bool firefoxSuffixRead = false;
    std::optional<QString> firefoxSuffix;
};

Snapshot& snapshot()
{
    static Snapshot instance;
    return instance;
}

// The largest strings file read (Safari's own are far smaller).
constexpr qint64 maximumStringsFileSize = 8 * 1024 * 1024;

// The text-form strings table: `"key" = "value";` pairs with C comments;
// keys and values are quoted (with \" \\ \n \t \r \Uxxxx escapes) or bare
// words. Nothing for anything else.
class StringsTableParser {
public:
    explicit StringsTableParser(const QString& text) : m_text(text) {}

    std::optional<QVariantMap> parse()
    {
        QVariantMap table;
        for (;;) {
            if (!skipSpaceAndComments()) return std::nullopt;
            if (atEnd()) return table;
            const auto key = token();
            if (!key || !skipSpaceAndComments()) return std::nullopt;
            QString value = *key;
            if (peek() == QLatin1Char('=')) {
                ++m_position;
                if (!skipSpaceAndComments()) return std::nullopt;
                const auto v = token();
                if (!v || !skipSpaceAndComments()) return std::nullopt;
                value = *v;
            }
            if (peek() != QLatin1Char(';')) return std::nullopt;
            ++m_position;
            table.insert(*key, value);
        }
    }

private:
    bool atEnd() const { return m_position >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_position); }

    // False for a comment that never ends.
    bool skipSpaceAndComments()
    {
        while (!atEnd()) {
            const QChar c = peek();
            if (c.isSpace() || c == QChar(0xFEFF)) {
                ++m_position;
            } else if (c == QLatin1Char('/') && m_position + 1 < m_text.size()
                       && m_text.at(m_position + 1) == QLatin1Char('*')) {
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_position + 2);
                if (end < 0) return false;
                m_position = end + 2;
            } else if (c == QLatin1Char('/') && m_position + 1 < m_text.size()
                       && m_text.at(m_position + 1) == QLatin1Char('/')) {
                const qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_position);
                m_position = end < 0 ? m_text.size() : end + 1;
            } else {
                return true;
            }
        }
        return true;
    }

    std::optional<QString> token()
    {
        if (peek() == QLatin1Char('"')) return quoted();
        QString word;
        while (!atEnd()) {
            const QChar c = peek();
            if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('-')
                  || c == QLatin1Char('$') || c == QLatin1Char(':') || c == QLatin1Char('/')))
                break;
            word.append(c);
            ++m_position;
        }
        if (word.isEmpty()) return std::nullopt;
        return word;
    }

    std::optional<QString> quoted()
    {
        ++m_position;  // the opening quote
        QString result;
        while (!atEnd()) {
            const QChar c = m_text.at(m_position++);
            if (c == QLatin1Char('"')) return result;
            if (c != QLatin1Char('\\')) {
                result.append(c);
                continue;
            }
            if (atEnd()) return std::nullopt;
            const QChar e = m_text.at(m_position++);
            switch (e.unicode()) {
            case 'n': result.append(QLatin1Char('\n')); break;
            case 't': result.append(QLatin1Char('\t')); break;
            case 'r': result.append(QLatin1Char('\r')); break;
            case 'U':
            case 'u': {
                if (m_position + 4 > m_text.size()) return std::nullopt;
                bool ok = false;
                const uint code = m_text.mid(m_position, 4).toUInt(&ok, 16);
                if (!ok) return std::nullopt;
                result.append(QChar(char16_t(code)));
                m_position += 4;
                break;
            }
            default: result.append(e); break;
            }
        }
        return std::nullopt;
    }

    const QString& m_text;
    qsizetype m_position = 0;
};

// A strings file as a dictionary: an XML property list or the text form.
// Binary property lists are not read (the file then gives no labels).
std::optional<QVariantMap> readStringsTable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maximumStringsFileSize) return std::nullopt;
    const QByteArray data = file.read(maximumStringsFileSize);
    if (data.trimmed().startsWith("<?xml") || data.trimmed().startsWith("<plist")) {
        return PropertyList::dictionaryFromXml(data);
    }
    // Text form: UTF-16 with a byte-order mark, else UTF-8.
    const auto encoding = QStringConverter::encodingForData(data).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    const QString text = decoder.decode(data);
    if (decoder.hasError()) return std::nullopt;
    if (text.trimmed().startsWith(QLatin1String("<?xml"))) return PropertyList::dictionaryFromXml(text.toUtf8());
    return StringsTableParser(text).parse();
}

std::shared_ptr<const BrowserMediaExtractorSettings::Safari> makeSafari()
{
    using Settings = BrowserMediaExtractorSettings;
    QString folder = UserDefaults::standard()
                         .stringForKey(Settings::safariLocalizedStringsFolderKey())
                         .value_or(Settings::defaultSafariLocalizedStringsFolder());
    if (folder.isEmpty()) folder = Settings::defaultSafariLocalizedStringsFolder();

    QList<QVariantMap> tables;
    for (const QString& code : Settings::languageCodes(ProcessInfo::preferredLanguages())) {
        const QString path = QDir(folder).filePath(code + QStringLiteral(".lproj/Localizable.strings"));
        if (auto table = readStringsTable(path)) tables.append(*table);
    }

    auto safari = std::make_shared<Settings::Safari>();
    QSet<QString> seen;
    for (const QString& key : Settings::safariPrivateWindowKeys()) {
        for (const QVariantMap& table : tables) {
            const QVariant value = table.value(key);
            if (value.typeId() != QMetaType::QString) continue;
            const QString label = Text::lowercased(value.toString());
            // An empty text would be contained in every title.
            if (label.isEmpty() || seen.contains(label)) continue;
            seen.insert(label);
            safari->privateWindowLabels.append(label);
        }
    }
    safari->privateAddressFieldMarkers = safari->privateWindowLabels;
    safari->privateAddressFieldMarkers.append(QStringLiteral("priv"));
    return safari;
}

std::shared_ptr<const BrowserMediaExtractorSettings::AdobeExpressions> makeAdobe()
{
    using Settings = BrowserMediaExtractorSettings;
    auto e = std::make_shared<Settings::AdobeExpressions>();
    e->projectPath = Text::RegularExpression(Settings::projectPathPattern());
    e->afterEffectsTitlePrefix = Text::RegularExpression(Settings::afterEffectsTitlePrefixPattern());
    e->premiereTitlePrefix = Text::RegularExpression(Settings::premiereTitlePrefixPattern());
    if (!e->projectPath.isValid() || !e->afterEffectsTitlePrefix.isValid() || !e->premiereTitlePrefix.isValid())
        qFatal("An Adobe title expression does not compile");
    return e;
}

}  // namespace

QStringList BrowserMediaExtractorSettings::safariPrivateWindowKeys()
{
    return {QStringLiteral("in a private window"), QStringLiteral("smart search field in a private window"),
            QStringLiteral("smart search field showing a secure address in a private window"),
            QStringLiteral("Private Browsing")};
}

QStringList BrowserMediaExtractorSettings::languageCodes(const QStringList& preferredLanguages)
{
    QStringList codes;
    for (const QString& identifier : preferredLanguages) {
        qsizetype end = identifier.size();
        for (const QChar separator : {QLatin1Char('-'), QLatin1Char('_')}) {
            const qsizetype at = identifier.indexOf(separator);
            if (at >= 0 && at < end) end = at;
        }
        const QString code = identifier.left(end);
        if (code.isEmpty() || codes.contains(code)) continue;
        bool plain = true;
        for (const QChar c : code) {
            if (!(c.isLetterOrNumber() && c.unicode() < 0x80)) plain = false;
        }
        if (plain) codes.append(code);
    }
    return codes;
}

std::shared_ptr<const BrowserMediaExtractorSettings::Safari> BrowserMediaExtractorSettings::safari()
{
    Snapshot& s = snapshot();
    std::lock_guard lock(s.mutex);
    if (!s.safari) s.safari = makeSafari();
    return s.safari;
}

std::optional<QString> BrowserMediaExtractorSettings::firefoxExtraPrivateBrowsingSuffix()
{
    Snapshot& s = snapshot();
    std::lock_guard lock(s.mutex);
    if (!s.firefoxSuffixRead) {
        const auto suffix = HelperPreferences::sharedInstance().getString(firefoxExtraPrivateBrowsingSuffixKey());
        if (suffix && !suffix->isEmpty()) s.firefoxSuffix = *suffix;
        s.firefoxSuffixRead = true;
    }
    return s.firefoxSuffix;
}

std::shared_ptr<const BrowserMediaExtractorSettings::AdobeExpressions> BrowserMediaExtractorSettings::adobeExpressions()
{
    Snapshot& s = snapshot();
    std::lock_guard lock(s.mutex);
    if (!s.adobe) s.adobe = makeAdobe();
    return s.adobe;
}

void BrowserMediaExtractorSettings::resetForTesting()
{
    Snapshot& s = snapshot();
    std::lock_guard lock(s.mutex);
    s.safari.reset();
    s.adobe.reset();
    s.firefoxSuffixRead = false;
    s.firefoxSuffix.reset();
}
