#pragma once

// A view controller whose content is an ordered list of elements (texts,
// spacers, images, custom views) laid out top to bottom in a vertical
// stack view. Subclasses describe their whole content as `elements` and
// set it again whenever the state that chooses the content changes; the
// views are rebuilt (`buildViews`).
//
// Texts are labels in Markdown; their links open through the workspace,
// https links only (other schemes are ignored and logged).
//
// Main thread only.

#include "appkit/Layout.h"
#include "appkit/StackView.h"
#include "appkit/ViewController.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class StackedElementsViewController;

// Values shared by several text elements of one page.
struct StackedElementSharedProperties {
    // The text's width (it wraps inside); none: the stack's width.
    std::optional<double> width;
    // The text's maximum height; none: as tall as it needs.
    std::optional<double> maximumHeight;
    // Whether the element fades in when the page is built with animations.
    bool fadesIn = true;
    // Fade-in: the delay after the build's start time and the duration, in seconds.
    double fadeInDelay = 0;
    double fadeInDuration = 0.3;
};

class StackedElement {
public:
    virtual ~StackedElement() = default;
    // Builds the element's view (owned by the caller).
    virtual QWidget* makeView(StackedElementsViewController& controller) const = 0;
    // Where it sits in the stack (top, centre or bottom area).
    virtual StackViewGravity gravity() const { return StackViewGravity::top; }
    // How it is aligned across the stack (centre unless told).
    virtual LayoutAttribute alignment() const { return LayoutAttribute::centerX; }
    virtual std::optional<StackedElementSharedProperties> sharedProperties() const { return std::nullopt; }
};
using StackedElementPointer = std::shared_ptr<const StackedElement>;

// Text attributes (the parts of an attributed string's attributes that the
// pages use).
struct TextAttributes {
    double fontSize = 13;
    QFont::Weight weight = QFont::Normal;
    std::optional<QColor> color;  // none: the palette's text colour
    Qt::Alignment alignment = Qt::AlignLeft;
    bool wordWrap = true;
    std::optional<double> lineHeightMultiple;
};

class TextElement final : public StackedElement {
public:
    // A text in Markdown with the given look.
    TextElement(const QString& text, double fontSize, QFont::Weight weight, std::optional<QColor> color,
                Qt::Alignment alignment, std::optional<double> lineHeightMultiple, StackViewGravity gravity,
                std::optional<StackedElementSharedProperties> sharedProperties = std::nullopt);
    // A Markdown text with ready attributes.
    TextElement(const QString& markdown, const TextAttributes& attributes, StackViewGravity gravity,
                std::optional<StackedElementSharedProperties> sharedProperties = std::nullopt);

    // The system font at its regular size (13).
    static std::shared_ptr<TextElement> system(const QString& text, QFont::Weight weight, std::optional<QColor> color,
                                               Qt::Alignment alignment, StackViewGravity gravity,
                                               std::optional<StackedElementSharedProperties> sharedProperties = std::nullopt);
    // A small explanatory text (11), left aligned, with links.
    static std::shared_ptr<TextElement> infoLabel(const QString& text, QFont::Weight weight, std::optional<QColor> color,
                                                  StackViewGravity gravity,
                                                  std::optional<StackedElementSharedProperties> sharedProperties = std::nullopt);
    static TextAttributes makeTextAttributes(double fontSize, QFont::Weight weight, std::optional<QColor> color,
                                             Qt::Alignment alignment, bool wordWrap = true,
                                             std::optional<double> lineHeightMultiple = std::nullopt);

    QString text() const { return m_text; }
    const TextAttributes& attributes() const { return m_attributes; }

    QWidget* makeView(StackedElementsViewController& controller) const override;
    StackViewGravity gravity() const override { return m_gravity; }
    LayoutAttribute alignment() const override;
    std::optional<StackedElementSharedProperties> sharedProperties() const override { return m_shared; }

    // What a click on a link does: https links open through the workspace;
    // answers whether it was opened.
    static bool openLink(const QString& link);

    // A page's own handling of links (a link into the application, a
    // folder to reveal): asked first; answering true keeps `openLink` out.
    using LinkHandler = std::function<bool(const QString& link)>;
    void setLinkHandler(LinkHandler handler) { m_linkHandler = std::move(handler); }

private:
    LinkHandler m_linkHandler;
    QString m_text;
    TextAttributes m_attributes;
    StackViewGravity m_gravity;
    std::optional<StackedElementSharedProperties> m_shared;
};

class SpacerElement final : public StackedElement {
public:
    explicit SpacerElement(double height, std::optional<double> minimumHeight = std::nullopt, double flexibility = 0,
                           StackViewGravity gravity = StackViewGravity::top);

    // Fixed gaps between the elements around them: each sits in the
    // gravity area of the element before it (the first in that of the
    // element after it), so a gap stays between its neighbours.
    static std::shared_ptr<SpacerElement> normal();            // 20
    static std::shared_ptr<SpacerElement> small();             // 8
    static std::shared_ptr<SpacerElement> viewSpacing();       // 12, between controls of one group
    static std::shared_ptr<SpacerElement> outerViewSpacing();  // 24, between groups

    double height() const { return m_height; }
    QWidget* makeView(StackedElementsViewController& controller) const override;
    StackViewGravity gravity() const override { return m_gravity; }
    bool followsNeighbours() const { return m_followsNeighbours; }

private:
    static std::shared_ptr<SpacerElement> gap(double height);

    double m_height;
    std::optional<double> m_minimumHeight;
    double m_flexibility;
    StackViewGravity m_gravity;
    bool m_followsNeighbours = false;
};

class ImageElement final : public StackedElement {
public:
    explicit ImageElement(const QIcon& image, QSize size = QSize(), StackViewGravity gravity = StackViewGravity::top);
    // A named image of the main bundle's resources (an .svg or .png of that
    // name), or a themed icon of that name.
    static std::shared_ptr<ImageElement> named(const QString& name, QSize size = QSize(),
                                               StackViewGravity gravity = StackViewGravity::top);

    QIcon image() const { return m_image; }
    QWidget* makeView(StackedElementsViewController& controller) const override;
    StackViewGravity gravity() const override { return m_gravity; }

private:
    QIcon m_image;
    QSize m_size;
    StackViewGravity m_gravity;
};

// Shows a given view. The controller places the view while it is listed
// and hands it back (unparented, hidden) when the elements change; it
// never deletes it: the view belongs to whoever made it.
class CustomViewElement final : public StackedElement {
public:
    explicit CustomViewElement(QWidget* view, StackViewGravity gravity = StackViewGravity::top,
                               std::optional<double> width = std::nullopt);
    // The pages' full form: shared properties (their `width` fixes the
    // view's width), the gravity area as its raw value (1 top, 2 centre,
    // 3 bottom; anything else counts as top), a first flag kept for the
    // pages that set it, and whether the view keeps its own width instead
    // of spanning the column.
    CustomViewElement(QWidget* view, const StackedElementSharedProperties& sharedProperties, int gravityArea,
                      bool firstFlag, bool keepsOwnWidth);
    QWidget* makeView(StackedElementsViewController& controller) const override;
    StackViewGravity gravity() const override { return m_gravity; }
    LayoutAttribute alignment() const override { return m_alignment; }
    std::optional<StackedElementSharedProperties> sharedProperties() const override { return m_shared; }
    QWidget* view() const { return m_view.data(); }
    bool firstFlag() const { return m_firstFlag; }
    bool keepsOwnWidth() const { return m_keepsOwnWidth; }

private:
    QPointer<QWidget> m_view;
    StackViewGravity m_gravity;
    std::optional<double> m_width;
    LayoutAttribute m_alignment = LayoutAttribute::centerX;
    std::optional<StackedElementSharedProperties> m_shared;
    bool m_firstFlag = false;
    bool m_keepsOwnWidth = false;
};

// Another element, aligned differently across the stack. The pages' form
// with every setting zero sits at the column's leading edge.
class AlignedElement final : public StackedElement {
public:
    explicit AlignedElement(StackedElementPointer element, LayoutAttribute alignment = LayoutAttribute::leading);
    QWidget* makeView(StackedElementsViewController& controller) const override;
    StackViewGravity gravity() const override { return m_element ? m_element->gravity() : StackViewGravity::top; }
    LayoutAttribute alignment() const override { return m_alignment; }

private:
    StackedElementPointer m_element;
    LayoutAttribute m_alignment;
};

// Views the controller made itself (texts, spacers, images, the rows that
// align a view) are deleted later (`deleteLater`), so that a control whose
// own signal rebuilds the page outlives that signal. Views of custom-view
// elements are detached and handed back, never deleted.
class StackedElementsViewController : public ViewController {
    Q_OBJECT

public:
    explicit StackedElementsViewController(std::vector<StackedElementPointer> elements = {}, bool animationsEnabled = false);
    ~StackedElementsViewController() override;

    const std::vector<StackedElementPointer>& elements() const { return m_elements; }
    // Replaces the list; the views follow at once when the view is loaded
    // and `buildsViewsImmediately()`, else at the next `buildViews`.
    void setElements(std::vector<StackedElementPointer> elements);
    bool animationsEnabled() const { return m_animationsEnabled; }
    void setAnimationsEnabled(bool enabled) { m_animationsEnabled = enabled; }

    // The stack holding the elements' views (loads the view).
    StackView* stackView();
    // The views built for the elements, in order.
    const std::vector<QPointer<QWidget>>& elementViews() const { return m_views; }

    // Whether setting `elements` and loading the view build the views at
    // once (true unless overridden); otherwise the page calls `buildViews`
    // itself (loading still builds the first list).
    virtual bool buildsViewsImmediately() const { return true; }
    // Insets of the stack inside the view (20 on every side unless overridden).
    virtual EdgeInsets stackInsets() const;
    // Spacing between consecutive elements (0: spacers decide).
    virtual double stackSpacing() const { return 0; }
    // Whether an element's view spans the column's width. By default the
    // elements that ask for it do (texts without a width of their own,
    // custom views that do not keep their own width). A view that does
    // not span sits at the leading edge (or where its element aligns it)
    // at its own width; constraints of the page may move it.
    virtual bool shouldSizeElementToFillWidth(const StackedElement& element) const;
    // Places `stackView()` in the view once it is made: pinned on all four
    // edges with `stackInsets()` unless overridden.
    virtual void addStackViewConstraints();

    // Builds the views of `elements` anew; with animations on, the views fade
    // in relative to `animationStartTime` (seconds on the scheduler's clock).
    void buildViews(double animationStartTime);

    void loadView() override;

private:
    std::vector<StackedElementPointer> m_elements;
    bool m_animationsEnabled;
    QPointer<StackView> m_stack;
    std::vector<QPointer<QWidget>> m_views;
    QList<QPointer<QWidget>> m_customViews;
};
