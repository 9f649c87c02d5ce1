#include "dashboard/ChartSharing.h"

#include "HalvikUI/Appearance.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"

#include "charts/Charts.h"
#include "foundation/Dispatch.h"
#include "foundation/Localization.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr double canvasWidth = 400;
constexpr double canvasHeight = 240;
constexpr double pixelScale = 3;
// A view port's offsets can be large (a pie centred in a wide view, a long
// axis label); the picture's margins stay small.
constexpr double largestMargin = 24;

bool attributionRemoved()
{
    return MainAppPreferences::sharedInstance().chartSharingRemoveSharingAttributionMessage();
}

AttributedString footerText(const QString& text)
{
    return AttributedString(text, Appearance::fonts::shareableImageSubtitle(), Appearance::colors::shareableImageSubtitle());
}

QSizeF textSize(const AttributedString& text)
{
    QSizeF size;
    for (const auto& run : text.runs()) {
        const QFontMetricsF metrics(run.font);
        size.setWidth(size.width() + metrics.horizontalAdvance(run.text));
        size.setHeight(std::max(size.height(), metrics.height()));
    }
    return size;
}

void drawText(QPainter& painter, const AttributedString& text, QPointF topLeft)
{
    for (const auto& run : text.runs()) {
        painter.setFont(run.font);
        painter.setPen(run.color);
        const QFontMetricsF metrics(run.font);
        painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), run.text);
        topLeft.rx() += metrics.horizontalAdvance(run.text);
    }
}

}  // namespace

ChartSharing& ChartSharing::sharedInstance()
{
    static ChartSharing* instance = new ChartSharing;
    return *instance;
}

void ChartSharing::resetForTesting()
{
    sharedInstance().m_textAttribution.reset();
}

int ChartSharing::graphemeCount(const QString& text)
{
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

QString ChartSharing::formattedShare(double share)
{
    // nearbyint rounds halves to even in the default rounding mode.
    const double percent = std::nearbyint(share * 100);
    return QLocale().toString(qint64(percent)) + QStringLiteral("% ");
}

QString ChartSharing::shareText(const QString& text,
                                const std::vector<std::pair<std::optional<QString>, double>>& slices,
                                const QString& attribution)
{
    double sum = 0;
    for (const auto& slice : slices) sum += slice.second;
    const int attributionLength = graphemeCount(attribution);
    QString result = text;
    bool first = true;
    for (const auto& [label, value] : slices) {
        if (!label) continue;
        const double share = value / sum;
        if (!(share >= 0.01)) break;
        const QString candidate = result + (first ? QStringLiteral(" ") : QStringLiteral(", ")) + formattedShare(share) + *label;
        if (graphemeCount(candidate) + attributionLength > maximumTextLength) break;
        result = candidate;
        first = false;
    }
    return result + attribution;
}

QString ChartSharing::textAttribution()
{
    if (!m_textAttribution) {
        if (attributionRemoved()) {
            m_textAttribution = QString();
        } else {
            // The credit is filled before it is appended anywhere, so a "%"
            // in a translation is never read as a placeholder.
            m_textAttribution = QStringLiteral("\n\n") +
                                L("(Made with Halvik, %1)", "Chart Sharing: Attribution text for sharing.")
                                    .arg(MakersSiteAddresses::host());
        }
    }
    return *m_textAttribution;
}

std::optional<AttributedString> ChartSharing::imageAttribution() const
{
    if (attributionRemoved()) return std::nullopt;
    return footerText(
        L("Made with Halvik", "Charts: Chart Sharing: Attribution text shown at the bottom of shared chart images."));
}

std::optional<AttributedString> ChartSharing::imageSiteLine() const
{
    if (attributionRemoved()) return std::nullopt;
    return footerText(MakersSiteAddresses::host());
}

std::pair<double, double> ChartSharing::margins(const charts::ChartView& chartView)
{
    const auto& viewPort = chartView.viewPort();
    const double side = std::clamp(viewPort.offsetLeft(), 10.0, largestMargin);
    const double vertical = std::clamp(viewPort.offsetBottom(), 10.0, largestMargin);
    return {side, vertical};
}

QImage ChartSharing::makeImage(const std::function<void(QPainter&, const QSizeF&)>& drawChart, double sideMargin,
                               double verticalMargin, const std::optional<AttributedString>& title) const
{
    QImage image(int(canvasWidth * pixelScale), int(canvasHeight * pixelScale), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(pixelScale);
    const double mL = std::max(10.0, sideMargin);
    const double m = std::max(10.0, verticalMargin);
    const auto attribution = imageAttribution();
    const auto siteLine = imageSiteLine();
    double footer = 0;
    if (attribution) footer = std::max(footer, 2 * m + textSize(*attribution).height());
    if (siteLine) footer = std::max(footer, 2 * m + textSize(*siteLine).height());

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(QRectF(0, 0, canvasWidth, canvasHeight), Qt::white);
    // The footer's texts sit m above the bottom edge.
    if (attribution) {
        const QSizeF size = textSize(*attribution);
        drawText(painter, *attribution, QPointF(mL, canvasHeight - m - size.height()));
    }
    if (siteLine) {
        const QSizeF size = textSize(*siteLine);
        drawText(painter, *siteLine, QPointF(canvasWidth - mL - size.width(), canvasHeight - m - size.height()));
    }
    double top = 0;
    if (title) {
        const double titleHeight = textSize(*title).height();
        painter.save();
        painter.setClipRect(QRectF(mL, m, canvasWidth - 2 * mL, titleHeight));
        drawText(painter, *title, QPointF(mL, m));
        painter.restore();
        top = 2 * m + titleHeight;
    }
    const double chartHeight = canvasHeight - footer - top;
    if (drawChart && chartHeight > 0) {
        painter.save();
        painter.translate(0, top);
        painter.setClipRect(QRectF(0, 0, canvasWidth, chartHeight));
        drawChart(painter, QSizeF(canvasWidth, chartHeight));
        painter.restore();
    }
    painter.end();
    return image;
}

std::optional<SharingItems> ChartSharing::items(charts::PieChartView* chartView, const QString& text)
{
    if (!chartView) return std::nullopt;
    auto* data = chartView->pieData();
    if (!data || !data->pieDataSet()) return std::nullopt;
    std::vector<std::pair<std::optional<QString>, double>> slices;
    double listed = 0;
    for (const auto& entry : data->pieDataSet()->entries()) {
        const auto* slice = dynamic_cast<const charts::PieEntry*>(entry.get());
        if (!slice) {
            slices.emplace_back(std::nullopt, entry ? entry->y : 0);
        } else {
            slices.emplace_back(slice->label, slice->value());
        }
        listed += slices.back().second;
    }
    // The shares are of every slice of the pie data (all its sets).
    const double sum = data->valueSum();
    if (sum != listed) slices.emplace_back(std::nullopt, sum - listed);
    SharingItems items{shareText(text, slices, textAttribution()), std::nullopt};

    const auto [side, vertical] = margins(*chartView);
    QPointer<charts::PieChartView> view = chartView;
    QImage image = makeImage(
        [view](QPainter& painter, const QSizeF& size) {
            if (view) view->render(painter, size);
        },
        side, vertical);
    if (!image.isNull()) items.image = std::move(image);
    return items;
}

void ChartSharing::share(charts::PieChartView* chartView, const QString& source, const QString& text, QWidget* sender)
{
    if (!chartView || !chartView->pieData() || !chartView->pieData()->pieDataSet()) return;
    AnalyticsWrapper::logEvent(QStringLiteral("ChartSharing.share.") + source);
    if (auto shared = items(chartView, text)) showPicker(std::move(*shared), sender);
}

void ChartSharing::showPicker(SharingItems items, QWidget* sender)
{
    QPointer<QWidget> anchor = sender;
    DispatchQueue::main().async([items = std::move(items), anchor] {
        auto* picker = new SharingServicePicker(items);
        picker->setDelegate(&ChartSharing::sharedInstance());
        picker->showRelativeToRect(anchor ? anchor->rect() : QRect(), anchor.data(), 1);
    });
}

std::vector<SharingService> ChartSharing::sharingServicesForItems(SharingServicePicker&, const SharingItems& items,
                                                                  std::vector<SharingService>)
{
    // The proposal is not taken as it is: e-mail first (messages have no
    // service here), then what this system adds.
    std::vector<SharingService> services;
    for (auto kind : {SharingService::Kind::email, SharingService::Kind::copy, SharingService::Kind::saveImage})
        if (SharingService service(kind); service.canPerform(items)) services.push_back(service);
    return services;
}
