// The report writers, each alone: small golden files, the spreadsheet read
// back, and what a failed or cancelled write leaves behind.

#include "HalvikUI/reports/writers/ReportWriter.h"

#include "foundation/Profile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <unzip.h>

#include <gtest/gtest.h>

namespace {

QString goldenPath(const char* name)
{
    return QStringLiteral(HALVIK_TEST_SOURCE_DIR "/reports/writers/tests/golden/") + QString::fromUtf8(name);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QString scratchFolder()
{
    const QString folder = Profile::documentsDirectory() + QStringLiteral("/reports");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

ReportRowValues row(std::vector<ReportCellValue> cells, int level = 0)
{
    return ReportRowValues{std::move(cells), level};
}

ReportCellValue text(const QString& t)
{
    ReportCellValue cell;
    cell.text = t;
    return cell;
}

ReportCellValue seconds(double s)
{
    ReportCellValue cell;
    cell.seconds = s;
    return cell;
}

// Two text columns and a duration; titles and texts that need quoting,
// formula-like texts, a nested row.
ReportDocument sampleDocument(const QString& title = QStringLiteral("Client, \"A\""))
{
    ReportDocument document;
    document.title = title;
    const QTimeZone zone(3600);
    document.dateRange = std::pair(QDateTime(QDate(2026, 3, 2), QTime(0, 0), zone),
                                   QDateTime(QDate(2026, 3, 9), QTime(0, 0), zone));
    document.columns = {{QStringLiteral("project"), QStringLiteral("Project"), ReportCellKind::text},
                        {QStringLiteral("title"), QStringLiteral("Title"), ReportCellKind::text},
                        {QStringLiteral("duration"), QStringLiteral("Duration"), ReportCellKind::duration}};
    document.rows = std::make_shared<ReportRowVector>(std::vector<ReportRowValues>{
        row({text(QStringLiteral("Website")), text(QStringLiteral("Plan, \"draft\"\nv2")), seconds(3725)}),
        row({text(QStringLiteral("=HYPERLINK(\"x\")")), text(QStringLiteral("+1")), seconds(60)}, 1),
        row({text(QStringLiteral("-2")), text(QStringLiteral("@sum")), seconds(std::nan(""))}, 1),
        row({text(QStringLiteral("\tTab")), text(QStringLiteral(" padded ")), seconds(30)}),
    });
    document.totalSeconds = 3815;
    return document;
}

QByteArray writeToMemory(ReportExportType type, const ReportDocument& document)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    ReportWriters::write(type, document, buffer);
    return data;
}

// A zip member of an XLSX file.
QByteArray zipMember(const QString& path, const char* member)
{
    unzFile zip = unzOpen(QFile::encodeName(path).constData());
    if (!zip) return {};
    QByteArray data;
    if (unzLocateFile(zip, member, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[65536];
        int read = 0;
        while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) data.append(buffer, read);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return data;
}

// As many rows as asked, made on demand.
class ManyRows final : public ReportRowSource {
public:
    explicit ManyRows(size_t count) : m_count(count) {}
    size_t rowCount() const override { return m_count; }
    void row(size_t index, ReportRowValues& out) const override
    {
        out.level = 0;
        out.cells = {text(QStringLiteral("row %1").arg(index)), text(QString()), seconds(double(index))};
    }

private:
    size_t m_count;
};

}  // namespace

// MARK: - Names and durations

TEST(ReportFileNames, SanitisedForEveryType)
{
    const QString longName = QString(150, QChar(0xe9));  // 300 bytes of UTF-8
    const struct {
        QString name;
        ReportExportType type;
        QString expected;
    } cases[] = {
        {QStringLiteral("Client/Website"), ReportExportType::xlsx, QStringLiteral("Client-Website.xlsx")},
        {QStringLiteral("  ../../etc/passwd "), ReportExportType::csv, QStringLiteral("..-..-etc-passwd.csv")},
        {QStringLiteral("Line\nBreak\tTab\x7f"), ReportExportType::html, QStringLiteral("Line-Break-Tab-.html")},
        {QStringLiteral(""), ReportExportType::json, QStringLiteral("Report.json")},
        {QStringLiteral("   "), ReportExportType(7), QStringLiteral("Report.json")},
        {QStringLiteral(".."), ReportExportType::csv, QStringLiteral("Report.csv")},
        {longName, ReportExportType::csv, QString(100, QChar(0xe9)) + QStringLiteral(".csv")},
    };
    for (const auto& c : cases) {
        const QString name = sanitizedReportFileName(c.name, reportFileExtension(c.type));
        EXPECT_EQ(name, c.expected) << c.name.toStdString();
        EXPECT_LE(name.toUtf8().size() - reportFileExtension(c.type).size() - 1, 200);
    }
    // A character of four bytes is never cut in two.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(60);  // 240 bytes
    const QString cut = sanitizedReportFileName(emoji, QString());
    EXPECT_EQ(cut.toUtf8().size(), 200);
    EXPECT_TRUE(cut.isValidUtf16());
}

TEST(ReportDurations, FormatsAndOddValues)
{
    const struct {
        double seconds;
        ReportDurationFormat format;
        const char* expected;
    } cases[] = {
        {3725, ReportDurationFormat::hoursMinutesSeconds, "1:02:05"},
        {3725, ReportDurationFormat::hoursMinutes, "1:02"},
        {3725, ReportDurationFormat::decimalHours, "1.03"},
        {59.6, ReportDurationFormat::hoursMinutesSeconds, "0:01:00"},
        {360000, ReportDurationFormat::hoursMinutesSeconds, "100:00:00"},
        {std::nan(""), ReportDurationFormat::hoursMinutesSeconds, "0:00:00"},
        {-5, ReportDurationFormat::decimalHours, "0.00"},
        {INFINITY, ReportDurationFormat::hoursMinutes, "0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatReportDuration(c.seconds, c.format), QString::fromUtf8(c.expected));
}

// MARK: - Text formats

TEST(ReportWriters, CSVQuotesAndDisarmsFormulas)
{
    const QByteArray csv = writeToMemory(ReportExportType::csv, sampleDocument());
    EXPECT_EQ(csv, readAll(goldenPath("sample.csv")));
    EXPECT_EQ(ReportWriters::csvField(QStringLiteral("\rx")), QStringLiteral("\"'\rx\""));
}

TEST(ReportWriters, HTMLEscapesEverythingAndLoadsNothing)
{
    const QString title = QStringLiteral("<script>alert('x')</script> & Co");
    const QString html = QString::fromUtf8(writeToMemory(ReportExportType::html, sampleDocument(title)));
    EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    EXPECT_TRUE(html.contains(QStringLiteral("<title>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; Co</title>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<thead>")));
    EXPECT_TRUE(html.contains(QStringLiteral("Plan, &quot;draft&quot;\nv2")));
    EXPECT_TRUE(html.contains(QStringLiteral("<td class=\"duration\">1:02:05</td>")));
    // Nothing from elsewhere: no links, sources or addresses.
    static const QRegularExpression outside(QStringLiteral("(src|href)\\s*=|url\\(|@import|https?:"),
                                            QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(outside.match(html).hasMatch());
    EXPECT_EQ(ReportWriters::htmlData(sampleDocument(title)), html.toUtf8());
}

TEST(ReportWriters, JSONNestsChildrenWithSecondsAndDates)
{
    const QByteArray data = writeToMemory(ReportExportType::json, sampleDocument());
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(data, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << data.toStdString();
    EXPECT_EQ(json.value("title").toString(), QStringLiteral("Client, \"A\""));
    EXPECT_EQ(json.value("dateRange").toObject().value("start").toString(), QStringLiteral("2026-03-02T00:00:00+01:00"));
    EXPECT_EQ(json.value("columns").toArray().size(), 3);
    const QJsonArray rows = json.value("rows").toArray();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject first = rows.at(0).toObject();
    EXPECT_EQ(first.value("duration").toDouble(), 3725);
    EXPECT_EQ(first.value("durationText").toString(), QStringLiteral("1:02:05"));
    EXPECT_EQ(first.value("title").toString(), QStringLiteral("Plan, \"draft\"\nv2"));
    const QJsonArray children = first.value("children").toArray();
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children.at(0).toObject().value("project").toString(), QStringLiteral("=HYPERLINK(\"x\")"));
    EXPECT_EQ(children.at(1).toObject().value("duration").toDouble(), 0);  // NaN counts as 0
    EXPECT_FALSE(rows.at(1).toObject().contains("children"));
    EXPECT_EQ(json.value("total").toObject().value("duration").toDouble(), 3815);
}

// MARK: - Spreadsheets

TEST(ReportWriters, XLSXReadsBackWithStringsNumbersFormatsAndLevels)
{
    const QString path = scratchFolder() + QStringLiteral("/report.xlsx");
    ReportDocument document = sampleDocument(QStringLiteral("Client: [A]/B*?"));
    auto rows = std::vector<ReportRowValues>{
        row({text(QStringLiteral("=1+2")), text(QString(40000, QLatin1Char('x'))), seconds(5400)}),
        row({text(QStringLiteral("Deep")), text(QString()), seconds(60)}, 9),
    };
    document.rows = std::make_shared<ReportRowVector>(rows);
    document.durationFormat = ReportDurationFormat::hoursMinutesSeconds;
    ReportWriters::write(ReportExportType::xlsx, document, path);

    const QString workbook = QString::fromUtf8(zipMember(path, "xl/workbook.xml"));
    EXPECT_TRUE(workbook.contains(QStringLiteral("name=\"Client AB\""))) << workbook.toStdString();
    const QString sheet = QString::fromUtf8(zipMember(path, "xl/worksheets/sheet1.xml"));
    ASSERT_FALSE(sheet.isEmpty());
    // A formula-like text is a string, never a formula.
    EXPECT_FALSE(sheet.contains(QStringLiteral("<f>")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("<t>=1+2</t>")));
    // Strings are cut at the sheet's limit.
    EXPECT_TRUE(sheet.contains(QString(32767, QLatin1Char('x')) + QStringLiteral("</t>")));
    EXPECT_FALSE(sheet.contains(QString(32768, QLatin1Char('x'))));
    // 5400 s as a fraction of a day, and a level never above 7.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<v>0.0625</v>")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("outlineLevel=\"7\"")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("outlineLevel=\"9\"")));
    const QString styles = QString::fromUtf8(zipMember(path, "xl/styles.xml"));
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"[h]:mm:ss\"")));

    document.durationFormat = ReportDurationFormat::decimalHours;
    ReportWriters::write(ReportExportType::xlsx, document, path);
    EXPECT_TRUE(QString::fromUtf8(zipMember(path, "xl/worksheets/sheet1.xml")).contains(QStringLiteral("<v>1.5</v>")));
    EXPECT_TRUE(QString::fromUtf8(zipMember(path, "xl/styles.xml")).contains(QStringLiteral("formatCode=\"0.00\"")));
    // Nothing else is left in the folder.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.xlsx"});
}

TEST(ReportWriters, XLSXSheetNames)
{
    const struct {
        const char* title;
        const char* expected;
    } cases[] = {
        {"Client: Website", "Client Website"},
        {"[]:*?/\\", "Report"},
        {"", "Report"},
        {"'quoted'", "quoted"},
        {"A very long project name that goes on and on", "A very long project name that g"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportWriters::xlsxSheetName(QString::fromUtf8(c.title)), QString::fromUtf8(c.expected)) << c.title;
}

TEST(ReportWriters, XLSXToADevice)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    ReportWriters::write(ReportExportType::xlsx, sampleDocument(), buffer);
    EXPECT_TRUE(data.startsWith("PK"));
    EXPECT_TRUE(QDir(ReportWriters::temporaryDirectory()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

// MARK: - Failures and cancellation

TEST(ReportWriters, TooManyRowsForASheetIsAnErrorAndKeepsTheOldFile)
{
    const QString path = scratchFolder() + QStringLiteral("/big.xlsx");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    ReportDocument document = sampleDocument();
    document.rows = std::make_shared<ManyRows>(ReportWriters::xlsxMaximumRows);
    EXPECT_THROW(ReportWriters::write(ReportExportType::xlsx, document, path), ReportWriteError);
    EXPECT_EQ(readAll(path), QByteArray("old"));
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.xlsx"});
}

TEST(ReportWriters, CancelLeavesNoFileAndKeepsAnOldOne)
{
    for (ReportExportType type :
         {ReportExportType::xlsx, ReportExportType::csv, ReportExportType::html, ReportExportType::json}) {
        SCOPED_TRACE(reportExportTypeCaseName(type).toStdString());
        const QString folder = scratchFolder();
        ReportDocument document = sampleDocument();
        document.rows = std::make_shared<ManyRows>(5000);
        int batches = 0;
        std::vector<double> progress;
        ReportWriteControl control;
        control.batchSize = 1000;
        control.isCancelled = [&] { return ++batches > 2; };
        control.progress = [&](double share) { progress.push_back(share); };

        const QString fresh = folder + QStringLiteral("/fresh.") + reportFileExtension(type);
        EXPECT_THROW(ReportWriters::write(type, document, fresh, control), ReportWriteCancelled);
        EXPECT_FALSE(QFile::exists(fresh));
        EXPECT_EQ(progress, (std::vector<double>{0.0, 0.2}));

        const QString existing = folder + QStringLiteral("/existing.") + reportFileExtension(type);
        {
            QFile old(existing);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        batches = 0;
        EXPECT_THROW(ReportWriters::write(type, document, existing, control), ReportWriteCancelled);
        EXPECT_EQ(readAll(existing), QByteArray("old"));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(existing).fileName()});

        // Uncancelled, the progress reaches the end once per batch.
        progress.clear();
        control.isCancelled = {};
        ReportWriters::write(type, document, existing, control);
        EXPECT_NE(readAll(existing), QByteArray("old"));
        EXPECT_EQ(progress.size(), 6u);
        EXPECT_EQ(progress.back(), 1.0);
    }
}

TEST(ReportWriters, AnUnwritableTargetThrowsAWordedError)
{
    const QString folder = scratchFolder();
    // A folder where the file should go cannot be replaced by it.
    const QString path = folder + QStringLiteral("/taken.csv");
    ASSERT_TRUE(QDir().mkpath(path));
    for (ReportExportType type : {ReportExportType::csv, ReportExportType::xlsx}) {
        const QString target = type == ReportExportType::csv ? path : folder + QStringLiteral("/missing/r.xlsx");
        try {
            ReportWriters::write(type, sampleDocument(), target);
            ADD_FAILURE() << "no error";
        } catch (const ReportWriteError& error) {
            EXPECT_TRUE(error.message().contains(QFileInfo(target).fileName())) << error.what();
        }
    }
    EXPECT_TRUE(QFileInfo(path).isDir());
    // A device that refuses the bytes.
    QFile full(QStringLiteral("/dev/full"));
    if (full.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        EXPECT_THROW(ReportWriters::write(ReportExportType::csv, sampleDocument(), full), ReportWriteError);
    }
}
