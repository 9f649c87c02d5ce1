#include "dashboard-grid/DashboardViewItem.h"

#include "dashboard-grid/DashboardElement.h"

#include "HalvikUI/Appearance.h"
#include "HalvikUI/SolidBackgroundView.h"
#include "appkit/Layout.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace {

// The card's title: one line when it fits the card, else broken at words
// onto a second line, whose tail is cut when the rest does not fit either.
// A narrow card (a tile) shows its whole title instead of its first word.
class CardTitleLabel : public QLabel {
public:
    static constexpr int maximumNumberOfLines = 2;

    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

    // The lines the title takes at `width` (measured once per title, font
    // and width: a card paints them on every frame).
    QStringList linesFor(int width) const
    {
        const QString title = text();
        if (title != m_measuredText || width != m_measuredWidth || font() != m_measuredFont) {
            m_measuredText = title;
            m_measuredWidth = width;
            m_measuredFont = font();
            m_measuredLines = measureLines(title, width);
        }
        return m_measuredLines;
    }

    // Keeps the label as tall as its lines at its width (changing only when
    // the number of lines does).
    void fitToWidth()
    {
        const qsizetype lines = linesFor(contentsRect().width()).size();
        const int height = lines > 1 ? int(lines) * fontMetrics().height() : 0;
        if (minimumHeight() != height) setMinimumHeight(height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        const QStringList lines = linesFor(area.width());
        const int lineHeight = fontMetrics().height();
        int y = area.top() + (area.height() - lineHeight * int(lines.size())) / 2;
        const int horizontal = int(alignment() & Qt::AlignHorizontal_Mask);
        for (const QString& line : lines) {
            painter.drawText(QRect(area.left(), y, area.width(), lineHeight), horizontal | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fitToWidth();
    }

private:
    QStringList measureLines(const QString& title, int width) const
    {
        const QFontMetrics metrics = fontMetrics();
        if (width <= 0 || metrics.horizontalAdvance(title) <= width) return {title};
        QTextLayout layout(title, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        int consumed = 0;
        layout.beginLayout();
        while (lines.size() < maximumNumberOfLines - 1) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            lines.append(title.mid(line.textStart(), line.textLength()).trimmed());
            consumed = line.textStart() + line.textLength();
        }
        layout.endLayout();
        const QString rest = title.mid(consumed).trimmed();
        if (!rest.isEmpty()) lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
        return lines;
    }

    mutable QString m_measuredText;
    mutable int m_measuredWidth = -1;
    mutable QFont m_measuredFont;
    mutable QStringList m_measuredLines;
};

// Takes `view` out of `stack` when it is still there (a view another card
// took over stays where it is now).
void removeFromStack(StackView* stack, QWidget* view, bool keepAsChild)
{
    if (!view) return;
    if (view->parentWidget() != stack) {
        stack->removeArrangedSubview(view);  // only forgets it
        return;
    }
    if (keepAsChild) {
        stack->removeArrangedSubview(view);
        view->hide();
    } else {
        stack->removeView(view);
    }
}

}  // namespace

// ---- DashboardViewItem ----

DashboardViewItem::DashboardViewItem()
{
    m_titleLabel = new CardTitleLabel;
}

DashboardViewItem::~DashboardViewItem()
{
    QObject::disconnect(m_titleSubscription);
    // The label belongs to the card, wherever it is now.
    if (m_titleLabel && !m_titleLabel->parentWidget()) delete m_titleLabel;
}

QWidget* buildDashboardViewItemInterface(QObject& owner)
{
    auto* item = qobject_cast<DashboardViewItem*>(&owner);
    auto* root = new QWidget;
    auto* main = new StackView(root);
    main->setOrientation(UserInterfaceLayoutOrientation::vertical);
    main->setAlignment(LayoutAttribute::width);
    main->setDistribution(StackViewDistribution::fill);
    main->setSpacing(0);
    pinEdges(main, root, EdgeMask::all);
    auto* title = new StackView(main);
    title->setOrientation(UserInterfaceLayoutOrientation::horizontal);
    title->setHuggingPriority(LayoutPriorities::defaultHigh, LayoutOrientation::vertical);
    title->hide();
    if (item) {
        item->setMainStackView(main);
        item->setTitleStackView(title);
    }
    return root;
}

QStringList DashboardViewItem::titleLines() const
{
    return static_cast<const CardTitleLabel*>(m_titleLabel)->linesFor(m_titleLabel->contentsRect().width());
}

void DashboardViewItem::loadView()
{
    setView(buildDashboardViewItemInterface(*this));
}

void DashboardViewItem::viewDidLoad()
{
    CollectionViewItem::viewDidLoad();
    convertToLabelStyle(m_titleLabel);
    m_titleLabel->setWordWrap(false);
    m_titleLabel->setFont(Appearance::fonts::dashboardItemTitle());
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, Appearance::colors::label());
    m_titleLabel->setPalette(palette);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setContentCompressionResistancePriority(m_titleLabel, LayoutOrientation::vertical, LayoutPriorities::required);

    if (StackView* title = m_titleStackView.data()) {
        title->setEdgeInsets(EdgeInsets{0, 6, 6, 6});
        heightAnchor(title).constraintGreaterThanOrEqualToConstant(24)->setActive(true);
        auto* underline = new SolidBackgroundView(Appearance::colors::cardHeaderUnderline(), title);
        underline->configureAsSeparator();
        pinEdges(underline, title, EdgeMask{EdgeMask::leading, EdgeMask::trailing, EdgeMask::bottom});
        m_underline = underline;
    }
    rebuild();
}

void DashboardViewItem::setRepresentedObject(const QVariant& object)
{
    if (object.canConvert<DashboardSection::Item::Kind>() && object.metaType() == QMetaType::fromType<DashboardSection::Item::Kind>())
        m_contents = object.value<DashboardSection::Item::Kind>();
    else
        m_contents.reset();
    m_shownChild.reset();  // a new start: the card may take its child back
    ViewController::setRepresentedObject(m_contents ? QVariant::fromValue(*m_contents) : QVariant());
    rebuild();
}

std::shared_ptr<DashboardViewItem> DashboardViewItem::copy() const
{
    auto item = std::make_shared<DashboardViewItem>();
    item->setContents(m_contents);
    item->ViewController::setRepresentedObject(m_contents ? QVariant::fromValue(*m_contents) : QVariant());
    item->rebuild();
    return item;
}

void DashboardViewItem::tearDown()
{
    StackView* main = m_mainStackView.data();
    StackView* title = m_titleStackView.data();
    if (QWidget* childView = m_shownChildView.data()) childView->removeEventFilter(this);
    m_shownChildView = nullptr;
    main->setEdgeInsets(EdgeInsets{8, m_isFullWidth ? 0.0 : 8.0, m_isFullWidth ? 0.0 : 8.0, m_isFullWidth ? 0.0 : 8.0});
    while (!childViewControllers().empty()) removeChildViewControllerAtIndex(0);
    for (QWidget* view : main->arrangedSubviews()) removeFromStack(main, view, view == title);
    for (QWidget* view : title->arrangedSubviews()) removeFromStack(title, view, view == m_titleLabel);
    QObject::disconnect(m_titleSubscription);
    m_titleSubscription = {};
}

void DashboardViewItem::rebuild()
{
    StackView* main = m_mainStackView.data();
    StackView* title = m_titleStackView.data();
    if (!main || !title) return;
    tearDown();

    if (!m_contents || m_contents->kind() != DashboardSection::Item::Kind::Case::viewController) {
        m_shownChild.reset();
        return;
    }
    std::shared_ptr<ViewController> child = m_contents->controller();
    if (!child) return;

    // A child another card took over since this one showed it stays there.
    const bool showedBefore = m_shownChild.lock() == child;
    if (showedBefore && child->parentViewController() && child->parentViewController() != this) return;
    m_shownChild = child;

    std::weak_ptr<ViewController> weakChild = child;
    m_titleSubscription = QObject::connect(child.get(), &ViewController::titleChanged, this, [this, weakChild] {
        if (weakChild.lock()) rebuild();
    });

    auto* element = dynamic_cast<DashboardElement*>(child.get());
    QWidget* titleView = element ? element->titleView() : nullptr;
    if (titleView) {
        title->addView(titleView, StackViewGravity::leading);
        titleView->show();
    } else if (!m_isFullWidth && !child->title().isEmpty()) {
        m_titleLabel->setText(child->title());
        static_cast<CardTitleLabel*>(m_titleLabel)->fitToWidth();
        title->addView(m_titleLabel, StackViewGravity::leading);
        m_titleLabel->show();
    }
    if (QWidget* accessory = element ? element->accessoryView() : nullptr) {
        title->addView(accessory, StackViewGravity::trailing);
        accessory->show();
    }
    if (!title->arrangedSubviews().isEmpty()) {
        main->addArrangedSubview(title);
        title->show();
    }
    QWidget* childView = child->view();
    main->addArrangedSubview(childView);
    childView->show();
    childView->installEventFilter(this);
    m_shownChildView = childView;
    addChildViewController(child);
}

bool DashboardViewItem::eventFilter(QObject* watched, QEvent* event)
{
    // Another card took the child over: forget its view and its title.
    if (watched == m_shownChildView.data() && event->type() == QEvent::ParentChange) {
        QWidget* childView = m_shownChildView.data();
        StackView* main = m_mainStackView.data();
        if (main && childView->parentWidget() != main) {
            childView->removeEventFilter(this);
            m_shownChildView = nullptr;
            main->removeArrangedSubview(childView);
            if (StackView* title = m_titleStackView.data()) {
                for (QWidget* view : title->arrangedSubviews()) removeFromStack(title, view, view == m_titleLabel);
                removeFromStack(main, title, true);
            }
            QObject::disconnect(m_titleSubscription);
            m_titleSubscription = {};
        }
    }
    return CollectionViewItem::eventFilter(watched, event);
}

// ---- StackedDashboardItemView ----

StackedDashboardItemView::StackedDashboardItemView(const std::vector<std::shared_ptr<ViewController>>& viewControllers,
                                                   QWidget* parent)
    : StackView(parent)
{
    for (const auto& controller : viewControllers) {
        auto item = std::make_shared<DashboardViewItem>();
        item->setFullWidth(false);
        item->setContents(DashboardSection::Item::Kind::viewController(controller));
        item->rebuild();  // the card is built when its view loads
        m_items.push_back(std::move(item));
    }
    setOrientation(UserInterfaceLayoutOrientation::vertical);
    setSpacing(0);
    setDistribution(StackViewDistribution::fillEqually);
    setHuggingPriority(LayoutPriorities::required, LayoutOrientation::horizontal);
    setHuggingPriority(LayoutPriorities::required, LayoutOrientation::vertical);
    for (const auto& item : m_items) addView(item->view(), StackViewGravity::top);
}

StackedDashboardItemView::~StackedDashboardItemView() = default;
