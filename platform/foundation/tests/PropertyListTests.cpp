#include "foundation/PropertyList.h"

#include <QPoint>
#include <QStringList>
#include <QTimeZone>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using PropertyList::Type;

namespace {

QVariant roundTrip(const QVariant& value)
{
    QVariantMap root;
    root.insert(QStringLiteral("v"), value);
    const QByteArray xml = PropertyList::toXml(root);
    EXPECT_FALSE(xml.isEmpty());
    QString error;
    auto back = PropertyList::dictionaryFromXml(xml, &error);
    EXPECT_TRUE(back.has_value()) << error.toStdString() << "\n" << xml.toStdString();
    return back ? back->value(QStringLiteral("v")) : QVariant();
}

}  // namespace

TEST(PropertyList, NormalizedKeepsBoolIntegerRealAndDateApart)
{
    struct Case
    {
        const char* name;
        QVariant input;
        Type expected;
    };
    const Case cases[] = {
        {"bool", QVariant(true), Type::Bool},
        {"int", QVariant(int(1)), Type::Integer},
        {"uint", QVariant(uint(7)), Type::Integer},
        {"qint64", QVariant(qint64(1) << 40), Type::Integer},
        {"float", QVariant(1.5f), Type::Real},
        {"double", QVariant(1.0), Type::Real},
        {"string", QVariant(QStringLiteral("x")), Type::String},
        {"c string", QVariant("x"), Type::String},
        {"date", QVariant(QDateTime::fromSecsSinceEpoch(100, QTimeZone(3600))), Type::Date},
        {"data", QVariant(QByteArray("\0\1", 2)), Type::Data},
        {"string list", QVariant(QStringList{QStringLiteral("a")}), Type::Array},
        {"hash", QVariant(QVariantHash{{QStringLiteral("k"), 1}}), Type::Dictionary},
        {"null", QVariant(), Type::Invalid},
        {"unsupported", QVariant(QPoint(1, 2)), Type::Invalid},
        {"list with unsupported", QVariant(QVariantList{1, QVariant(QPoint())}), Type::Invalid},
    };
    for (const Case& c : cases) EXPECT_EQ(PropertyList::typeOf(PropertyList::normalized(c.input)), c.expected) << c.name;

    EXPECT_FALSE(PropertyList::equal(QVariant(true), QVariant(qint64(1))));
    EXPECT_FALSE(PropertyList::equal(QVariant(qint64(1)), QVariant(1.0)));
    EXPECT_FALSE(PropertyList::equal(QVariant(100.0), PropertyList::normalized(QDateTime::fromSecsSinceEpoch(100))));
    EXPECT_TRUE(PropertyList::equal(QVariant(std::nan("")), QVariant(std::nan(""))));
    // Dates compare by instant, whatever zone they were made in.
    EXPECT_TRUE(PropertyList::equal(PropertyList::normalized(QDateTime::fromSecsSinceEpoch(100, QTimeZone(3600))),
                                    PropertyList::normalized(QDateTime::fromSecsSinceEpoch(100, QTimeZone::utc()))));
}

TEST(PropertyList, EveryTypeRoundTripsThroughXml)
{
    const QDateTime withMs = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    const QVariant values[] = {
        QVariant(true),
        QVariant(false),
        QVariant(qint64(0)),
        QVariant(std::numeric_limits<qint64>::min()),
        QVariant(std::numeric_limits<qint64>::max()),
        QVariant(0.1),
        QVariant(-1e300),
        QVariant(std::numeric_limits<double>::infinity()),
        QVariant(-std::numeric_limits<double>::infinity()),
        QVariant(std::nan("")),
        QVariant(QString()),
        QVariant(QStringLiteral("<a & b> \"quoted\" 'single'")),
        QVariant(QStringLiteral("line\r\nbreaks\rand\ttabs\n")),
        QVariant(QStringLiteral("  leading and trailing  ")),
        QVariant(QString::fromUtf8("emoji \xF0\x9F\x98\x80 and e\xCC\x81 and \xE2\x80\x93")),
        QVariant(QString(QChar(1)) + QStringLiteral("control") + QChar(0x1F) + QChar(0xFFFE)),
        QVariant(QString(QChar(0xD800)) + QStringLiteral("lone surrogate")),
        QVariant(QString(QChar(0xE000)) + QStringLiteral("private use beside ") + QChar(2)),
        QVariant(withMs),
        QVariant(QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc())),
        QVariant(QByteArray()),
        QVariant(QByteArray(300, '\xff')),
        QVariant(QVariantList()),
        QVariant(QVariantMap()),
        QVariant(QVariantList{QVariant(true), QVariant(qint64(2)), QVariant(QVariantMap{{QStringLiteral("k&<"), QVariant(QVariantList{})}})}),
    };
    for (const QVariant& value : values) {
        const QVariant back = roundTrip(value);
        EXPECT_TRUE(PropertyList::equal(back, value)) << value.toString().toStdString() << " came back as " << back.toString().toStdString();
    }
}

TEST(PropertyList, BooleanReadingCoercesAsUserDefaultsDo)
{
    const struct {
        const char* name;
        QVariant value;
        std::optional<bool> reading;
    } cases[] = {
        {"true", QVariant(true), true},
        {"false", QVariant(false), false},
        {"integer 1", QVariant(qint64(1)), true},
        {"integer -3", QVariant(qint64(-3)), true},
        {"integer 0", QVariant(qint64(0)), false},
        {"int 2", QVariant(2), true},
        {"real 0.5", QVariant(0.5), true},
        {"real 0", QVariant(0.0), false},
        {"text YES", QVariant(QStringLiteral("YES")), true},
        {"text yes", QVariant(QStringLiteral("yes")), true},
        {"text true", QVariant(QStringLiteral("true")), true},
        {"text 1", QVariant(QStringLiteral("1")), true},
        {"text  +007", QVariant(QStringLiteral("  +007")), true},
        {"text NO", QVariant(QStringLiteral("NO")), false},
        {"text 0", QVariant(QStringLiteral("0")), false},
        {"text 000", QVariant(QStringLiteral("000")), false},
        {"text false", QVariant(QStringLiteral("false")), false},
        {"empty text", QVariant(QString()), false},
        {"date", QVariant(QDateTime::currentDateTimeUtc()), std::nullopt},
        {"array", QVariant(QVariantList{true}), std::nullopt},
        {"null", QVariant(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PropertyList::booleanReading(c.value), c.reading) << c.name;
}

TEST(PropertyList, MalformedDocumentsAreRefused)
{
    const char* documents[] = {
        "",
        "not xml at all",
        "<plist><dict><key>a</key></dict></plist>",                     // key without value
        "<plist><dict><string>a</string></dict></plist>",               // value without key
        "<plist><dict><key>a</key><integer>12x</integer></dict></plist>",
        "<plist><dict><key>a</key><integer>99999999999999999999</integer></dict></plist>",
        "<plist><dict><key>a</key><real>one</real></dict></plist>",
        "<plist><dict><key>a</key><date>yesterday</date></dict></plist>",
        "<plist><dict><key>a</key><data>!!!</data></dict></plist>",
        "<plist><dict><key>a</key><unknown/></dict></plist>",
        "<plist><dict><key>a</key><string>x</string>",                  // truncated
        "<plist><string>a</string><string>b</string></plist>",          // two roots
        "<plist><string>a<b/></string></plist>",
    };
    for (const char* document : documents) {
        QString error;
        EXPECT_FALSE(PropertyList::fromXml(QByteArray(document), &error).has_value()) << document;
        EXPECT_FALSE(error.isEmpty()) << document;
    }
    // A hostile nesting depth is refused, not walked.
    QByteArray deep = "<plist>";
    for (int i = 0; i < 5000; ++i) deep += "<array>";
    for (int i = 0; i < 5000; ++i) deep += "</array>";
    deep += "</plist>";
    EXPECT_FALSE(PropertyList::fromXml(deep).has_value());
    // A root that is not a dictionary is a property list, but not a domain.
    EXPECT_TRUE(PropertyList::fromXml("<plist><array/></plist>").has_value());
    EXPECT_FALSE(PropertyList::dictionaryFromXml("<plist><array/></plist>").has_value());
}

TEST(PropertyList, ReadsDocumentsWrittenByOtherWriters)
{
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "  <!-- a comment -->\n"
        "  <key>when</key><date>2024-03-01T10:20:30Z</date>\n"
        "  <key>blob</key><data>\n  AAEC\n  Aw==\n  </data>\n"
        "  <key>count</key><integer>-42</integer>\n"
        "  <key>ratio</key><real>2.5</real>\n"
        "  <key>on</key><true/>\n"
        "  <key>dup</key><string>first</string><key>dup</key><string>last</string>\n"
        "</dict>\n</plist>\n";
    QString error;
    auto dict = PropertyList::dictionaryFromXml(document, &error);
    ASSERT_TRUE(dict.has_value()) << error.toStdString();
    EXPECT_EQ(dict->value("when").toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30), QTimeZone::utc()));
    EXPECT_EQ(dict->value("blob").toByteArray(), QByteArray("\0\1\2\3", 4));
    EXPECT_EQ(PropertyList::typeOf(dict->value("count")), Type::Integer);
    EXPECT_EQ(dict->value("count").toLongLong(), -42);
    EXPECT_EQ(PropertyList::typeOf(dict->value("ratio")), Type::Real);
    EXPECT_EQ(PropertyList::typeOf(dict->value("on")), Type::Bool);
    EXPECT_EQ(dict->value("dup").toString(), QStringLiteral("last"));
}
