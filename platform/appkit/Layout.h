#pragma once

// Constraint layout for QWidgets (NSLayoutConstraint, layout anchors, edge
// pinning) and the view properties that go with it.
//
// A widget takes part in constraint layout once its autoresizing-mask
// translation is off (`setTranslatesAutoresizingMaskIntoConstraints(w,
// false)`; `pinEdges` does it). Its parent then becomes a constraint host:
// a `ConstraintLayout` is installed on it (when it has no layout of its
// own). The host that is not itself constrained inside another host is the
// root: it solves every active constraint among its constrained
// descendants, all levels at once, whenever its size or a constraint
// changes, and sets their geometry. Its size hint is the fitting size
// (the smallest size its constraints and the content's size hints allow).
//
// Solving: required constraints (priority 1000) always hold (one that
// contradicts the others is logged and left out); the others are met as
// far as possible, higher priorities first. Each constrained widget that
// hosts no constrained children also gets its size hint as intrinsic
// content size: it resists growing beyond it with its hugging priority
// (250 by default) and shrinking below it with its compression resistance
// (750 by default); explicit minimum and maximum sizes are required. A
// position or size nothing decides keeps its current value.
//
// Coordinates are Qt's (y down, "top" is the smaller y); leading is left.
//
// Main thread only.

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <initializer_list>
#include <memory>
#include <vector>

// An option set of edges.
struct EdgeMask {
    int rawValue = 0;

    constexpr EdgeMask() = default;
    constexpr explicit EdgeMask(int raw) : rawValue(raw) {}
    // A list of members means their union: EdgeMask{EdgeMask::leading, EdgeMask::top}.
    constexpr EdgeMask(std::initializer_list<EdgeMask> members)
    {
        for (const auto& m : members) rawValue |= m.rawValue;
    }

    static const EdgeMask leading;
    static const EdgeMask trailing;
    static const EdgeMask top;
    static const EdgeMask bottom;
    static const EdgeMask all;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(EdgeMask member) const { return (rawValue & member.rawValue) == member.rawValue; }
    constexpr EdgeMask unionWith(EdgeMask other) const { return EdgeMask(rawValue | other.rawValue); }
    constexpr EdgeMask intersection(EdgeMask other) const { return EdgeMask(rawValue & other.rawValue); }
    constexpr EdgeMask symmetricDifference(EdgeMask other) const { return EdgeMask(rawValue ^ other.rawValue); }
    constexpr EdgeMask subtracting(EdgeMask other) const { return EdgeMask(rawValue & ~other.rawValue); }
    constexpr bool isSubset(EdgeMask of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isDisjoint(EdgeMask with) const { return (rawValue & with.rawValue) == 0; }
    constexpr void insert(EdgeMask member) { rawValue |= member.rawValue; }
    constexpr void remove(EdgeMask member) { rawValue &= ~member.rawValue; }
    constexpr void formUnion(EdgeMask other) { rawValue |= other.rawValue; }

    friend constexpr EdgeMask operator|(EdgeMask a, EdgeMask b) { return a.unionWith(b); }
    friend constexpr EdgeMask operator&(EdgeMask a, EdgeMask b) { return a.intersection(b); }
    friend constexpr EdgeMask operator^(EdgeMask a, EdgeMask b) { return a.symmetricDifference(b); }
    friend constexpr EdgeMask operator-(EdgeMask a, EdgeMask b) { return a.subtracting(b); }
    friend constexpr bool operator==(EdgeMask a, EdgeMask b) { return a.rawValue == b.rawValue; }
    friend constexpr bool operator!=(EdgeMask a, EdgeMask b) { return a.rawValue != b.rawValue; }
};
inline constexpr EdgeMask EdgeMask::leading{1};
inline constexpr EdgeMask EdgeMask::trailing{2};
inline constexpr EdgeMask EdgeMask::top{4};
inline constexpr EdgeMask EdgeMask::bottom{8};
inline constexpr EdgeMask EdgeMask::all{15};

// NSEdgeInsets: top, left, bottom, right.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

enum class LayoutAttribute { notAnAttribute, left, right, top, bottom, leading, trailing, width, height, centerX, centerY };
enum class LayoutRelation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };
enum class LayoutOrientation { horizontal = 0, vertical = 1 };

using LayoutPriority = float;
namespace LayoutPriorities {
inline constexpr LayoutPriority required = 1000;
inline constexpr LayoutPriority defaultHigh = 750;
inline constexpr LayoutPriority dragThatCanResizeWindow = 510;
inline constexpr LayoutPriority windowSizeStayPut = 500;
inline constexpr LayoutPriority defaultLow = 250;
inline constexpr LayoutPriority fittingSizeCompression = 50;
}  // namespace LayoutPriorities

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    using Pointer = std::shared_ptr<LayoutConstraint>;

    // first.attribute (relation) multiplier × second.attribute + constant;
    // without a second item: first.attribute (relation) constant. Created
    // inactive.
    static Pointer make(QWidget* first, LayoutAttribute firstAttribute, LayoutRelation relation, QWidget* second,
                        LayoutAttribute secondAttribute, double multiplier = 1, double constant = 0);

    ~LayoutConstraint();

    QWidget* firstItem() const { return m_first; }
    QWidget* secondItem() const { return m_second; }
    LayoutAttribute firstAttribute() const { return m_firstAttribute; }
    LayoutAttribute secondAttribute() const { return m_secondAttribute; }
    LayoutRelation relation() const { return m_relation; }
    double multiplier() const { return m_multiplier; }

    double constant() const { return m_constant; }
    void setConstant(double constant);
    LayoutPriority priority() const { return m_priority; }
    void setPriority(LayoutPriority priority);
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }

    // An active constraint is kept by the layout until it is deactivated or
    // one of its widgets is destroyed.
    bool isActive() const { return m_active; }
    void setActive(bool active);
    static void activate(const std::vector<Pointer>& constraints);
    static void deactivate(const std::vector<Pointer>& constraints);

private:
    LayoutConstraint() = default;
    void changed();

    QPointer<QWidget> m_first;
    QPointer<QWidget> m_second;
    LayoutAttribute m_firstAttribute = LayoutAttribute::notAnAttribute;
    LayoutAttribute m_secondAttribute = LayoutAttribute::notAnAttribute;
    LayoutRelation m_relation = LayoutRelation::equal;
    double m_multiplier = 1;
    double m_constant = 0;
    LayoutPriority m_priority = LayoutPriorities::required;
    QString m_identifier;
    bool m_active = false;
};

// A widget's edge, centre or dimension, to make constraints from.
class LayoutAnchor {
public:
    LayoutAnchor(QWidget* view, LayoutAttribute attribute) : m_view(view), m_attribute(attribute) {}

    QWidget* view() const { return m_view; }
    LayoutAttribute attribute() const { return m_attribute; }

    LayoutConstraint::Pointer constraintEqualTo(const LayoutAnchor& other, double constant = 0) const;
    LayoutConstraint::Pointer constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
    LayoutConstraint::Pointer constraintLessThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
    // Dimensions: proportional to another dimension.
    LayoutConstraint::Pointer constraintEqualTo(const LayoutAnchor& other, double multiplier, double constant) const;
    // Dimensions: a constant.
    LayoutConstraint::Pointer constraintEqualToConstant(double constant) const;
    LayoutConstraint::Pointer constraintGreaterThanOrEqualToConstant(double constant) const;
    LayoutConstraint::Pointer constraintLessThanOrEqualToConstant(double constant) const;

private:
    QWidget* m_view;
    LayoutAttribute m_attribute;
};

inline LayoutAnchor leadingAnchor(QWidget* view) { return {view, LayoutAttribute::leading}; }
inline LayoutAnchor trailingAnchor(QWidget* view) { return {view, LayoutAttribute::trailing}; }
inline LayoutAnchor leftAnchor(QWidget* view) { return {view, LayoutAttribute::left}; }
inline LayoutAnchor rightAnchor(QWidget* view) { return {view, LayoutAttribute::right}; }
inline LayoutAnchor topAnchor(QWidget* view) { return {view, LayoutAttribute::top}; }
inline LayoutAnchor bottomAnchor(QWidget* view) { return {view, LayoutAttribute::bottom}; }
inline LayoutAnchor widthAnchor(QWidget* view) { return {view, LayoutAttribute::width}; }
inline LayoutAnchor heightAnchor(QWidget* view) { return {view, LayoutAttribute::height}; }
inline LayoutAnchor centerXAnchor(QWidget* view) { return {view, LayoutAttribute::centerX}; }
inline LayoutAnchor centerYAnchor(QWidget* view) { return {view, LayoutAttribute::centerY}; }

// Pins `view` to `other` (normally its parent) on the edges in `edges`:
// turns off its autoresizing-mask translation, then activates, in this
// order, leading = other.leading + left, trailing = other.trailing − right,
// top = other.top + top, bottom = other.bottom − bottom. An axis left
// unpinned keeps the view's size hint (and its current position).
void pinEdges(QWidget* view, QWidget* other, EdgeMask edges, EdgeInsets insets = {});

// View properties used by the layout.
void setTranslatesAutoresizingMaskIntoConstraints(QWidget* view, bool translates);
bool translatesAutoresizingMaskIntoConstraints(const QWidget* view);
void setContentHuggingPriority(QWidget* view, LayoutOrientation orientation, LayoutPriority priority);
LayoutPriority contentHuggingPriority(const QWidget* view, LayoutOrientation orientation);
void setContentCompressionResistancePriority(QWidget* view, LayoutOrientation orientation, LayoutPriority priority);
LayoutPriority contentCompressionResistancePriority(const QWidget* view, LayoutOrientation orientation);
// For wrapping text (a QLabel with word wrap): the width its intrinsic
// height is computed for (0: its size hint's width).
void setPreferredMaxLayoutWidth(QWidget* view, int width);
int preferredMaxLayoutWidth(const QWidget* view);
// The size the layout gives `view` from its content (its size hint, or for
// a word-wrapping widget the hint at its preferred maximum width).
QSize intrinsicContentSize(QWidget* view);

// Whether a view's y axis runs downwards (AppKit's isFlipped). Widgets are
// flipped unless marked otherwise; popovers read it to place their edges.
void setFlipped(QWidget* view, bool flipped);
bool isFlipped(const QWidget* view);

// The active constraints that refer to `view`.
std::vector<LayoutConstraint::Pointer> constraintsAffecting(const QWidget* view);

// Solves the constraint layout that `view` takes part in now (instead of
// on the next event-loop turn) and applies it.
void layoutSubtreeIfNeeded(QWidget* view);
// The smallest size the constraints inside `view` allow (its size hint
// when it hosts no constraints).
QSize fittingSize(QWidget* view);
