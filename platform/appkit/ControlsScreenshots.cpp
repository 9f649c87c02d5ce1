// The controls gallery (buttons, check boxes, segmented controls, progress
// indicators, search fields, stack views) and the popover edges, as
// pictures.

#include "appkit/ControlsScreenshots.h"

#include "appkit/Button.h"
#include "appkit/Layout.h"
#include "appkit/Popover.h"
#include "appkit/ProgressIndicator.h"
#include "appkit/Screenshots.h"
#include "appkit/SearchToolbarItem.h"
#include "appkit/SegmentedControl.h"
#include "appkit/StackView.h"
#include "appkit/SystemSymbols.h"
#include "appkit/ViewController.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>

#include <memory>

namespace {

QLabel* caption(const QString& text, bool bold = false)
{
    auto* label = new QLabel(text);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// One row of the gallery: a caption in a fixed column, then the controls.
StackView* row(const QString& title, const QList<QWidget*>& controls)
{
    auto* stack = new StackView;
    stack->setSpacing(12);
    stack->setAlignment(LayoutAttribute::centerY);
    QLabel* label = caption(title, true);
    label->setFixedWidth(110);
    stack->addArrangedSubview(label);
    for (QWidget* control : controls) stack->addArrangedSubview(control);
    return stack;
}

// A framed box with a label, to show where a stack view puts its views.
QWidget* tag(const QString& text, const QPalette& palette)
{
    auto* frame = new QLabel(text);
    frame->setAlignment(Qt::AlignCenter);
    frame->setMargin(4);
    frame->setAutoFillBackground(true);
    QPalette p = palette;
    QColor fill = palette.color(QPalette::Highlight);
    fill.setAlphaF(0.18);
    p.setColor(QPalette::Window, fill);
    frame->setPalette(p);
    frame->setFrameShape(QFrame::Box);
    return frame;
}

QImage renderGallery(const screenshots::Context& context)
{
    QWidget root;
    root.setPalette(context.palette);
    root.setAutoFillBackground(true);
    auto* column = new StackView(&root);
    column->setOrientation(UserInterfaceLayoutOrientation::vertical);
    column->setAlignment(LayoutAttribute::leading);
    column->setSpacing(16);
    pinEdges(column, &root, EdgeMask::all, {20, 24, 20, 24});

    // Buttons.
    auto* create = Button::buttonWithTitle(QStringLiteral("Create Project"), nullptr, QStringLiteral("createProject:"));
    create->setKeyEquivalent(QStringLiteral("\r"));
    auto* exportButton = Button::buttonWithTitle(QStringLiteral("Export"), nullptr, QStringLiteral("export:"));
    exportButton->setImage(SystemSymbols::image(QStringLiteral("NSShareTemplate")));
    exportButton->setImagePosition(CellImagePosition::imageLeading);
    auto* above = Button::buttonWithTitle(QStringLiteral("Calendar"), nullptr, QStringLiteral("calendar:"));
    above->setImage(SystemSymbols::image(QStringLiteral("calendar")));
    above->setImageSize(QSize(22, 22));
    above->setImagePosition(CellImagePosition::imageAbove);
    above->setBordered(false);
    above->setContentTintColor(context.palette.color(QPalette::Highlight));
    auto* gear = Button::buttonWithImage(SystemSymbols::image(QStringLiteral("gearshape")), nullptr, QStringLiteral("settings:"));
    gear->setToolTip(QStringLiteral("Settings"));
    auto* trailing = Button::buttonWithTitle(QStringLiteral("New Folder"), nullptr, QStringLiteral("newFolder:"));
    trailing->setImage(SystemSymbols::image(QStringLiteral("folder.badge.plus")));
    trailing->setImagePosition(CellImagePosition::imageTrailing);
    auto* disabled = Button::buttonWithTitle(QStringLiteral("Disabled"), nullptr, QStringLiteral("none:"));
    disabled->setEnabled(false);
    column->addArrangedSubview(row(QStringLiteral("Buttons"), {create, exportButton, trailing, above, gear, disabled}));

    // Check boxes and radio buttons.
    auto* launch = Button::checkboxWithTitle(QStringLiteral("Launch at login"), nullptr, QStringLiteral("toggle:"));
    launch->setState(ControlStateValue::on);
    auto* menu = Button::checkboxWithTitle(QStringLiteral("Show in menu bar"), nullptr, QStringLiteral("toggle:"));
    auto* radioHolder = new QWidget;
    auto* radioA = Button::buttonWithTitle(QStringLiteral("Hours"), nullptr, QStringLiteral("unit:"), radioHolder);
    radioA->setButtonType(ButtonType::radio);
    radioA->setState(ControlStateValue::on);
    auto* radioB = Button::buttonWithTitle(QStringLiteral("Decimal"), nullptr, QStringLiteral("unit:"), radioHolder);
    radioB->setButtonType(ButtonType::radio);
    auto* radios = new StackView;
    radios->setSpacing(10);
    radios->addArrangedSubview(radioA);
    radios->addArrangedSubview(radioB);
    delete radioHolder;
    column->addArrangedSubview(row(QStringLiteral("Check boxes"), {launch, menu, radios}));

    // Segmented controls.
    auto* range = SegmentedControl::withLabels({QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Month"), QStringLiteral("Year")},
                                               SegmentSwitchTracking::selectOne, nullptr, QStringLiteral("range:"));
    range->setSelectedSegment(1);
    auto* modes = new SegmentedControl;
    modes->setSegmentCount(3);
    modes->setImage(SystemSymbols::image(QStringLiteral("doc.text")), 0);
    modes->setLabel(QStringLiteral("List"), 0);
    modes->setImage(SystemSymbols::image(QStringLiteral("calendar")), 1);
    modes->setLabel(QStringLiteral("Timeline"), 1);
    modes->setLabel(QStringLiteral("Stats"), 2);
    modes->setEnabled(false, 2);
    modes->setSelectedSegment(0);
    auto* any = SegmentedControl::withLabels({QStringLiteral("B"), QStringLiteral("I"), QStringLiteral("U")},
                                             SegmentSwitchTracking::selectAny, nullptr, QStringLiteral("style:"));
    any->setSelected(true, 0);
    any->setSelected(true, 2);
    column->addArrangedSubview(row(QStringLiteral("Segmented"), {range, modes, any}));

    // Progress indicators.
    auto* spinner = new ProgressIndicator;
    spinner->setIndicatorStyle(ProgressIndicatorStyle::spinning);
    spinner->setFixedSize(20, 20);
    spinner->startAnimation();
    auto* bar = new ProgressIndicator;
    bar->setIndeterminate(false);
    bar->setDoubleValue(62);
    bar->setFixedSize(180, 6);
    auto* busy = new ProgressIndicator;
    busy->setFixedSize(120, 6);
    busy->startAnimation();
    column->addArrangedSubview(row(QStringLiteral("Progress"), {spinner, bar, busy, caption(QStringLiteral("Importing backup…"))}));

    // Search fields.
    auto* search = new SearchField;
    search->setStringValue(QStringLiteral("design review"));
    search->setFixedWidth(220);
    auto* empty = new SearchField;
    empty->setPlaceholderString(QStringLiteral("Search activities"));
    empty->setFixedWidth(220);
    column->addArrangedSubview(row(QStringLiteral("Search"), {search, empty}));

    // A stack view's gravity areas inside a frame.
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFixedSize(560, 44);
    auto* areas = new StackView(frame);
    areas->setSpacing(8);
    areas->addView(tag(QStringLiteral("Leading"), context.palette), StackViewGravity::leading);
    areas->addView(tag(QStringLiteral("Leading 2"), context.palette), StackViewGravity::leading);
    areas->addView(tag(QStringLiteral("Centre"), context.palette), StackViewGravity::center);
    areas->addView(tag(QStringLiteral("Trailing"), context.palette), StackViewGravity::trailing);
    pinEdges(areas, frame, EdgeMask::all, {8, 8, 8, 8});
    column->addArrangedSubview(row(QStringLiteral("Stack view"), {frame}));

    const QSize size = fittingSize(&root).expandedTo(QSize(760, 0));
    return screenshots::grab(&root, size);
}

// One cell of the popover picture: an anchor, and the popover shown from it.
QImage renderPopoverCell(const screenshots::Context& context, RectEdge edge, bool flipped, const QString& edgeName)
{
    QWidget host;
    host.setPalette(context.palette);
    host.setAutoFillBackground(true);
    host.setGeometry(60, 60, 380, 260);
    auto* title = new QLabel(QStringLiteral("%1 · %2").arg(edgeName, flipped ? QStringLiteral("flipped view") : QStringLiteral("not flipped")), &host);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setGeometry(10, 8, 360, 20);
    auto* anchor = new QWidget(&host);
    anchor->setAutoFillBackground(true);
    QPalette anchorPalette = context.palette;
    anchorPalette.setColor(QPalette::Window, context.palette.color(QPalette::Highlight));
    anchor->setPalette(anchorPalette);
    anchor->setGeometry(160, 120, 60, 26);
    auto* anchorLabel = new QLabel(QStringLiteral("anchor"), anchor);
    QPalette labelPalette = anchorPalette;
    labelPalette.setColor(QPalette::WindowText, context.palette.color(QPalette::HighlightedText));
    anchorLabel->setPalette(labelPalette);
    anchorLabel->setAlignment(Qt::AlignCenter);
    anchorLabel->setGeometry(anchor->rect());
    setFlipped(anchor, flipped);
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    host.show();
    QCoreApplication::processEvents();

    auto content = std::make_shared<ViewController>();
    QWidget* view = content->view();
    view->setPalette(context.palette);
    auto* text = new QLabel(QStringLiteral("Edge %1\n(%2)").arg(edgeName, QString::number(int(edge))), view);
    text->setAlignment(Qt::AlignCenter);
    pinEdges(text, view, EdgeMask::all, {8, 12, 8, 12});
    content->setPreferredContentSize(QSize(110, 48));
    Popover popover;
    popover.setAnimates(false);
    popover.setContentViewController(content);
    popover.show(anchor->rect(), anchor, edge);
    QImage image = screenshots::grabWithPopoverWindow(host, *popover.window(), context.palette);
    popover.close();
    return image;
}

QImage renderPopoverEdges(const screenshots::Context& context)
{
    struct EdgeInfo {
        RectEdge edge;
        const char* name;
    };
    const EdgeInfo edges[] = {{RectEdge::minX, "minX"}, {RectEdge::minY, "minY"}, {RectEdge::maxX, "maxX"}, {RectEdge::maxY, "maxY"}};
    constexpr int cellW = 380, cellH = 260, gap = 8;
    QImage image(4 * cellW + 5 * gap, 2 * cellH + 3 * gap, QImage::Format_ARGB32_Premultiplied);
    QColor background = context.palette.color(QPalette::WindowText);
    background.setAlphaF(0.15);
    image.fill(context.palette.color(QPalette::Window).darker(context.dark ? 70 : 108));
    QPainter painter(&image);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            const QImage cell = renderPopoverCell(context, edges[c].edge, r == 0, QString::fromLatin1(edges[c].name));
            painter.drawImage(QPoint(gap + c * (cellW + gap), gap + r * (cellH + gap)), cell);
        }
    }
    painter.end();
    return image;
}

}  // namespace

void registerControlsScreenshots()
{
    screenshots::add(QStringLiteral("controls-gallery"), renderGallery, true);
    screenshots::add(QStringLiteral("popover-edges"), renderPopoverEdges);
}
