#pragma once

// What the integrations' views share: the built-in kinds' icons, the
// creation analytics event, and small controls (a button that runs a
// closure, a view that keeps its subviews unclipped, a view that takes
// clicks for a closure, and making a control the first responder).
//
// Main thread only.

#include "HalvikDatabase/Entities.h"
#include "HalvikDatabase/Integrations.h"
#include "appkit/Button.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <optional>

namespace IntegrationIcons {
// IntegrationDescriptor.displayIcon: our own drawing of the kind.
QIcon displayIcon(const IntegrationDescriptor& descriptor);
// Integration.displayIcon: its kind's icon; an integration of a kind this
// build does not know gets the generic one.
QIcon displayIcon(const Integration& integration);
// Integration.iconImage: there is no stored icon, so it is the kind's icon
// (the generic one for unknown kinds).
std::optional<QIcon> iconImage(const Integration& integration);
}  // namespace IntegrationIcons

namespace IntegrationAnalytics {
// IntegrationDescriptor.logCreationAnalyticsEvent(afterCreationResumption:):
// records "integrationCreated" with the kind and whether the set-up was
// resumed after a restart.
void logCreationAnalyticsEvent(const IntegrationDescriptor& descriptor, bool afterCreationResumption);
inline const QString creationEventName = QStringLiteral("integrationCreated");
}  // namespace IntegrationAnalytics

// BlockActionButton(title:actionHandler:): a push button that runs its
// handler when clicked.
class BlockActionButton : public Button {
    Q_OBJECT

public:
    BlockActionButton(const QString& title, std::function<void()> actionHandler, QWidget* parent = nullptr);
    void setActionHandler(std::function<void()> handler) { m_handler = std::move(handler); }

private:
    std::function<void()> m_handler;
};

// A plain container whose subviews may draw past its edges (a widget draws
// inside its parent only; the container itself adds no clipping or
// background).
class NotClippingView : public QWidget {
    Q_OBJECT

public:
    explicit NotClippingView(QWidget* parent = nullptr);
};

// A view that takes the clicks its subviews leave (a left click released
// inside it) and runs its click action, when it has one.
class ClickAbsorbingView : public QWidget {
    Q_OBJECT

public:
    explicit ClickAbsorbingView(QWidget* parent = nullptr);

    const std::function<void()>& clickAction() const { return m_clickAction; }
    void setClickAction(std::function<void()> action);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> m_clickAction;
    bool m_pressed = false;
};

// NSControl.makeSelfFirstResponder(): the control becomes its window's
// first responder (keyboard focus).
void makeSelfFirstResponder(QWidget* control);
