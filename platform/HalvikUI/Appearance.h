#pragma once

// The main application's look and feel (one struct: later views add their
// members in place) and the small view extensions the shell's views use.
//
// Main thread only.

#include "appkit/Button.h"
#include "appkit/Layout.h"
#include "appkit/SearchToolbarItem.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPointF>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

// A drop shadow (NSShadow): offset in points (y down), blur radius, colour.
struct Shadow {
    QPointF offset;
    double blurRadius = 0;
    QColor color;
};

struct Appearance {
    struct Shadows {
        // Under the top and above the bottom edge of a scroll view whose
        // content overflows there.
        static Shadow scrollViewOverflow();
    };
    struct Fonts {
        // The title and subtitle of a view that has no data to show yet.
        static QFont noDataTitle();
        static QFont noDataSubtitle();
        // A dashboard card's title.
        static QFont dashboardItemTitle();
        // The link that follows a no-data text.
        static QFont noDataLink();
        // The body text of labels and hints: the system font at its size.
        static QFont system();
        // Small controls (the Details layout's mode picker).
        static QFont small();
        // Charts: a small chart's no-data text, axis labels, value labels
        // above bars, and the title of a chart's hover overlay.
        static QFont smallChartNoData();
        static QFont smallChartLabel();
        static QFont chartValue();
        static QFont popoverDateTitle();
        // The Overview's tiles: the big figure, the smaller second line and
        // its unit, and the comment under the productivity score; the
        // choices in a card's title; a shared picture's title and footer.
        static QFont overviewBigMetric();
        static QFont overviewSmallMetric();
        static QFont overviewSmallMetricExtra();
        static QFont overviewMetricSmallExplanation();
        static QFont dashboardItemTitleOption();
        static QFont shareableImageTitle();
        static QFont shareableImageSubtitle();
        // The body text of the preferences panes, and a medium-sized label
        // (an integration's notice in the catalogue).
        static QFont preferencesText();
        static QFont labelMedium();
        // The small explanatory text under a control of a preferences pane.
        static QFont infoLabel();
    };
    struct Colors {
        static QColor mainViewNoData();
        // Text of labels (the palette's label colour).
        static QColor label();
        // The line under a dashboard card's title row.
        static QColor cardHeaderUnderline();
        // The activity lists' grid lines: lighter than the separator.
        static QColor mutedGrid();
        // A label over a list's empty area.
        static QColor brightLabel();
        // The soft shadow under a floating card.
        static QColor lightShadow();
        // Charts: the no-data text, axis and value labels, plain bars, the
        // "(Other)" slice or segment, and unassigned time.
        static QColor chartNoData();
        static QColor chartLabel();
        static QColor chartContents();
        static QColor otherInChart();
        static QColor unassignedProject();
        // The Overview's tiles (as the fonts above), links in texts, and a
        // shared picture's title and footer (drawn on white).
        static QColor overviewBigMetric();
        static QColor overviewSmallMetric();
        static QColor overviewSmallMetricExtra();
        static QColor link();
        static QColor shareableImageTitle();
        static QColor shareableImageSubtitle();
        // Separator lines between rows of a list built from views.
        static QColor separator();
    };
    struct Size {
        // The thickness of a scroll bar (the style's scroll-bar extent).
        static double systemScrollerSDimension();
        // The height of an activity list's row.
        static int activityListRowHeight();
    };
    struct Spacing {
        // The insets of a preferences pane's content, as the system's own
        // settings windows have them.
        static EdgeInsets appleSystemPreferenceInsets();
    };
    // (1 + √5) ÷ 2.
    static constexpr double goldenRatio = 1.6180339887498949;
    using size = Size;
    using shadow = Shadows;
    using fonts = Fonts;
    using colors = Colors;
    using spacing = Spacing;
};

// The colour with its HSV value scaled by `factor` (clamped to 0…1; hue,
// saturation and alpha kept).
QColor darkened(const QColor& color, double factor);

// The maker's web site: the host of the main application's "MakersSiteHost"
// setting when it is a plain host name, else the reserved "halvik.example".
namespace MakersSiteAddresses {
QString host();
// https://help.<host><path>
QUrl helpURL(const QString& path);
// https://<host>/
QUrl siteURL();
}  // namespace MakersSiteAddresses

// Whether the widget shows in a high-contrast palette (its text and base
// colours far apart), where muted colours would be hard to see.
bool hasHighContrastAppearance(const QWidget& view);

// A view that draws with a settable closure (called with the painter and
// the view's rectangle; may draw outside it only as far as the view's
// clipping allows).
class BlockDrawingView : public QWidget {
    Q_OBJECT

public:
    using DrawBlock = std::function<void(QPainter& painter, const QRectF& bounds)>;

    explicit BlockDrawingView(QWidget* parent = nullptr);
    DrawBlock drawBlock() const { return m_draw; }
    void setDrawBlock(DrawBlock block);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DrawBlock m_draw;
};

// A search field that, when it gives up the keyboard focus by Escape or
// Return, leaves it where it is instead of handing it back to the widget
// that had it before.
class SearchFieldWithoutReturningToPreviousFirstResponder : public SearchField {
    Q_OBJECT

public:
    explicit SearchFieldWithoutReturningToPreviousFirstResponder(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// NSImage.fromSystemSymbolName(_:accessibilityDescription:pointSize:weight:scale:wrapWithFixedSize:)
enum class SymbolScale { small = 1, medium = 2, large = 3 };
namespace NSImageExtensions {
// The drawing `name` as an icon meant for `pointSize` (the size hint of the
// image view); none for an unknown name. `weight` and `scale` only choose the
// drawn size (larger scales draw a little larger); `wrapWithFixedSize` keeps
// the image at exactly that size.
std::optional<QIcon> fromSystemSymbolName(const QString& name, const QString& accessibilityDescription,
                                          double pointSize, QFont::Weight weight = QFont::Normal,
                                          SymbolScale scale = SymbolScale::medium, bool wrapWithFixedSize = false);
// The pixel size an image from `fromSystemSymbolName` is shown at.
int symbolPixelSize(double pointSize, SymbolScale scale);
}  // namespace NSImageExtensions

// NSTextField.convertToLabelStyle(): not editable, not selectable, no
// bezel, no background; the label wraps its text.
void convertToLabelStyle(QLabel* field);

// NSButton.cancelButton(title:target:action:): a push button that Escape
// triggers.
Button* cancelButton(const QString& title, Responder* target, const Selector& action, QWidget* parent = nullptr);

// NSControlSize.extraLargeIfSupported: extra large (we draw every size).
inline constexpr ControlSize extraLargeIfSupported = ControlSize::extraLarge;

// URL.isDirectory: a local file URL naming an existing folder (following
// links).
bool isDirectory(const QUrl& url);
