#include "Credits.h"

#include "foundation/Bundle.h"
#include "foundation/Localization.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <mutex>

namespace {

std::optional<QUrl> webAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) return std::nullopt;
    return url;
}

struct Row {
    const char* name;
    const char* url;
    const char* copyright;  // null: none
};

// What we build on and ship, and what tests and builds it.
const Row acknowledgementRows[] = {
    {"Qt", "https://www.qt.io", "Copyright (C) The Qt Company Ltd. and contributors"},
    {"Qt SVG", "https://doc.qt.io/qt-6/qtsvg-index.html", "Copyright (C) The Qt Company Ltd."},
    {"Qt Network", "https://doc.qt.io/qt-6/qtnetwork-index.html", "Copyright (C) The Qt Company Ltd."},
    {"SQLite", "https://www.sqlite.org", "by D. Richard Hipp (public domain)"},
    {"libxlsxwriter", "https://libxlsxwriter.github.io", "Copyright John McNamara"},
    {"zlib", "https://zlib.net", "Copyright (C) Jean-loup Gailly and Mark Adler"},
    {"libxcb", "https://xcb.freedesktop.org", "by the XCB developers"},
    {"libpulse", "https://www.freedesktop.org/wiki/Software/PulseAudio/", "by the PulseAudio developers"},
    {"D-Bus", "https://www.freedesktop.org/wiki/Software/dbus/", "by the freedesktop.org D-Bus developers"},
    {"GoogleTest", "https://github.com/google/googletest", "Copyright Google Inc."},
    {"Google Benchmark", "https://github.com/google/benchmark", "Copyright Google Inc."},
    {"CMake", "https://cmake.org", nullptr},
    {"Ninja", "https://ninja-build.org", nullptr},
};

struct CreditsState {
    std::mutex mutex;
    std::optional<std::vector<Person>> people;
    std::optional<std::vector<Acknowledgement>> acknowledgements;
};

CreditsState& creditsState()
{
    static CreditsState s;
    return s;
}

}  // namespace

QString Person::localizedRole(const QString& key)
{
    if (key == QLatin1String("Development Lead")) return L("Development Lead", "About Screen: Development lead role");
    if (key == QLatin1String("App Design")) return L("App Design", "About Screen: App design role");
    if (key == QLatin1String("App Design & Icon")) return L("App Design & Icon", "About Screen: App design and icon role");
    return key;
}

std::vector<Person> Person::fromJSON(const QByteArray& json)
{
    std::vector<Person> people;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    for (const QJsonValue& value : document.array()) {
        const QJsonObject record = value.toObject();
        const QString name = record.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty()) continue;
        Person person;
        person.id = QUuid::createUuid();
        person.name = name;
        person.role = localizedRole(record.value(QStringLiteral("role")).toString());
        person.url = webAddress(record.value(QStringLiteral("url")).toString());
        people.push_back(std::move(person));
    }
    return people;
}

const std::vector<Person>& Person::all()
{
    auto& s = creditsState();
    std::lock_guard lock(s.mutex);
    if (!s.people) {
        std::vector<Person> people;
        if (const auto path = Bundle::main().pathForResource(QStringLiteral("people"), QStringLiteral("json"), QStringLiteral("credits"))) {
            QFile file(*path);
            if (file.open(QIODevice::ReadOnly)) people = fromJSON(file.read(1024 * 1024));
        }
        s.people = std::move(people);
    }
    return *s.people;
}

const std::vector<Acknowledgement>& Acknowledgement::all()
{
    auto& s = creditsState();
    std::lock_guard lock(s.mutex);
    if (!s.acknowledgements) {
        std::vector<Acknowledgement> records;
        for (const Row& row : acknowledgementRows) {
            Acknowledgement record;
            record.id = QUuid::createUuid();
            record.name = QString::fromUtf8(row.name);
            record.url = webAddress(QString::fromUtf8(row.url));
            if (row.copyright) record.copyright = QString::fromUtf8(row.copyright);
            records.push_back(std::move(record));
        }
        s.acknowledgements = std::move(records);
    }
    return *s.acknowledgements;
}

QString Acknowledgement::htmlListItem() const
{
    // The texts are our own fixed data (a test holds that they carry no
    // markup characters), so they go in as they are.
    QString item = QStringLiteral("<li>");
    if (url)
        item += QStringLiteral("<a href=\"") + url->toString(QUrl::FullyEncoded) + QStringLiteral("\">") + name + QStringLiteral("</a>");
    else
        item += name;
    if (copyright) {
        item += copyright->startsWith(QLatin1String("by ")) ? QStringLiteral(" ") : QStringLiteral(" &mdash; ");
        item += *copyright;
    }
    item += QStringLiteral("</li>");
    return item;
}

QString fillCreditsTemplate(const QString& templateText, const std::vector<Acknowledgement>& records)
{
    QStringList items;
    for (const auto& record : records) items.append(record.htmlListItem());
    QString result = templateText;
    result.replace(QStringLiteral("{{ACKNOWLEDGEMENTS}}"), items.join(QStringLiteral("\n\t\t\t\t")));
    return result;
}

std::optional<QString> acknowledgementsHTML()
{
    const auto path = Bundle::main().pathForResource(QStringLiteral("Credits"), QStringLiteral("html"));
    if (!path) return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray data = file.readAll();
    auto decoder = QStringDecoder::decoderForHtml(data);
    if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(data);
    if (decoder.hasError()) return std::nullopt;
    return fillCreditsTemplate(text, Acknowledgement::all());
}

namespace AcknowledgementCard {

QString symbolName(const QString& name)
{
    struct Rule {
        QStringList anyOf;        // one of these
        bool allWords = false;    // all of them instead
        const char* symbol;
    };
    // Rules 3, 5 and 10 name kinds of library we do not use (a reactive
    // streams library, a crash reporter, a software-update framework): their
    // keys match none of our rows. Rule 6 is keyed to our "Qt Network".
    static const std::vector<Rule> rules = {
        {{QStringLiteral("chart")}, false, "chart.line.uptrend.xyaxis"},
        {{QStringLiteral("sqlite")}, false, "cylinder"},
        {{QStringLiteral("reactive")}, false, "arrow.triangle.2.circlepath"},
        {{QStringLiteral("zip"), QStringLiteral("zstandard"), QStringLiteral("zstd")}, false, "doc.zipper"},
        {{QStringLiteral("keychain")}, false, "lock.shield"},
        {{QStringLiteral("qt"), QStringLiteral("network")}, true, "network"},
        {{QStringLiteral("grpc")}, false, "antenna.radiowaves.left.and.right"},
        {{QStringLiteral("protobuf")}, false, "doc.text"},
        {{QStringLiteral("json")}, false, "curlybraces"},
        {{}, false, "arrow.down.app"},  // the software-update framework: none here
        {{QStringLiteral("script")}, false, "applescript"},
        {{QStringLiteral("events"), QStringLiteral("notify")}, false, "bell.badge"},
        {{QStringLiteral("timer")}, false, "timer"},
        {{QStringLiteral("move")}, false, "folder.badge.plus"},
        {{QStringLiteral("xlsx")}, false, "tablecells"},
        {{QStringLiteral("shortcut")}, false, "command.square"},
        {{QStringLiteral("confetti")}, false, "party.popper"},
        {{QStringLiteral("algorithm")}, false, "function"},
        {{QStringLiteral("font")}, false, "textformat"},
        {{QStringLiteral("migration")}, false, "arrow.right.arrow.left"},
        {{QStringLiteral("ssl"), QStringLiteral("boring")}, false, "lock.circle"},
        {{QStringLiteral("build")}, false, "hammer"},
        {{QStringLiteral("async")}, false, "clock.arrow.2.circlepath"},
        {{QStringLiteral("bsdiff"), QStringLiteral("ed25519")}, false, "checkmark.shield"},
    };
    const QString lower = name.toLower();
    for (const Rule& rule : rules) {
        if (rule.anyOf.isEmpty()) continue;
        bool matched = rule.allWords;
        for (const QString& key : rule.anyOf) {
            const bool has = lower.contains(key);
            matched = rule.allWords ? (matched && has) : (matched || has);
        }
        if (matched) return QString::fromUtf8(rule.symbol);
    }
    return QStringLiteral("shippingbox");
}

}  // namespace AcknowledgementCard

void resetCreditsForTesting()
{
    auto& s = creditsState();
    std::lock_guard lock(s.mutex);
    s.people.reset();
    s.acknowledgements.reset();
}
