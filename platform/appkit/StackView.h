#pragma once

// A stack of views in a row or a column (NSStackView), laid out by the
// constraint layout (appkit/Layout.h), so that constraints between its
// views and views outside it hold together with its own.
//
// Main axis: the views follow each other with `spacing` (or the custom
// spacing after a view), inside `edgeInsets`. Distributions:
//   gravityAreas  views sit in three gravity areas (leading/top, centre,
//                 trailing/bottom); the areas keep at least `spacing`
//                 apart and the stack hugs its content where it can;
//   fill          views fill the stack, the one hugging least grows;
//   fillEqually   all views get the same size;
//   fillProportionally  sizes in proportion to their size hints;
//   equalSpacing  the gaps between views are equal;
//   equalCentering  the centres are equally far apart.
// Cross axis (`alignment`): for a column leading, centerX, trailing or width
// (fill); for a row top, centerY, bottom or height.
// Hidden views leave the stack (their space closes) while
// `detachesHiddenViews` is true, the default.
//
// Arranged views are children of the stack; removing one from the stack
// leaves it a child (`removeView` takes it out entirely).

#include "appkit/Layout.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <vector>

enum class UserInterfaceLayoutOrientation { horizontal = 0, vertical = 1 };

enum class StackViewGravity { leading = 1, top = 1, center = 2, trailing = 3, bottom = 3 };

enum class StackViewDistribution {
    gravityAreas = -1,
    fill = 0,
    fillEqually = 1,
    fillProportionally = 2,
    equalSpacing = 3,
    equalCentering = 4,
};

// "Use the default spacing" for setCustomSpacing.
inline constexpr double StackViewSpacingUseDefault = 3.402823466e38;

class StackView : public QWidget {
public:
    explicit StackView(QWidget* parent = nullptr);
    // A stack of these views (a row unless told otherwise).
    static StackView* stackViewWithViews(const QList<QWidget*>& views, QWidget* parent = nullptr);
    ~StackView() override;

    UserInterfaceLayoutOrientation orientation() const { return m_orientation; }
    // Also resets the alignment to the orientation's default (centerY for a
    // row, centerX for a column), as the platform does.
    void setOrientation(UserInterfaceLayoutOrientation orientation);
    LayoutAttribute alignment() const { return m_alignment; }
    void setAlignment(LayoutAttribute alignment);
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);
    void setCustomSpacing(double spacing, QWidget* afterView);
    double customSpacingAfterView(QWidget* view) const;
    EdgeInsets edgeInsets() const { return m_insets; }
    void setEdgeInsets(const EdgeInsets& insets);
    StackViewDistribution distribution() const { return m_distribution; }
    void setDistribution(StackViewDistribution distribution);
    bool detachesHiddenViews() const { return m_detachesHiddenViews; }
    void setDetachesHiddenViews(bool detaches);
    // How strongly the stack keeps to its content's size along an axis
    // (250 unless set). A required (1000) hugging holds the stack's edges to
    // its content's: across the stack every view then spans it (whatever
    // the alignment), and along it the gaps take no more than their
    // spacing, so the views share any room the stack is given.
    LayoutPriority huggingPriority(LayoutOrientation orientation) const { return m_hugging[int(orientation)]; }
    void setHuggingPriority(LayoutPriority priority, LayoutOrientation orientation);

    QList<QWidget*> arrangedSubviews() const;
    // The arranged views not hidden (or all, when hidden ones stay).
    QList<QWidget*> visibleArrangedSubviews() const;
    QList<QWidget*> viewsInGravity(StackViewGravity gravity) const;

    // Adds at the end (in the leading/top gravity area).
    void addArrangedSubview(QWidget* view);
    void insertArrangedSubview(QWidget* view, int index);
    void addView(QWidget* view, StackViewGravity gravity);
    void insertView(QWidget* view, int index, StackViewGravity gravity);
    void setViews(const QList<QWidget*>& views, StackViewGravity gravity);
    // No longer arranged; stays a child of the stack.
    void removeArrangedSubview(QWidget* view);
    // No longer arranged nor a child: the caller owns it again.
    void removeView(QWidget* view);

    // The stack's own constraints (for tests and diagnostics).
    const std::vector<LayoutConstraint::Pointer>& stackConstraints() const { return m_internal; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Arranged {
        QPointer<QWidget> view;
        StackViewGravity gravity = StackViewGravity::leading;
    };
    void adopt(QWidget* view);
    void rebuild();
    void scheduleRebuild();

    UserInterfaceLayoutOrientation m_orientation = UserInterfaceLayoutOrientation::horizontal;
    LayoutAttribute m_alignment = LayoutAttribute::centerY;
    double m_spacing = 8;
    QHash<QWidget*, double> m_customSpacing;
    EdgeInsets m_insets;
    StackViewDistribution m_distribution = StackViewDistribution::gravityAreas;
    bool m_detachesHiddenViews = true;
    LayoutPriority m_hugging[2] = {LayoutPriorities::defaultLow, LayoutPriorities::defaultLow};
    QList<Arranged> m_arranged;
    std::vector<LayoutConstraint::Pointer> m_internal;
    QList<QWidget*> m_guides;
    QSet<QWidget*> m_watched;
    bool m_rebuilding = false;
};
