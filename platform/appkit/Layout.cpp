#include "appkit/Layout.h"

#include "appkit/detail/LinearSolver.h"
#include "foundation/Log.h"

#include <QEvent>
#include <QHash>
#include <QLayout>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const Log::Logger& logger()
{
    static const Log::Logger instance(QStringLiteral("appkit"), QStringLiteral("layout"));
    return instance;
}

struct ViewInfo {
    bool translates = true;
    LayoutPriority hugging[2] = {LayoutPriorities::defaultLow, LayoutPriorities::defaultLow};
    LayoutPriority compression[2] = {LayoutPriorities::defaultHigh, LayoutPriorities::defaultHigh};
    int preferredMaxLayoutWidth = 0;
    bool flipped = true;
    std::vector<LayoutConstraint::Pointer> constraints;  // active ones naming this view
};

class ConstraintLayout;

// Tracks the widgets the layout knows: forgets them when they are destroyed
// and re-attaches their constraints when they move to another parent.
class LayoutRegistry : public QObject {
public:
    QHash<const QWidget*, ViewInfo> infos;

    ViewInfo& info(QWidget* view)
    {
        auto it = infos.find(view);
        if (it != infos.end()) return *it;
        view->installEventFilter(this);
        connect(view, &QObject::destroyed, this, [this, view](QObject*) { forget(view); });
        return infos[view];
    }
    const ViewInfo* find(const QWidget* view) const
    {
        auto it = infos.constFind(view);
        return it == infos.constEnd() ? nullptr : &*it;
    }

    void forget(const QWidget* view);

    bool eventFilter(QObject* watched, QEvent* event) override;
};

LayoutRegistry& registry()
{
    static LayoutRegistry* instance = new LayoutRegistry;
    return *instance;
}

ConstraintLayout* constraintLayoutOf(const QWidget* widget);
void ensureHost(QWidget* view);
void invalidateAround(QWidget* view);

bool translates(const QWidget* view)
{
    const ViewInfo* info = registry().find(view);
    return !info || info->translates;
}

QWidget* rootHost(QWidget* host)
{
    while (host && !translates(host) && host->parentWidget() && !host->isWindow() &&
           constraintLayoutOf(host->parentWidget()))
        host = host->parentWidget();
    return host;
}

QString describeView(const QWidget* view)
{
    if (!view) return QStringLiteral("nil");
    QString text = QString::fromLatin1(view->metaObject()->className());
    if (!view->objectName().isEmpty()) text += QLatin1Char('"') + view->objectName() + QLatin1Char('"');
    text += QStringLiteral("@%1").arg(quintptr(view), 0, 16);
    return text;
}

QString describeAttribute(LayoutAttribute attribute)
{
    switch (attribute) {
    case LayoutAttribute::left: return QStringLiteral("left");
    case LayoutAttribute::right: return QStringLiteral("right");
    case LayoutAttribute::top: return QStringLiteral("top");
    case LayoutAttribute::bottom: return QStringLiteral("bottom");
    case LayoutAttribute::leading: return QStringLiteral("leading");
    case LayoutAttribute::trailing: return QStringLiteral("trailing");
    case LayoutAttribute::width: return QStringLiteral("width");
    case LayoutAttribute::height: return QStringLiteral("height");
    case LayoutAttribute::centerX: return QStringLiteral("centerX");
    case LayoutAttribute::centerY: return QStringLiteral("centerY");
    case LayoutAttribute::notAnAttribute: break;
    }
    return QString();
}

// For the log: "StackView@55d0c0.height == 0", "QLabel@55d1a0.width <= StackView@55d0c0.width + -12".
QString describe(const LayoutConstraint& c)
{
    QString text = describeView(c.firstItem()) + QLatin1Char('.') + describeAttribute(c.firstAttribute());
    text += c.relation() == LayoutRelation::equal ? QStringLiteral(" == ")
            : c.relation() == LayoutRelation::lessThanOrEqual ? QStringLiteral(" <= ") : QStringLiteral(" >= ");
    if (c.secondItem() && c.secondAttribute() != LayoutAttribute::notAnAttribute) {
        text += describeView(c.secondItem()) + QLatin1Char('.') + describeAttribute(c.secondAttribute());
        if (c.multiplier() != 1) text += QStringLiteral(" * %1").arg(c.multiplier());
        if (c.constant() != 0) text += QStringLiteral(" + %1").arg(c.constant());
    } else {
        text += QString::number(c.constant());
    }
    return text;
}

struct Solution {
    std::vector<QWidget*> views;
    QHash<QWidget*, QRectF> frames;
    QSizeF rootSize;
};

// A solved layout of a root at a fixed size, kept so that a new size of
// the root alone is found from it in a few pivots (the constraints, the
// views and their content sizes unchanged: any change drops it).
struct SolvedLayout {
    layoutsolver::Solver solver;
    std::vector<QPointer<QWidget>> views;
    std::vector<int> vars;  // x, y, w, h per view
    int rootW = -1;
    int rootH = -1;
    int widthHandle = -1;
    int heightHandle = -1;
    QSize size;
    // False when the layout read positions of views it does not place,
    // which may move without telling it.
    bool reusable = true;
};

using layoutsolver::Constraint;
using layoutsolver::Relation;
using layoutsolver::Term;

struct Linear {
    std::vector<Term> terms;
    double constant = 0;
    bool ok = true;
    Linear& add(const Linear& other, double factor)
    {
        for (const auto& t : other.terms) terms.push_back({t.variable, t.coefficient * factor});
        constant += other.constant * factor;
        ok = ok && other.ok;
        return *this;
    }
};

// The frames of a solved layout.
Solution solutionOf(const SolvedLayout& solved)
{
    Solution solution;
    const layoutsolver::Solver& solver = solved.solver;
    solution.rootSize = QSizeF(solver.value(solved.rootW), solver.value(solved.rootH));
    solution.views.reserve(solved.views.size());
    for (size_t i = 0; i < solved.views.size(); ++i) {
        QWidget* view = solved.views[i].data();
        solution.views.push_back(view);
        solution.frames.insert(view, QRectF(solver.value(solved.vars[i * 4]), solver.value(solved.vars[i * 4 + 1]),
                                            solver.value(solved.vars[i * 4 + 2]), solver.value(solved.vars[i * 4 + 3])));
    }
    return solution;
}

// Builds and solves the constraints under `root`: with its size fixed, or
// (no size) for its fitting size, pulling its size down with `pull`.
std::unique_ptr<SolvedLayout> solveAnew(QWidget* root, std::optional<QSize> fixedSize, LayoutPriority pull)
{
    auto solved = std::make_unique<SolvedLayout>();
    layoutsolver::Solver& solver = solved->solver;
    Solution solution;
    auto& reg = registry();

    // The constrained descendants, parents before children.
    QHash<QWidget*, int> index;
    std::vector<QWidget*>& views = solution.views;
    std::vector<QWidget*> pending{root};
    for (size_t i = 0; i < pending.size(); ++i) {
        for (QObject* object : pending[i]->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (!child || child->isWindow() || translates(child)) continue;
            index.insert(child, int(views.size()));
            views.push_back(child);
            pending.push_back(child);
        }
    }
    QSet<QWidget*> containers;
    for (QWidget* view : views)
        if (view->parentWidget() != root) containers.insert(view->parentWidget());

    const int rootW = solver.addVariable();
    const int rootH = solver.addVariable();
    std::vector<int> vars;  // x, y, w, h per view
    for (size_t i = 0; i < views.size(); ++i)
        for (int k = 0; k < 4; ++k) vars.push_back(solver.addVariable());

    auto frameOf = [&](QWidget* item, int part) -> Linear {
        Linear l;
        if (item == root) {
            if (part == 2) l.terms.push_back({rootW, 1});
            else if (part == 3) l.terms.push_back({rootH, 1});
            return l;
        }
        auto it = index.constFind(item);
        if (it != index.constEnd()) {
            l.terms.push_back({vars[size_t(*it) * 4 + size_t(part)], 1});
            return l;
        }
        if (item && root->isAncestorOf(item)) {
            solved->reusable = false;
            const QRect r(item->mapTo(root, QPoint(0, 0)), item->size());
            l.constant = part == 0 ? r.x() : part == 1 ? r.y() : part == 2 ? r.width() : r.height();
            return l;
        }
        l.ok = false;
        return l;
    };
    auto attributeOf = [&](QWidget* item, LayoutAttribute attribute) -> Linear {
        Linear l;
        switch (attribute) {
        case LayoutAttribute::left:
        case LayoutAttribute::leading:
            return frameOf(item, 0);
        case LayoutAttribute::right:
        case LayoutAttribute::trailing:
            return l.add(frameOf(item, 0), 1).add(frameOf(item, 2), 1);
        case LayoutAttribute::top:
            return frameOf(item, 1);
        case LayoutAttribute::bottom:
            return l.add(frameOf(item, 1), 1).add(frameOf(item, 3), 1);
        case LayoutAttribute::width:
            return frameOf(item, 2);
        case LayoutAttribute::height:
            return frameOf(item, 3);
        case LayoutAttribute::centerX:
            return l.add(frameOf(item, 0), 1).add(frameOf(item, 2), 0.5);
        case LayoutAttribute::centerY:
            return l.add(frameOf(item, 1), 1).add(frameOf(item, 3), 0.5);
        case LayoutAttribute::notAnAttribute:
            break;
        }
        return l;
    };

    struct Pending {
        Constraint constraint;
        LayoutPriority priority;
        const LayoutConstraint* source;
    };
    std::vector<Pending> all;
    auto addLinear = [&](Linear expr, Relation relation, LayoutPriority priority, const LayoutConstraint* source) {
        if (!expr.ok) return;
        Constraint c;
        c.terms = std::move(expr.terms);
        c.constant = expr.constant;
        c.relation = relation;
        c.strength = layoutsolver::strengthForPriority(priority);
        all.push_back({std::move(c), priority, source});
    };

    // Root size: fixed before anything else, in a form a later size can
    // replace.
    solved->rootW = rootW;
    solved->rootH = rootH;
    if (fixedSize) {
        solved->size = *fixedSize;
        solved->widthHandle = solver.addEditableEquality(rootW, fixedSize->width());
        solved->heightHandle = solver.addEditableEquality(rootH, fixedSize->height());
        if (solved->widthHandle < 0)
            addLinear(Linear{{{rootW, 1}}, -double(fixedSize->width())}, Relation::equal, LayoutPriorities::required, nullptr);
        if (solved->heightHandle < 0)
            addLinear(Linear{{{rootH, 1}}, -double(fixedSize->height())}, Relation::equal, LayoutPriorities::required, nullptr);
    } else {
        addLinear(Linear{{{rootW, 1}}, 0}, Relation::greaterOrEqual, LayoutPriorities::required, nullptr);
        addLinear(Linear{{{rootH, 1}}, 0}, Relation::greaterOrEqual, LayoutPriorities::required, nullptr);
        addLinear(Linear{{{rootW, 1}}, 0}, Relation::equal, pull, nullptr);
        addLinear(Linear{{{rootH, 1}}, 0}, Relation::equal, pull, nullptr);
    }

    // The active constraints among these views.
    QSet<const LayoutConstraint*> seen;
    auto collect = [&](QWidget* view) {
        const ViewInfo* info = reg.find(view);
        if (!info) return;
        for (const auto& constraint : info->constraints) {
            if (!constraint->isActive() || seen.contains(constraint.get())) continue;
            seen.insert(constraint.get());
            QWidget* first = constraint->firstItem();
            QWidget* second = constraint->secondItem();
            if (!first) continue;
            Linear expr = attributeOf(first, constraint->firstAttribute());
            if (second && constraint->secondAttribute() != LayoutAttribute::notAnAttribute)
                expr.add(attributeOf(second, constraint->secondAttribute()), -constraint->multiplier());
            expr.constant -= constraint->constant();
            const Relation relation = constraint->relation() == LayoutRelation::equal ? Relation::equal
                                      : constraint->relation() == LayoutRelation::lessThanOrEqual
                                          ? Relation::lessOrEqual
                                          : Relation::greaterOrEqual;
            addLinear(expr, relation, constraint->priority(), constraint.get());
        }
    };
    collect(root);
    for (QWidget* view : views) collect(view);

    // Each view: a size that is never negative, its content size, and its
    // current frame for whatever nothing else decides.
    for (size_t i = 0; i < views.size(); ++i) {
        QWidget* view = views[i];
        const int x = vars[i * 4], y = vars[i * 4 + 1], w = vars[i * 4 + 2], h = vars[i * 4 + 3];
        addLinear(Linear{{{w, 1}}, 0}, Relation::greaterOrEqual, LayoutPriorities::required, nullptr);
        addLinear(Linear{{{h, 1}}, 0}, Relation::greaterOrEqual, LayoutPriorities::required, nullptr);
        if (view->minimumWidth() > 0)
            addLinear(Linear{{{w, 1}}, -double(view->minimumWidth())}, Relation::greaterOrEqual, LayoutPriorities::required, nullptr);
        if (view->minimumHeight() > 0)
            addLinear(Linear{{{h, 1}}, -double(view->minimumHeight())}, Relation::greaterOrEqual, LayoutPriorities::required, nullptr);
        if (view->maximumWidth() < QWIDGETSIZE_MAX)
            addLinear(Linear{{{w, 1}}, -double(view->maximumWidth())}, Relation::lessOrEqual, LayoutPriorities::required, nullptr);
        if (view->maximumHeight() < QWIDGETSIZE_MAX)
            addLinear(Linear{{{h, 1}}, -double(view->maximumHeight())}, Relation::lessOrEqual, LayoutPriorities::required, nullptr);
        const ViewInfo& info = reg.infos[view];
        if (!containers.contains(view)) {
            const QSize intrinsic = intrinsicContentSize(view);
            if (intrinsic.width() >= 0) {
                addLinear(Linear{{{w, 1}}, -double(intrinsic.width())}, Relation::greaterOrEqual, info.compression[0], nullptr);
                addLinear(Linear{{{w, 1}}, -double(intrinsic.width())}, Relation::lessOrEqual, info.hugging[0], nullptr);
            }
            if (intrinsic.height() >= 0) {
                addLinear(Linear{{{h, 1}}, -double(intrinsic.height())}, Relation::greaterOrEqual, info.compression[1], nullptr);
                addLinear(Linear{{{h, 1}}, -double(intrinsic.height())}, Relation::lessOrEqual, info.hugging[1], nullptr);
            }
        }
        Linear px = frameOf(view->parentWidget(), 0), py = frameOf(view->parentWidget(), 1);
        Linear lx{{{x, 1}}, -double(view->x())};
        Linear ly{{{y, 1}}, -double(view->y())};
        addLinear(lx.add(px, -1), Relation::equal, 1, nullptr);
        addLinear(ly.add(py, -1), Relation::equal, 1, nullptr);
        addLinear(Linear{{{w, 1}}, -double(view->width())}, Relation::equal, 1, nullptr);
        addLinear(Linear{{{h, 1}}, -double(view->height())}, Relation::equal, 1, nullptr);
    }

    std::stable_sort(all.begin(), all.end(), [](const Pending& a, const Pending& b) { return a.priority > b.priority; });
    static const bool debug = qEnvironmentVariableIsSet("HALVIK_LAYOUT_DEBUG");
    for (const auto& p : all) {
        const bool accepted = solver.addConstraint(p.constraint);
        if (debug) {
            QString text;
            for (const auto& t : p.constraint.terms) text += QStringLiteral("%1*v%2 ").arg(t.coefficient).arg(t.variable);
            qDebug("%s%s + %g %d 0 @%g -> %s", accepted ? "" : "REFUSED ", qPrintable(text), p.constraint.constant,
                   int(p.constraint.relation), double(p.priority), qPrintable(p.source ? p.source->identifier() : QString()));
        }
        if (!accepted && p.source) {
            logger().error(QStringLiteral("Unable to satisfy a required constraint (%1); it is left out: %2")
                               .arg(p.source->identifier().isEmpty() ? QStringLiteral("unnamed") : p.source->identifier(),
                                    describe(*p.source)));
        }
    }

    if (debug) {
        QString values;
        for (int v = 0; v < int(vars.size()) + 2; ++v) values += QStringLiteral("v%1=%2 ").arg(v).arg(solver.value(v));
        qDebug("%s", qPrintable(values));
    }
    solved->views.assign(views.begin(), views.end());
    solved->vars = std::move(vars);
    if (solved->widthHandle < 0 || solved->heightHandle < 0) solved->reusable = false;
    return solved;
}

Solution solve(QWidget* root, std::optional<QSize> fixedSize, LayoutPriority pull)
{
    return solutionOf(*solveAnew(root, fixedSize, pull));
}

// The layout of `solved` at a new root size, when it can be found from the
// earlier one.
bool resize(SolvedLayout& solved, QSize size)
{
    if (!solved.reusable) return false;
    for (const auto& view : solved.views)
        if (!view) return false;
    if (size == solved.size) return true;
    if (!solved.solver.changeEditableEquality(solved.widthHandle, size.width()) ||
        !solved.solver.changeEditableEquality(solved.heightHandle, size.height())) {
        solved.reusable = false;
        return false;
    }
    solved.size = size;
    return true;
}

QRect rounded(const QRectF& r)
{
    const int left = int(std::lround(r.left()));
    const int top = int(std::lround(r.top()));
    const int right = int(std::lround(r.left() + r.width()));
    const int bottom = int(std::lround(r.top() + r.height()));
    return QRect(QPoint(left, top), QSize(std::max(0, right - left), std::max(0, bottom - top)));
}

void apply(QWidget* root, const Solution& solution, QPoint origin)
{
    QHash<QWidget*, QRect> placed;
    for (QWidget* view : solution.views) {
        const QRect inRoot = rounded(solution.frames.value(view)).translated(origin);
        placed.insert(view, inRoot);
        QWidget* parent = view->parentWidget();
        QPoint parentOrigin;
        if (parent == root) parentOrigin = QPoint(0, 0);
        else if (placed.contains(parent)) parentOrigin = placed.value(parent).topLeft();
        else parentOrigin = parent->mapTo(root, QPoint(0, 0));
        const QRect local = inRoot.translated(-parentOrigin);
        if (view->geometry() != local) view->setGeometry(local);
    }
}

// The layout installed on constraint hosts.
class ConstraintLayout final : public QLayout {
public:
    explicit ConstraintLayout(QWidget* host) : QLayout(host) { setContentsMargins(0, 0, 0, 0); }

    void addItem(QLayoutItem* item) override { delete item; }
    QLayoutItem* itemAt(int) const override { return nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    int count() const override { return 0; }
    Qt::Orientations expandingDirections() const override { return {}; }

    QSize sizeHint() const override
    {
        if (!m_hint) m_hint = fitting(LayoutPriorities::fittingSizeCompression);
        return *m_hint;
    }
    QSize minimumSize() const override
    {
        // As a window's size holds against constraints above 500.
        if (!m_minimum) m_minimum = fitting(LayoutPriorities::windowSizeStayPut);
        return *m_minimum;
    }

    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        QWidget* host = parentWidget();
        if (!host || rootHost(host) != host) return;  // the root lays this out
        solveAndApply(rect);
    }

    void solveAndApply(const QRect& rect)
    {
        if (m_solving) return;
        m_solving = true;
        QWidget* host = parentWidget();
        // Nothing but the size changed since the last solve: the new layout
        // follows from that one.
        if (!m_solved || !resize(*m_solved, rect.size()))
            m_solved = solveAnew(host, rect.size(), LayoutPriorities::fittingSizeCompression);
        apply(host, solutionOf(*m_solved), rect.topLeft());
        m_solving = false;
    }

    void invalidate() override
    {
        m_solved.reset();
        m_hint.reset();
        m_minimum.reset();
        QLayout::invalidate();
        QWidget* host = parentWidget();
        if (host && !translates(host) && !host->isWindow() && host->parentWidget())
            if (auto* up = constraintLayoutOf(host->parentWidget())) up->invalidate();
    }

private:
    QSize fitting(LayoutPriority pull) const
    {
        const Solution solution = solve(parentWidget(), std::nullopt, pull);
        return QSize(int(std::ceil(solution.rootSize.width() - 1e-6)), int(std::ceil(solution.rootSize.height() - 1e-6)));
    }

    mutable std::optional<QSize> m_hint;
    mutable std::optional<QSize> m_minimum;
    std::unique_ptr<SolvedLayout> m_solved;
    bool m_solving = false;
};

ConstraintLayout* constraintLayoutOf(const QWidget* widget)
{
    return widget ? dynamic_cast<ConstraintLayout*>(widget->layout()) : nullptr;
}

void ensureHost(QWidget* view)
{
    if (!view || translates(view)) return;
    QWidget* parent = view->parentWidget();
    if (!parent || view->isWindow()) return;
    if (constraintLayoutOf(parent)) return;
    if (parent->layout()) {
        logger().error(QStringLiteral("A constrained view's parent (%1) has a layout of its own; its constraints are not applied")
                           .arg(QString::fromUtf8(parent->metaObject()->className())));
        return;
    }
    new ConstraintLayout(parent);
}

void invalidateAround(QWidget* view)
{
    if (!view) return;
    if (auto* layout = constraintLayoutOf(view)) layout->invalidate();
    if (auto* layout = constraintLayoutOf(view->parentWidget())) layout->invalidate();
}

void LayoutRegistry::forget(const QWidget* view)
{
    auto it = infos.find(view);
    if (it == infos.end()) return;
    std::vector<LayoutConstraint::Pointer> constraints = std::move(it->constraints);
    infos.erase(it);
    for (const auto& constraint : constraints) constraint->setActive(false);
}

bool LayoutRegistry::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        auto* view = static_cast<QWidget*>(watched);
        ensureHost(view);
        invalidateAround(view);
    }
    return false;
}

}  // namespace

// ---- LayoutConstraint ----

LayoutConstraint::Pointer LayoutConstraint::make(QWidget* first, LayoutAttribute firstAttribute, LayoutRelation relation,
                                                 QWidget* second, LayoutAttribute secondAttribute, double multiplier,
                                                 double constant)
{
    Pointer constraint(new LayoutConstraint);
    constraint->m_first = first;
    constraint->m_firstAttribute = firstAttribute;
    constraint->m_relation = relation;
    constraint->m_second = second;
    constraint->m_secondAttribute = second ? secondAttribute : LayoutAttribute::notAnAttribute;
    constraint->m_multiplier = multiplier;
    constraint->m_constant = constant;
    return constraint;
}

LayoutConstraint::~LayoutConstraint() = default;

void LayoutConstraint::changed()
{
    if (!m_active) return;
    invalidateAround(m_first);
    invalidateAround(m_second);
}

void LayoutConstraint::setConstant(double constant)
{
    if (m_constant == constant) return;
    m_constant = constant;
    changed();
}

void LayoutConstraint::setPriority(LayoutPriority priority)
{
    if (m_priority == priority) return;
    m_priority = priority;
    changed();
}

void LayoutConstraint::setActive(bool active)
{
    if (m_active == active) return;
    auto& reg = registry();
    Pointer self = shared_from_this();
    if (active) {
        if (!m_first) return;
        m_active = true;
        reg.info(m_first).constraints.push_back(self);
        if (m_second && m_second != m_first) reg.info(m_second).constraints.push_back(self);
        ensureHost(m_first);
        ensureHost(m_second);
        changed();
    } else {
        changed();
        m_active = false;
        for (QWidget* item : {m_first.data(), m_second.data()}) {
            if (!item) continue;
            auto it = reg.infos.find(item);
            if (it == reg.infos.end()) continue;
            auto& list = it->constraints;
            list.erase(std::remove(list.begin(), list.end(), self), list.end());
        }
    }
}

void LayoutConstraint::activate(const std::vector<Pointer>& constraints)
{
    for (const auto& c : constraints)
        if (c) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<Pointer>& constraints)
{
    for (const auto& c : constraints)
        if (c) c->setActive(false);
}

// ---- Anchors ----

namespace {
LayoutConstraint::Pointer anchorConstraint(const LayoutAnchor& a, LayoutRelation relation, const LayoutAnchor* b,
                                           double multiplier, double constant)
{
    return LayoutConstraint::make(a.view(), a.attribute(), relation, b ? b->view() : nullptr,
                                  b ? b->attribute() : LayoutAttribute::notAnAttribute, multiplier, constant);
}
}  // namespace

LayoutConstraint::Pointer LayoutAnchor::constraintEqualTo(const LayoutAnchor& other, double constant) const
{
    return anchorConstraint(*this, LayoutRelation::equal, &other, 1, constant);
}
LayoutConstraint::Pointer LayoutAnchor::constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double constant) const
{
    return anchorConstraint(*this, LayoutRelation::greaterThanOrEqual, &other, 1, constant);
}
LayoutConstraint::Pointer LayoutAnchor::constraintLessThanOrEqualTo(const LayoutAnchor& other, double constant) const
{
    return anchorConstraint(*this, LayoutRelation::lessThanOrEqual, &other, 1, constant);
}
LayoutConstraint::Pointer LayoutAnchor::constraintEqualTo(const LayoutAnchor& other, double multiplier, double constant) const
{
    return anchorConstraint(*this, LayoutRelation::equal, &other, multiplier, constant);
}
LayoutConstraint::Pointer LayoutAnchor::constraintEqualToConstant(double constant) const
{
    return anchorConstraint(*this, LayoutRelation::equal, nullptr, 1, constant);
}
LayoutConstraint::Pointer LayoutAnchor::constraintGreaterThanOrEqualToConstant(double constant) const
{
    return anchorConstraint(*this, LayoutRelation::greaterThanOrEqual, nullptr, 1, constant);
}
LayoutConstraint::Pointer LayoutAnchor::constraintLessThanOrEqualToConstant(double constant) const
{
    return anchorConstraint(*this, LayoutRelation::lessThanOrEqual, nullptr, 1, constant);
}

// ---- Pinning and view properties ----

void pinEdges(QWidget* view, QWidget* other, EdgeMask edges, EdgeInsets insets)
{
    if (!view) return;
    setTranslatesAutoresizingMaskIntoConstraints(view, false);
    if (!other) return;
    if (edges.contains(EdgeMask::leading)) leadingAnchor(view).constraintEqualTo(leadingAnchor(other), insets.left)->setActive(true);
    if (edges.contains(EdgeMask::trailing)) trailingAnchor(view).constraintEqualTo(trailingAnchor(other), -insets.right)->setActive(true);
    if (edges.contains(EdgeMask::top)) topAnchor(view).constraintEqualTo(topAnchor(other), insets.top)->setActive(true);
    if (edges.contains(EdgeMask::bottom)) bottomAnchor(view).constraintEqualTo(bottomAnchor(other), -insets.bottom)->setActive(true);
}

void setTranslatesAutoresizingMaskIntoConstraints(QWidget* view, bool value)
{
    if (!view) return;
    ViewInfo& info = registry().info(view);
    if (info.translates == value) return;
    info.translates = value;
    ensureHost(view);
    invalidateAround(view);
}

bool translatesAutoresizingMaskIntoConstraints(const QWidget* view) { return translates(view); }

void setContentHuggingPriority(QWidget* view, LayoutOrientation orientation, LayoutPriority priority)
{
    if (!view) return;
    registry().info(view).hugging[int(orientation)] = priority;
    invalidateAround(view);
}

LayoutPriority contentHuggingPriority(const QWidget* view, LayoutOrientation orientation)
{
    const ViewInfo* info = registry().find(view);
    return info ? info->hugging[int(orientation)] : LayoutPriorities::defaultLow;
}

void setContentCompressionResistancePriority(QWidget* view, LayoutOrientation orientation, LayoutPriority priority)
{
    if (!view) return;
    registry().info(view).compression[int(orientation)] = priority;
    invalidateAround(view);
}

LayoutPriority contentCompressionResistancePriority(const QWidget* view, LayoutOrientation orientation)
{
    const ViewInfo* info = registry().find(view);
    return info ? info->compression[int(orientation)] : LayoutPriorities::defaultHigh;
}

void setPreferredMaxLayoutWidth(QWidget* view, int width)
{
    if (!view) return;
    registry().info(view).preferredMaxLayoutWidth = width;
    view->updateGeometry();
    invalidateAround(view);
}

int preferredMaxLayoutWidth(const QWidget* view)
{
    const ViewInfo* info = registry().find(view);
    return info ? info->preferredMaxLayoutWidth : 0;
}

QSize intrinsicContentSize(QWidget* view)
{
    if (!view) return QSize(-1, -1);
    QSize hint = view->sizeHint();
    const int maxWidth = preferredMaxLayoutWidth(view);
    if (view->hasHeightForWidth()) {
        int width = hint.width();
        if (maxWidth > 0) width = maxWidth;
        if (width > 0) hint = QSize(width, view->heightForWidth(width));
    }
    return hint;
}

void setFlipped(QWidget* view, bool flipped)
{
    if (view) registry().info(view).flipped = flipped;
}

bool isFlipped(const QWidget* view)
{
    const ViewInfo* info = registry().find(view);
    return !info || info->flipped;
}

std::vector<LayoutConstraint::Pointer> constraintsAffecting(const QWidget* view)
{
    const ViewInfo* info = registry().find(view);
    return info ? info->constraints : std::vector<LayoutConstraint::Pointer>{};
}

void layoutSubtreeIfNeeded(QWidget* view)
{
    if (!view) return;
    QWidget* host = constraintLayoutOf(view) ? view : view->parentWidget();
    if (!constraintLayoutOf(host)) return;
    QWidget* root = rootHost(host);
    if (auto* layout = constraintLayoutOf(root)) layout->solveAndApply(root->contentsRect());
}

QSize fittingSize(QWidget* view)
{
    if (!view) return {};
    if (auto* layout = constraintLayoutOf(view)) {
        layout->invalidate();
        return layout->sizeHint();
    }
    return view->sizeHint();
}
