#include "extraction/ExtractorSupport.h"

#include "extraction/AXUIElementExtensions.h"

namespace ExtractorSupport {

AXUIElement descend(const AXUIElement& element, const QStringList& roles)
{
    AXUIElement current = element;
    for (const QString& role : roles) {
        if (!current) return {};
        current = firstElementWithRole(role, AXUIElementExtensions::children(current));
    }
    return current;
}

}  // namespace ExtractorSupport
