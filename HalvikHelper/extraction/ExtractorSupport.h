#pragma once

#include "accessibility/Accessibility.h"

#include <QStringList>

// Element walks shared by the extractors.
namespace ExtractorSupport {

// The descent X → R1 → R2 → …: from `element`, at each step the first of the
// current element's AXChildren, in order, whose AXRole is the next role.
// Null when a step finds none (or `element` is null); `element` itself for an
// empty list of roles.
AXUIElement descend(const AXUIElement& element, const QStringList& roles);

}  // namespace ExtractorSupport
