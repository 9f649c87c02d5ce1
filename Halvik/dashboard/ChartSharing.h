#pragma once

// Sharing what an Overview card shows: a short text (the card's sentence,
// the largest slices with their shares, the credit) and a 400 × 240 point
// picture (1200 × 720 pixels) of the chart with a small footer crediting
// the product.
//
// `ChartSharing` is also the picker's delegate: it offers the desktop's
// e-mail (when there is one) and, on this system, copying and saving the
// picture. The credit texts can be switched off with
// "ChartSharing_removeSharingAttributionMessage": the text credit as read
// the first time it is needed, the picture's footer at every share.
//
// Main thread only.

#include "HalvikUI/AttributedString.h"

#include "appkit/SharingService.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QWidget;
namespace charts {
class ChartView;
class PieChartView;
}  // namespace charts

class ChartSharing final : public SharingServicePickerDelegate {
public:
    static inline const QString removeSharingAttributionMessageKey =
        QStringLiteral("ChartSharing_removeSharingAttributionMessage");
    // The longest text a share starts (credit included), in graphemes.
    static constexpr int maximumTextLength = 256;

    static ChartSharing& sharedInstance();
    // Tests: forgets the text credit read so far.
    static void resetForTesting();

    // Shares the pie's slices next to `sender`; nothing happens without pie
    // data. The picture is drawn now; the menu opens from the main queue.
    void share(charts::PieChartView* chartView, const QString& source, const QString& text, QWidget* sender);
    // What `share` hands the menu: the text and the picture (none without
    // pie data).
    std::optional<SharingItems> items(charts::PieChartView* chartView, const QString& text);

    // The share text of a pie: `text`, then " " and ", "-separated items
    // ("60% Mail") for slices of at least 1 % in order while the text and
    // the credit stay within 256 graphemes, then the credit.
    static QString shareText(const QString& text, const std::vector<std::pair<std::optional<QString>, double>>& slices,
                             const QString& attribution);
    // A share (0…1) as the locale's whole percent, halves to even, with "% ".
    static QString formattedShare(double share);
    // The number of user-perceived characters.
    static int graphemeCount(const QString& text);

    // The credit after a shared text ("" when switched off), read once per
    // process.
    QString textAttribution();
    // The picture's footer, left and right; none when switched off.
    std::optional<AttributedString> imageAttribution() const;
    std::optional<AttributedString> imageSiteLine() const;

    // The picture: white, the footer at the bottom, `title` (when given)
    // above the chart, the chart drawn by `drawChart` into the rest (its
    // rectangle's size given). `sideMargin` and `verticalMargin` are raised
    // to 10. A null image when the bitmap cannot be made.
    QImage makeImage(const std::function<void(QPainter&, const QSizeF&)>& drawChart, double sideMargin,
                     double verticalMargin, const std::optional<AttributedString>& title = std::nullopt) const;
    // The margins a chart view's picture uses (from its view port).
    static std::pair<double, double> margins(const charts::ChartView& chartView);

    // Opens the sharing menu for the items next to `sender` (from the main
    // queue).
    void showPicker(SharingItems items, QWidget* sender);

    // SharingServicePickerDelegate
    std::vector<SharingService> sharingServicesForItems(SharingServicePicker& picker, const SharingItems& items,
                                                        std::vector<SharingService> proposed) override;

private:
    ChartSharing() = default;
    std::optional<QString> m_textAttribution;
};
