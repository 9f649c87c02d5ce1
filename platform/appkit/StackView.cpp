#include "appkit/StackView.h"

#include <QEvent>

#include <algorithm>

StackView::StackView(QWidget* parent) : QWidget(parent)
{
    // The stack lays its views out through its constraints even while it
    // has none.
    rebuild();
}

StackView* StackView::stackViewWithViews(const QList<QWidget*>& views, QWidget* parent)
{
    auto* stack = new StackView(parent);
    for (QWidget* view : views) stack->addArrangedSubview(view);
    return stack;
}

StackView::~StackView()
{
    // The children outlive this part of the object: stop hearing of them.
    for (QWidget* view : std::as_const(m_watched)) disconnect(view, &QObject::destroyed, this, nullptr);
    m_watched.clear();
    LayoutConstraint::deactivate(m_internal);
    m_internal.clear();
    for (const auto& item : m_arranged)
        if (item.view) item.view->removeEventFilter(this);
}

void StackView::setOrientation(UserInterfaceLayoutOrientation orientation)
{
    m_orientation = orientation;
    m_alignment = orientation == UserInterfaceLayoutOrientation::horizontal ? LayoutAttribute::centerY : LayoutAttribute::centerX;
    rebuild();
}

void StackView::setAlignment(LayoutAttribute alignment)
{
    m_alignment = alignment;
    rebuild();
}

void StackView::setSpacing(double spacing)
{
    m_spacing = spacing;
    rebuild();
}

void StackView::setCustomSpacing(double spacing, QWidget* afterView)
{
    if (!afterView) return;
    if (spacing >= StackViewSpacingUseDefault) m_customSpacing.remove(afterView);
    else m_customSpacing.insert(afterView, spacing);
    rebuild();
}

double StackView::customSpacingAfterView(QWidget* view) const
{
    return m_customSpacing.value(view, StackViewSpacingUseDefault);
}

void StackView::setEdgeInsets(const EdgeInsets& insets)
{
    m_insets = insets;
    rebuild();
}

void StackView::setDistribution(StackViewDistribution distribution)
{
    m_distribution = distribution;
    rebuild();
}

void StackView::setDetachesHiddenViews(bool detaches)
{
    m_detachesHiddenViews = detaches;
    rebuild();
}

void StackView::setHuggingPriority(LayoutPriority priority, LayoutOrientation orientation)
{
    m_hugging[int(orientation)] = priority;
    rebuild();
}

QList<QWidget*> StackView::arrangedSubviews() const
{
    QList<QWidget*> result;
    for (const auto& item : m_arranged)
        if (item.view) result.append(item.view);
    return result;
}

QList<QWidget*> StackView::visibleArrangedSubviews() const
{
    QList<QWidget*> result;
    for (const auto& item : m_arranged)
        if (item.view && !(m_detachesHiddenViews && item.view->isHidden())) result.append(item.view);
    return result;
}

QList<QWidget*> StackView::viewsInGravity(StackViewGravity gravity) const
{
    QList<QWidget*> result;
    for (const auto& item : m_arranged)
        if (item.view && item.gravity == gravity) result.append(item.view);
    return result;
}

void StackView::adopt(QWidget* view)
{
    const bool explicitlyHidden = view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide);
    if (view->parentWidget() != this) view->setParent(this);
    setTranslatesAutoresizingMaskIntoConstraints(view, false);
    if (!explicitlyHidden) view->show();
    view->installEventFilter(this);
}

void StackView::addArrangedSubview(QWidget* view) { insertArrangedSubview(view, int(m_arranged.size())); }

void StackView::insertArrangedSubview(QWidget* view, int index)
{
    insertView(view, index, StackViewGravity::leading);
}

void StackView::addView(QWidget* view, StackViewGravity gravity)
{
    insertView(view, int(m_arranged.size()), gravity);
}

void StackView::insertView(QWidget* view, int index, StackViewGravity gravity)
{
    if (!view || view == this) return;
    for (int i = 0; i < m_arranged.size(); ++i) {
        if (m_arranged[i].view == view) {
            m_arranged.removeAt(i);
            if (i < index) --index;
            break;
        }
    }
    adopt(view);
    index = std::clamp(index, 0, int(m_arranged.size()));
    m_arranged.insert(index, Arranged{view, gravity});
    if (!m_watched.contains(view)) {
        m_watched.insert(view);
        connect(view, &QObject::destroyed, this, [this, view](QObject*) {
            m_watched.remove(view);
            scheduleRebuild();
        });
    }
    rebuild();
}

void StackView::setViews(const QList<QWidget*>& views, StackViewGravity gravity)
{
    for (int i = int(m_arranged.size()) - 1; i >= 0; --i) {
        if (m_arranged[i].gravity == gravity && m_arranged[i].view && !views.contains(m_arranged[i].view))
            removeView(m_arranged[i].view);
    }
    for (QWidget* view : views) {
        for (int i = 0; i < m_arranged.size(); ++i)
            if (m_arranged[i].view == view) m_arranged.removeAt(i--);
        adopt(view);
        m_arranged.append(Arranged{view, gravity});
    }
    rebuild();
}

void StackView::removeArrangedSubview(QWidget* view)
{
    for (int i = 0; i < m_arranged.size(); ++i) {
        if (m_arranged[i].view == view) {
            m_arranged.removeAt(i);
            view->removeEventFilter(this);
            m_customSpacing.remove(view);
            rebuild();
            return;
        }
    }
}

void StackView::removeView(QWidget* view)
{
    if (!view) return;
    removeArrangedSubview(view);
    if (view->parentWidget() == this) view->setParent(nullptr);
}

bool StackView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        if (m_detachesHiddenViews) rebuild();
    }
    return QWidget::eventFilter(watched, event);
}

void StackView::scheduleRebuild()
{
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void StackView::rebuild()
{
    if (m_rebuilding) return;
    m_rebuilding = true;
    LayoutConstraint::deactivate(m_internal);
    m_internal.clear();
    for (QWidget* guide : m_guides) delete guide;
    m_guides.clear();
    m_arranged.erase(std::remove_if(m_arranged.begin(), m_arranged.end(), [](const Arranged& a) { return !a.view; }),
                     m_arranged.end());
    // A window in its destructor has left its focus chain: a widget made
    // inside it now (a guide) would crash Qt, and nothing is laid out again.
    if (QWidget* top = window(); top && !top->nextInFocusChain()) {
        m_rebuilding = false;
        return;
    }

    const bool horizontal = m_orientation == UserInterfaceLayoutOrientation::horizontal;
    auto start = [&](QWidget* v) { return horizontal ? leadingAnchor(v) : topAnchor(v); };
    auto end = [&](QWidget* v) { return horizontal ? trailingAnchor(v) : bottomAnchor(v); };
    auto length = [&](QWidget* v) { return horizontal ? widthAnchor(v) : heightAnchor(v); };
    auto center = [&](QWidget* v) { return horizontal ? centerXAnchor(v) : centerYAnchor(v); };
    auto crossStart = [&](QWidget* v) { return horizontal ? topAnchor(v) : leadingAnchor(v); };
    auto crossEnd = [&](QWidget* v) { return horizontal ? bottomAnchor(v) : trailingAnchor(v); };
    auto crossCenter = [&](QWidget* v) { return horizontal ? centerYAnchor(v) : centerXAnchor(v); };
    auto crossLength = [&](QWidget* v) { return horizontal ? heightAnchor(v) : widthAnchor(v); };
    const double startInset = horizontal ? m_insets.left : m_insets.top;
    const double endInset = horizontal ? m_insets.right : m_insets.bottom;
    const double crossStartInset = horizontal ? m_insets.top : m_insets.left;
    const double crossEndInset = horizontal ? m_insets.bottom : m_insets.right;
    const LayoutOrientation mainAxis = horizontal ? LayoutOrientation::horizontal : LayoutOrientation::vertical;
    const LayoutOrientation crossAxis = horizontal ? LayoutOrientation::vertical : LayoutOrientation::horizontal;
    const LayoutPriority mainHugging = m_hugging[int(mainAxis)];
    const LayoutPriority crossHugging = m_hugging[int(crossAxis)];

    auto add = [&](const LayoutConstraint::Pointer& c, LayoutPriority priority = LayoutPriorities::required) {
        c->setPriority(priority);
        c->setIdentifier(QStringLiteral("StackView"));
        m_internal.push_back(c);
    };
    auto spacingAfter = [&](QWidget* v) {
        const double custom = customSpacingAfterView(v);
        return custom >= StackViewSpacingUseDefault ? m_spacing : custom;
    };
    // An invisible widget that stands for a gap (a layout guide).
    auto makeGuide = [&]() {
        auto* guide = new QWidget(this);
        guide->setAttribute(Qt::WA_TransparentForMouseEvents);
        guide->setFocusPolicy(Qt::NoFocus);
        guide->lower();
        setTranslatesAutoresizingMaskIntoConstraints(guide, false);
        add(crossStart(guide).constraintEqualTo(crossStart(this)));
        add(crossLength(guide).constraintEqualToConstant(0));
        guide->show();
        m_guides.append(guide);
        return guide;
    };
    // A flexible gap between two anchors, at least `minimum` long, as short
    // as the stack's hugging allows.
    auto flexibleGap = [&](const LayoutAnchor& from, const LayoutAnchor& to, double minimum) {
        QWidget* guide = makeGuide();
        add(start(guide).constraintEqualTo(from));
        add(end(guide).constraintEqualTo(to));
        add(length(guide).constraintGreaterThanOrEqualToConstant(minimum));
        // Just below the stack's hugging: views keep their own size (they
        // hug at 250 by default) and the gaps take up the slack.
        add(length(guide).constraintEqualToConstant(minimum), std::max<LayoutPriority>(1, mainHugging - 1));
        return guide;
    };

    const QList<QWidget*> views = visibleArrangedSubviews();
    for (const auto& item : m_arranged)
        if (item.view && !views.contains(item.view)) item.view->lower();

    // Hugging: the stack keeps to its content's size. Below required that is
    // a pull on the stack's own length, which gives way to whatever holds
    // the stack larger (its content, a pinned size). A required hugging
    // cannot be such a pull (a stack of zero length would contradict its
    // content and every size given to it): the stack then holds its edges to
    // its content's edges instead (the views across it and the gaps along it
    // take no more room than they must), so a stack given more room than
    // its content hands that room to its views.
    const bool hugsMainTightly = mainHugging >= LayoutPriorities::required;
    const bool hugsCrossTightly = crossHugging >= LayoutPriorities::required;
    if (!hugsMainTightly) add(length(this).constraintEqualToConstant(0), mainHugging);
    if (!hugsCrossTightly) add(crossLength(this).constraintEqualToConstant(0), crossHugging);

    if (!views.isEmpty()) {
        // Main axis.
        if (m_distribution == StackViewDistribution::gravityAreas) {
            QList<QWidget*> groups[3];
            for (const auto& item : m_arranged)
                if (item.view && views.contains(item.view)) groups[int(item.gravity) - 1].append(item.view);
            // The chain: start edge, groups in order, end edge.
            QWidget* previous = nullptr;  // last view placed
            bool previousIsGroupEnd = false;
            QList<QWidget*> gapsAroundCenter;
            for (int g = 0; g < 3; ++g) {
                const QList<QWidget*>& group = groups[g];
                if (group.isEmpty()) continue;
                QWidget* first = group.first();
                if (!previous) {
                    if (g == 0) add(start(first).constraintEqualTo(start(this), startInset));
                    else {
                        QWidget* gap = flexibleGap(start(this), start(first), startInset);
                        gap->setProperty("gapBefore", g);
                        if (g == 1) gapsAroundCenter.append(gap);
                    }
                } else {
                    QWidget* gap = flexibleGap(end(previous), start(first), spacingAfter(previous));
                    if (g == 1 || previousIsGroupEnd) gapsAroundCenter.append(gap);
                }
                for (int i = 1; i < group.size(); ++i)
                    add(start(group[i]).constraintEqualTo(end(group[i - 1]), spacingAfter(group[i - 1])));
                previous = group.last();
                previousIsGroupEnd = g == 1;
            }
            if (!groups[2].isEmpty()) {
                add(end(groups[2].last()).constraintEqualTo(end(this), -endInset));
            } else {
                QWidget* gap = flexibleGap(end(previous), end(this), endInset);
                if (!groups[1].isEmpty()) gapsAroundCenter.append(gap);
            }
            // The centre area sits midway between its neighbours.
            if (gapsAroundCenter.size() == 2)
                add(length(gapsAroundCenter[0]).constraintEqualTo(length(gapsAroundCenter[1])), LayoutPriorities::defaultHigh - 1);
        } else {
            const bool equalGaps = m_distribution == StackViewDistribution::equalSpacing;
            const bool equalCentres = m_distribution == StackViewDistribution::equalCentering;
            add(start(views.first()).constraintEqualTo(start(this), startInset));
            QWidget* firstGap = nullptr;
            for (int i = 1; i < views.size(); ++i) {
                QWidget* a = views[i - 1];
                QWidget* b = views[i];
                const double s = spacingAfter(a);
                if (equalGaps || equalCentres) {
                    add(start(b).constraintGreaterThanOrEqualTo(end(a), s));
                    // Held tightly: the gaps are no wider than they must be.
                    if (hugsMainTightly) add(start(b).constraintEqualTo(end(a), s), LayoutPriorities::required - 1);
                    QWidget* gap = makeGuide();
                    if (equalGaps) {
                        add(start(gap).constraintEqualTo(end(a)));
                        add(end(gap).constraintEqualTo(start(b)));
                    } else {
                        add(start(gap).constraintEqualTo(center(a)));
                        add(end(gap).constraintEqualTo(center(b)));
                    }
                    if (firstGap) add(length(gap).constraintEqualTo(length(firstGap)), LayoutPriorities::required - 1);
                    else firstGap = gap;
                } else {
                    add(start(b).constraintEqualTo(end(a), s));
                }
            }
            add(end(views.last()).constraintEqualTo(end(this), -endInset));
            if (m_distribution == StackViewDistribution::fillEqually) {
                for (int i = 1; i < views.size(); ++i) add(length(views[i]).constraintEqualTo(length(views[0])));
            } else if (m_distribution == StackViewDistribution::fillProportionally) {
                auto hintOf = [&](QWidget* v) {
                    const QSize s = intrinsicContentSize(v);
                    return double(horizontal ? s.width() : s.height());
                };
                const double base = hintOf(views[0]);
                if (base > 0) {
                    for (int i = 1; i < views.size(); ++i) {
                        const double h = hintOf(views[i]);
                        if (h > 0) add(length(views[i]).constraintEqualTo(length(views[0]), h / base, 0), LayoutPriorities::defaultHigh + 1);
                    }
                }
            }
        }

        // Cross axis.
        const bool fillCross = m_alignment == LayoutAttribute::width || m_alignment == LayoutAttribute::height;
        const bool alignStart = m_alignment == LayoutAttribute::leading || m_alignment == LayoutAttribute::left ||
                                m_alignment == LayoutAttribute::top;
        const bool alignEnd = m_alignment == LayoutAttribute::trailing || m_alignment == LayoutAttribute::right ||
                              m_alignment == LayoutAttribute::bottom;
        for (QWidget* v : views) {
            if (fillCross || hugsCrossTightly) {
                add(crossStart(v).constraintEqualTo(crossStart(this), crossStartInset));
                add(crossEnd(v).constraintEqualTo(crossEnd(this), -crossEndInset));
            } else if (alignStart) {
                add(crossStart(v).constraintEqualTo(crossStart(this), crossStartInset));
                add(crossEnd(v).constraintLessThanOrEqualTo(crossEnd(this), -crossEndInset));
            } else if (alignEnd) {
                add(crossEnd(v).constraintEqualTo(crossEnd(this), -crossEndInset));
                add(crossStart(v).constraintGreaterThanOrEqualTo(crossStart(this), crossStartInset));
            } else {
                add(crossCenter(v).constraintEqualTo(crossCenter(this), (crossStartInset - crossEndInset) / 2));
                add(crossStart(v).constraintGreaterThanOrEqualTo(crossStart(this), crossStartInset));
                add(crossEnd(v).constraintLessThanOrEqualTo(crossEnd(this), -crossEndInset));
            }
        }
    } else {
        add(length(this).constraintGreaterThanOrEqualToConstant(startInset + endInset));
        add(crossLength(this).constraintGreaterThanOrEqualToConstant(crossStartInset + crossEndInset));
        if (hugsMainTightly) add(length(this).constraintEqualToConstant(startInset + endInset), LayoutPriorities::required - 1);
        if (hugsCrossTightly)
            add(crossLength(this).constraintEqualToConstant(crossStartInset + crossEndInset), LayoutPriorities::required - 1);
    }

    LayoutConstraint::activate(m_internal);
    // Hosting constraints: this stack lays its children out.
    setTranslatesAutoresizingMaskIntoConstraints(this, translatesAutoresizingMaskIntoConstraints(this));
    updateGeometry();
    m_rebuilding = false;
}
