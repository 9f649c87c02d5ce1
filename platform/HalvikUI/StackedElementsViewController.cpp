#include "HalvikUI/StackedElementsViewController.h"

#include "appkit/Workspace.h"
#include "foundation/Bundle.h"
#include "foundation/Log.h"
#include "foundation/Scheduler.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {
const Log::Logger& log()
{
    static const Log::Logger logger(QStringLiteral("HalvikUI"), QStringLiteral("stacked-elements"));
    return logger;
}

Qt::Alignment horizontalPart(Qt::Alignment alignment) { return alignment & Qt::AlignHorizontal_Mask; }
}  // namespace

// ---- TextElement ----

TextElement::TextElement(const QString& text, double fontSize, QFont::Weight weight, std::optional<QColor> color,
                         Qt::Alignment alignment, std::optional<double> lineHeightMultiple, StackViewGravity gravity,
                         std::optional<StackedElementSharedProperties> sharedProperties)
    : m_text(text),
      m_attributes(makeTextAttributes(fontSize, weight, std::move(color), alignment, true, lineHeightMultiple)),
      m_gravity(gravity),
      m_shared(std::move(sharedProperties))
{
}

TextElement::TextElement(const QString& markdown, const TextAttributes& attributes, StackViewGravity gravity,
                         std::optional<StackedElementSharedProperties> sharedProperties)
    : m_text(markdown), m_attributes(attributes), m_gravity(gravity), m_shared(std::move(sharedProperties))
{
}

std::shared_ptr<TextElement> TextElement::system(const QString& text, QFont::Weight weight, std::optional<QColor> color,
                                                 Qt::Alignment alignment, StackViewGravity gravity,
                                                 std::optional<StackedElementSharedProperties> sharedProperties)
{
    return std::make_shared<TextElement>(text, 13, weight, std::move(color), alignment, std::nullopt, gravity,
                                         std::move(sharedProperties));
}

std::shared_ptr<TextElement> TextElement::infoLabel(const QString& text, QFont::Weight weight, std::optional<QColor> color,
                                                    StackViewGravity gravity,
                                                    std::optional<StackedElementSharedProperties> sharedProperties)
{
    return std::make_shared<TextElement>(text, 11, weight, std::move(color), Qt::AlignLeft, std::nullopt, gravity,
                                         std::move(sharedProperties));
}

TextAttributes TextElement::makeTextAttributes(double fontSize, QFont::Weight weight, std::optional<QColor> color,
                                               Qt::Alignment alignment, bool wordWrap, std::optional<double> lineHeightMultiple)
{
    TextAttributes attributes;
    attributes.fontSize = fontSize;
    attributes.weight = weight;
    attributes.color = std::move(color);
    attributes.alignment = alignment;
    attributes.wordWrap = wordWrap;
    attributes.lineHeightMultiple = lineHeightMultiple;
    return attributes;
}

LayoutAttribute TextElement::alignment() const
{
    // A text with a width of its own fills the column when it has none.
    if (!m_shared || !m_shared->width) return LayoutAttribute::width;
    const Qt::Alignment h = horizontalPart(m_attributes.alignment);
    if (h & Qt::AlignRight) return LayoutAttribute::trailing;
    if (h & Qt::AlignHCenter) return LayoutAttribute::centerX;
    return LayoutAttribute::leading;
}

bool TextElement::openLink(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
        log().notice(QStringLiteral("Ignored a link that is not an https address: %1").arg(link.left(200)));
        return false;
    }
    return Workspace::sharedWorkspace().openURL(url);
}

QWidget* TextElement::makeView(StackedElementsViewController&) const
{
    auto* label = new QLabel;
    label->setTextFormat(Qt::MarkdownText);
    label->setText(m_text);
    label->setWordWrap(m_attributes.wordWrap);
    label->setAlignment(horizontalPart(m_attributes.alignment) | Qt::AlignTop);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QObject::connect(label, &QLabel::linkActivated, label, [handler = m_linkHandler](const QString& link) {
        if (handler && handler(link)) return;
        openLink(link);
    });
    QFont font = label->font();
    font.setPointSizeF(m_attributes.fontSize);
    font.setWeight(m_attributes.weight);
    label->setFont(font);
    if (m_attributes.color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *m_attributes.color);
        palette.setColor(QPalette::Text, *m_attributes.color);
        label->setPalette(palette);
    }
    if (m_shared && m_shared->width) {
        label->setFixedWidth(int(*m_shared->width));
        setPreferredMaxLayoutWidth(label, int(*m_shared->width));
    } else {
        // Fills the column; wraps at the column's width.
        setContentHuggingPriority(label, LayoutOrientation::horizontal, 1);
        setContentCompressionResistancePriority(label, LayoutOrientation::horizontal, 1);
        setPreferredMaxLayoutWidth(label, 400);
    }
    if (m_shared && m_shared->maximumHeight) label->setMaximumHeight(int(*m_shared->maximumHeight));
    return label;
}

// ---- SpacerElement ----

SpacerElement::SpacerElement(double height, std::optional<double> minimumHeight, double flexibility, StackViewGravity gravity)
    : m_height(height), m_minimumHeight(minimumHeight), m_flexibility(flexibility), m_gravity(gravity)
{
}

std::shared_ptr<SpacerElement> SpacerElement::gap(double height)
{
    auto spacer = std::make_shared<SpacerElement>(height);
    spacer->m_followsNeighbours = true;
    return spacer;
}

std::shared_ptr<SpacerElement> SpacerElement::normal() { return gap(20); }
std::shared_ptr<SpacerElement> SpacerElement::small() { return gap(8); }
std::shared_ptr<SpacerElement> SpacerElement::viewSpacing() { return gap(12); }
std::shared_ptr<SpacerElement> SpacerElement::outerViewSpacing() { return gap(24); }

QWidget* SpacerElement::makeView(StackedElementsViewController&) const
{
    auto* spacer = new QWidget;
    spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    spacer->setObjectName(QStringLiteral("SpacerElement"));
    const int height = int(std::lround(m_height));
    if (m_flexibility > 0) {
        spacer->setMinimumHeight(int(std::lround(m_minimumHeight.value_or(0))));
        heightAnchor(spacer).constraintEqualToConstant(height)->setPriority(LayoutPriorities::defaultLow);
        auto wish = heightAnchor(spacer).constraintEqualToConstant(height);
        wish->setPriority(LayoutPriority(std::clamp(750.0 - m_flexibility, 1.0, 999.0)));
        wish->setActive(true);
    } else {
        spacer->setFixedHeight(height);
    }
    spacer->setFixedWidth(1);
    return spacer;
}

// ---- ImageElement ----

ImageElement::ImageElement(const QIcon& image, QSize size, StackViewGravity gravity)
    : m_image(image), m_size(size), m_gravity(gravity)
{
}

std::shared_ptr<ImageElement> ImageElement::named(const QString& name, QSize size, StackViewGravity gravity)
{
    QIcon icon;
    for (const char* type : {"svg", "png"}) {
        if (auto path = Bundle::main().pathForResource(name, QString::fromLatin1(type))) {
            icon = QIcon(*path);
            break;
        }
    }
    if (icon.isNull()) icon = QIcon::fromTheme(name);
    if (icon.isNull()) log().error(QStringLiteral("No image named \"%1\"").arg(name));
    return std::make_shared<ImageElement>(icon, size, gravity);
}

QWidget* ImageElement::makeView(StackedElementsViewController&) const
{
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    QSize size = m_size;
    if (!size.isValid() || size.isEmpty()) {
        const QList<QSize> sizes = m_image.availableSizes();
        size = sizes.isEmpty() ? QSize(128, 128) : sizes.last();
    }
    label->setPixmap(m_image.pixmap(size, label->devicePixelRatioF()));
    label->setFixedSize(size);
    return label;
}

// ---- CustomViewElement, AlignedElement ----

CustomViewElement::CustomViewElement(QWidget* view, StackViewGravity gravity, std::optional<double> width)
    : m_view(view), m_gravity(gravity), m_width(width)
{
}

CustomViewElement::CustomViewElement(QWidget* view, const StackedElementSharedProperties& sharedProperties, int gravityArea,
                                     bool firstFlag, bool keepsOwnWidth)
    : m_view(view),
      m_gravity(gravityArea == 2   ? StackViewGravity::center
                : gravityArea == 3 ? StackViewGravity::bottom
                                   : StackViewGravity::top),
      m_width(sharedProperties.width),
      m_alignment(keepsOwnWidth || sharedProperties.width ? LayoutAttribute::centerX : LayoutAttribute::width),
      m_shared(sharedProperties),
      m_firstFlag(firstFlag),
      m_keepsOwnWidth(keepsOwnWidth)
{
}

QWidget* CustomViewElement::makeView(StackedElementsViewController&) const
{
    if (m_view && m_width) m_view->setFixedWidth(int(*m_width));
    return m_view.data();
}

AlignedElement::AlignedElement(StackedElementPointer element, LayoutAttribute alignment)
    : m_element(std::move(element)), m_alignment(alignment)
{
}

QWidget* AlignedElement::makeView(StackedElementsViewController& controller) const
{
    return m_element ? m_element->makeView(controller) : nullptr;
}

// ---- StackedElementsViewController ----

StackedElementsViewController::StackedElementsViewController(std::vector<StackedElementPointer> elements, bool animationsEnabled)
    : m_elements(std::move(elements)), m_animationsEnabled(animationsEnabled)
{
}

StackedElementsViewController::~StackedElementsViewController() = default;

EdgeInsets StackedElementsViewController::stackInsets() const { return {20, 20, 20, 20}; }

bool StackedElementsViewController::shouldSizeElementToFillWidth(const StackedElement& element) const
{
    return element.alignment() == LayoutAttribute::width;
}

void StackedElementsViewController::addStackViewConstraints()
{
    if (!m_stack || !m_stack->parentWidget()) return;
    pinEdges(m_stack, m_stack->parentWidget(), EdgeMask::all, stackInsets());
}

void StackedElementsViewController::loadView()
{
    auto* container = new QWidget;
    auto* stack = new StackView(container);
    stack->setOrientation(UserInterfaceLayoutOrientation::vertical);
    stack->setAlignment(LayoutAttribute::centerX);
    stack->setSpacing(stackSpacing());
    stack->setDetachesHiddenViews(true);
    m_stack = stack;
    addStackViewConstraints();
    setView(container);
    buildViews(Clock::shared().uptime());
}

StackView* StackedElementsViewController::stackView()
{
    loadViewIfNeeded();
    return m_stack.data();
}

void StackedElementsViewController::setElements(std::vector<StackedElementPointer> elements)
{
    m_elements = std::move(elements);
    if (isViewLoaded() && buildsViewsImmediately()) buildViews(Clock::shared().uptime());
}

void StackedElementsViewController::buildViews(double animationStartTime)
{
    if (!m_stack) return;
    // Built out of sight: every view shown into a visible stack would have
    // the layout solved again at once; the stack's return solves it once.
    const bool shown = !m_stack->isHidden();
    if (shown) m_stack->hide();
    struct ShowAgain {
        QPointer<StackView> stack;
        bool shown;
        ~ShowAgain()
        {
            if (shown && stack) stack->show();
        }
    } showAgain{m_stack, shown};
    // Custom views listed now stay alive; the rest of the old views go.
    // Custom views no longer listed are handed back unparented.
    QList<QWidget*> keep;
    for (const auto& element : m_elements)
        if (auto* custom = dynamic_cast<const CustomViewElement*>(element.get()))
            if (custom->view()) keep.append(custom->view());
    std::vector<QPointer<QWidget>> old = std::move(m_views);
    m_views.clear();
    for (const auto& view : old) {
        if (!view) continue;
        for (QWidget* custom : m_customViews) {
            if (!custom || (custom != view.data() && !view->isAncestorOf(custom))) continue;
            if (custom == view.data()) m_stack->removeView(custom);
            custom->setParent(nullptr);
            custom->hide();
        }
        if (m_customViews.contains(view.data())) continue;
        // Ours: out of the stack at once, gone once the current event (a
        // click of a control inside it, say) has ended. It stays a child
        // until then, so the stack's end takes it along in any case.
        m_stack->removeArrangedSubview(view);
        view->hide();
        // Out of the layout's reach until it goes.
        setTranslatesAutoresizingMaskIntoConstraints(view, true);
        view->deleteLater();
    }
    m_customViews.clear();
    const double now = Clock::shared().uptime();
    // A gap takes the area of the element before it (the first one, that of
    // the element after it).
    auto gravityOf = [this](size_t index) {
        auto follows = [](const StackedElementPointer& e) {
            const auto* spacer = dynamic_cast<const SpacerElement*>(e.get());
            return spacer && spacer->followsNeighbours();
        };
        if (!follows(m_elements[index])) return m_elements[index]->gravity();
        for (size_t i = index; i-- > 0;)
            if (m_elements[i] && !follows(m_elements[i])) return m_elements[i]->gravity();
        for (size_t i = index + 1; i < m_elements.size(); ++i)
            if (m_elements[i] && !follows(m_elements[i])) return m_elements[i]->gravity();
        return m_elements[index]->gravity();
    };
    for (size_t index = 0; index < m_elements.size(); ++index) {
        const auto& element = m_elements[index];
        if (!element) continue;
        QWidget* view = element->makeView(*this);
        if (!view) continue;
        if (keep.contains(view)) m_customViews.append(view);
        QWidget* placed = view;
        LayoutAttribute alignment = element->alignment();
        if (shouldSizeElementToFillWidth(*element)) alignment = LayoutAttribute::width;
        else if (alignment == LayoutAttribute::width) alignment = LayoutAttribute::leading;
        if (alignment != LayoutAttribute::centerX) {
            // A row as wide as the column, the view inside it at its side.
            // A view at its own width keeps to its side and inside the row
            // unless the page's own constraints place it otherwise.
            auto* row = new QWidget;
            view->setParent(row);
            view->show();
            const bool fills = alignment == LayoutAttribute::width;
            const bool leading = alignment == LayoutAttribute::leading || fills;
            const bool trailing = alignment == LayoutAttribute::trailing || fills;
            const LayoutPriority side = fills ? LayoutPriorities::required : LayoutPriority(999);
            pinEdges(view, row, EdgeMask::top | EdgeMask::bottom);
            auto activate = [side](const LayoutConstraint::Pointer& constraint) {
                constraint->setPriority(side);
                constraint->setActive(true);
            };
            if (leading) activate(leadingAnchor(view).constraintEqualTo(leadingAnchor(row)));
            else activate(leadingAnchor(view).constraintGreaterThanOrEqualTo(leadingAnchor(row)));
            if (trailing) activate(trailingAnchor(view).constraintEqualTo(trailingAnchor(row)));
            else activate(trailingAnchor(view).constraintLessThanOrEqualTo(trailingAnchor(row)));
            placed = row;
        }
        m_stack->addView(placed, gravityOf(index));
        placed->show();
        m_views.emplace_back(placed);
        if (placed != view) {
            LayoutConstraint::activate({leadingAnchor(placed).constraintEqualTo(leadingAnchor(m_stack)),
                                        trailingAnchor(placed).constraintEqualTo(trailingAnchor(m_stack))});
        }
        const auto shared = element->sharedProperties();
        if (m_animationsEnabled && shared && shared->fadesIn && shared->fadeInDuration > 0) {
            auto* effect = new QGraphicsOpacityEffect(placed);
            effect->setOpacity(0);
            placed->setGraphicsEffect(effect);
            const double delay = std::max(0.0, animationStartTime + shared->fadeInDelay - now);
            QPointer<QGraphicsOpacityEffect> weak(effect);
            const int duration = int(shared->fadeInDuration * 1000);
            QTimer::singleShot(int(delay * 1000), placed, [weak, duration] {
                if (!weak) return;
                auto* fade = new QPropertyAnimation(weak.data(), "opacity", weak.data());
                fade->setDuration(duration);
                fade->setStartValue(0.0);
                fade->setEndValue(1.0);
                fade->start(QAbstractAnimation::DeleteWhenStopped);
            });
        }
    }
}
