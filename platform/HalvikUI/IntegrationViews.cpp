#include "HalvikUI/IntegrationViews.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "appkit/SystemSymbols.h"
#include "appkit/Window.h"

#include <QMouseEvent>

namespace IntegrationIcons {

namespace {
QString iconName(const QString& descriptorIdentifier)
{
    if (descriptorIdentifier == QLatin1String("com.apple.Reminders")) return QStringLiteral("integration.reminders");
    if (descriptorIdentifier == QLatin1String("com.apple.ScreenTime")) return QStringLiteral("integration.screentime");
    if (descriptorIdentifier == QLatin1String("com.apple.CallHistory")) return QStringLiteral("integration.callhistory");
    return QStringLiteral("integration.generic");
}
}  // namespace

QIcon displayIcon(const IntegrationDescriptor& descriptor)
{
    return SystemSymbols::image(iconName(descriptor.rawValue()), descriptor.metadata().title);
}

QIcon displayIcon(const Integration& integration)
{
    return SystemSymbols::image(iconName(integration.descriptorIdentifier), integration.displayTitle);
}

std::optional<QIcon> iconImage(const Integration& integration)
{
    QIcon icon = displayIcon(integration);
    if (icon.isNull()) return std::nullopt;
    return icon;
}

}  // namespace IntegrationIcons

void IntegrationAnalytics::logCreationAnalyticsEvent(const IntegrationDescriptor& descriptor, bool afterCreationResumption)
{
    AnalyticsWrapper::logEvent(creationEventName, {{QStringLiteral("descriptor"), descriptor.rawValue()},
                                                   {QStringLiteral("afterCreationResumption"), afterCreationResumption}});
}

BlockActionButton::BlockActionButton(const QString& title, std::function<void()> actionHandler, QWidget* parent)
    : Button(parent), m_handler(std::move(actionHandler))
{
    setTitle(title);
    connect(this, &QPushButton::clicked, this, [this] {
        // A copy: the handler may replace itself or end the button.
        if (auto handler = m_handler) handler();
    });
}

NotClippingView::NotClippingView(QWidget* parent) : QWidget(parent) {}

ClickAbsorbingView::ClickAbsorbingView(QWidget* parent) : QWidget(parent) {}

void ClickAbsorbingView::setClickAction(std::function<void()> action)
{
    m_clickAction = std::move(action);
    setCursor(m_clickAction ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ClickAbsorbingView::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickAbsorbingView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click) {
        if (auto action = m_clickAction) action();
    }
}

void makeSelfFirstResponder(QWidget* control)
{
    if (!control) return;
    if (auto* window = qobject_cast<Window*>(control->window())) {
        window->makeFirstResponder(control);
        return;
    }
    control->setFocus(Qt::OtherFocusReason);
}
