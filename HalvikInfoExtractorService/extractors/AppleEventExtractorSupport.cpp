#include "extractors/AppleEventExtractorSupport.h"

#include <algorithm>

namespace AppleEventExtractorSupport {

std::shared_ptr<AEApplication> runningTarget(const HVActivity& activity)
{
    auto target = AEApplication::applicationWithProcessIdentifier(activity.applicationProcessIdentifier());
    target->setRelaunchMode(AERelaunchMode::never);
    if (!target->isRunning()) return nullptr;
    return target;
}

std::optional<AEReference> reference(const std::optional<AEValue>& reply)
{
    if (!reply) return std::nullopt;
    return reply->reference();
}

std::optional<QString> text(const std::optional<AEValue>& reply)
{
    if (!reply) return std::nullopt;
    return reply->text();
}

std::optional<QString> nonEmptyText(const std::optional<AEValue>& reply)
{
    if (!reply) return std::nullopt;
    return reply->nonEmptyText();
}

std::optional<QList<AEValue>> list(const std::optional<AEValue>& reply)
{
    if (!reply) return std::nullopt;
    return reply->list();
}

QString windowTitle(const HVActivity& activity)
{
    return activity.details()->windowTitle().value_or(QString());
}

void setWindowTitle(HVActivity& activity, const QString& title)
{
    activity.details()->setWindowTitle(title);
}

QStringList reversed(const QStringList& items)
{
    QStringList result = items;
    std::reverse(result.begin(), result.end());
    return result;
}

bool ContainerWalk::enter(const AEReference& object)
{
    if (m_visited.size() >= kMaxContainerSteps) return false;
    if (m_visited.contains(object.specifier())) return false;
    m_visited.append(object.specifier());
    return true;
}

}  // namespace AppleEventExtractorSupport
