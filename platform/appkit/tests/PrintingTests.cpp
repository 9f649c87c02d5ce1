#include "appkit/Printing.h"
#include "foundation/Scheduler.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <gtest/gtest.h>

namespace {

class PrintingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrintInfo::resetSharedForTesting();
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override { PrintInfo::resetSharedForTesting(); }

    std::shared_ptr<QTextDocument> document(const QString& html)
    {
        auto doc = std::make_shared<QTextDocument>();
        doc->setHtml(html);
        return doc;
    }
    QString pdf(const QString& name) const { return folder.filePath(name); }
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static int pdfPageCount(const QByteArray& pdf)
    {
        return int(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
    }

    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    ScopedScheduler scopedScheduler{scheduler};
    std::shared_ptr<ScriptedPrintResponder> responder = std::make_shared<ScriptedPrintResponder>();
    ScopedPrintPanelPresenter scopedPresenter{responder};
    QTemporaryDir folder;
};

TEST_F(PrintingTest, MarginsSetAfterTheOperationWasMadeReachThePrint)
{
    auto operation = PrintOperation::make(document(QStringLiteral("<p>Report</p>")));
    EXPECT_EQ(&operation->printInfo(), &PrintInfo::shared());
    PrintInfo::shared().setLeftMargin(30);
    PrintInfo::shared().setTopMargin(30);
    PrintInfo::shared().setRightMargin(30);
    PrintInfo::shared().setBottomMargin(30);
    operation->setPanelOptions(PrintPanelOptions::showsPaperSize | PrintPanelOptions::showsOrientation |
                               PrintPanelOptions::showsPageSetupAccessory);
    responder->enqueuePrintToPDF(pdf(QStringLiteral("report.pdf")));

    std::optional<bool> didRun;
    operation->runModal(nullptr, [&](PrintOperation& op, bool success) {
        EXPECT_EQ(&op, operation.get());
        didRun = success;
    });
    EXPECT_FALSE(didRun) << "the did-run callback comes through the main queue";
    scheduler->advance(0);
    ASSERT_EQ(didRun, std::optional(true));

    ASSERT_EQ(responder->shown().size(), 1);
    const auto& shown = responder->shown().front();
    EXPECT_EQ(shown.panelOptions, 268);
    EXPECT_EQ(shown.margins, QMarginsF(30, 30, 30, 30));
    EXPECT_TRUE(shown.printed);
    // The document fills the printer's page rectangle (A4 less 30 points on
    // each side, in the printer's pixels) and adds no margin of its own.
    EXPECT_EQ(shown.documentMargin, 0);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    PrintInfo::shared().applyTo(printer);
    EXPECT_EQ(shown.documentPageSize, printer.pageRect(QPrinter::DevicePixel).size());
    EXPECT_NEAR(printer.pageRect(QPrinter::Point).width(), QPageSize(QPageSize::A4).size(QPageSize::Point).width() - 60,
                1.0);
    const QByteArray written = contents(shown.pdfPath);
    EXPECT_TRUE(written.startsWith("%PDF"));
    EXPECT_EQ(pdfPageCount(written), 1);
}

TEST_F(PrintingTest, LongDocumentsPrintOnePdfPagePerDocumentPage)
{
    QString html = QStringLiteral("<table><thead><tr><th>Project</th></tr></thead>");
    for (int i = 0; i < 200; ++i) html += QStringLiteral("<tr><td>Row %1</td></tr>").arg(i);
    html += QStringLiteral("</table>");
    auto operation = PrintOperation::make(document(html));
    responder->enqueuePrintToPDF(pdf(QStringLiteral("long.pdf")));
    operation->runModal(nullptr, {});
    scheduler->advance(0);
    ASSERT_EQ(responder->shown().size(), 1);
    const auto& shown = responder->shown().front();
    EXPECT_GT(shown.pageCount, 1);
    EXPECT_EQ(pdfPageCount(contents(shown.pdfPath)), shown.pageCount);
}

TEST_F(PrintingTest, JobTitles)
{
    struct Case {
        const char* html;
        std::optional<QString> jobTitle;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"<html><head><title>Acme &amp; Co</title></head><body>x</body></html>", std::nullopt, "Acme & Co"},
        {"<html><head><title>Page</title></head><body>x</body></html>", QStringLiteral("Set title"), "Set title"},
        {"<html><head><title>Page</title></head><body>x</body></html>", QString(), "Page"},
        {"<p>no title</p>", std::nullopt, "Untitled"},
    };
    for (const auto& c : cases) {
        auto operation = PrintOperation::make(document(QString::fromUtf8(c.html)));
        operation->setJobTitle(c.jobTitle);
        EXPECT_EQ(operation->effectiveJobTitle(), c.expected) << c.html;
        QPrinter printer;
        operation->configure(printer);
        EXPECT_EQ(printer.docName(), c.expected);
    }
}

TEST_F(PrintingTest, CancelledAndUnscriptedPanelsPrintNothing)
{
    auto operation = PrintOperation::make(document(QStringLiteral("<p>x</p>")));
    responder->enqueueCancel();
    std::vector<bool> runs;
    operation->runModal(nullptr, [&](PrintOperation&, bool success) { runs.push_back(success); });
    operation->runModal(nullptr, [&](PrintOperation&, bool success) { runs.push_back(success); });
    scheduler->advance(0);
    EXPECT_EQ(runs, (std::vector<bool>{false, false}));
    EXPECT_EQ(responder->unexpectedPanels(), 1);
    ASSERT_EQ(responder->shown().size(), 2);
    EXPECT_FALSE(responder->shown()[0].printed);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(PrintingTest, RemoveBackgroundsClearsEveryBrush)
{
    auto doc = document(QStringLiteral(
        "<html><body bgcolor='#ffeeee'><p style='background-color:#00ff00'>para <span "
        "style='background-color:#0000ff'>run</span> rest</p><table bgcolor='#ff0000'><tr><td "
        "bgcolor='#00ffff'>cell</td><td>plain</td></tr></table></body></html>"));
    const auto countBrushes = [](QTextDocument& d) {
        int n = 0;
        std::function<void(QTextFrame*)> frames = [&](QTextFrame* frame) {
            n += frame->frameFormat().hasProperty(QTextFormat::BackgroundBrush);
            if (auto* table = qobject_cast<QTextTable*>(frame))
                for (int r = 0; r < table->rows(); ++r)
                    for (int c = 0; c < table->columns(); ++c)
                        n += table->cellAt(r, c).format().hasProperty(QTextFormat::BackgroundBrush);
            for (auto* child : frame->childFrames()) frames(child);
        };
        frames(d.rootFrame());
        for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
            n += b.blockFormat().hasProperty(QTextFormat::BackgroundBrush);
            for (auto it = b.begin(); !it.atEnd(); ++it)
                n += it.fragment().charFormat().hasProperty(QTextFormat::BackgroundBrush);
        }
        return n;
    };
    ASSERT_GE(countBrushes(*doc), 4);
    removeBackgrounds(*doc);
    EXPECT_EQ(countBrushes(*doc), 0);
    EXPECT_TRUE(doc->toPlainText().contains(QStringLiteral("para run rest")));
    EXPECT_TRUE(doc->toPlainText().contains(QStringLiteral("cell")));
}

}  // namespace
