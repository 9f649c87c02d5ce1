#pragma once

// What the Apple-Event extractors share: the target of an activity, the
// reading of replies (an unexpected kind counts as no value), the storing of
// a cleaned title, and the guard that bounds walks along other
// applications' container chains.

#include "ActivityRecords/HVActivity.h"
#include "applevents/ScriptingBridge.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace AppleEventExtractorSupport {

// The activity's application as a target that is never relaunched; null
// when the application no longer runs (nothing is sent then).
std::shared_ptr<AEApplication> runningTarget(const HVActivity& activity);

// A reply read as one kind; no value for any other kind or no reply.
std::optional<AEReference> reference(const std::optional<AEValue>& reply);
std::optional<QString> text(const std::optional<AEValue>& reply);
std::optional<QString> nonEmptyText(const std::optional<AEValue>& reply);
std::optional<QList<AEValue>> list(const std::optional<AEValue>& reply);

// The details' window title, "" when absent.
QString windowTitle(const HVActivity& activity);
// Stores a title back into the details (an empty one is stored as absent).
void setWindowTitle(HVActivity& activity, const QString& title);

// The list in reverse order.
QStringList reversed(const QStringList& items);

// The longest chain of containers an extractor follows through another
// application's replies.
inline constexpr int kMaxContainerSteps = 64;

// Bounds a walk from object to container: `enter` answers false once the
// walk has taken kMaxContainerSteps steps or reaches an object it has
// already visited (a loop in the application's replies).
class ContainerWalk {
public:
    bool enter(const AEReference& object);
    int steps() const { return int(m_visited.size()); }

private:
    QList<AEObjectSpecifier> m_visited;
};

}  // namespace AppleEventExtractorSupport
