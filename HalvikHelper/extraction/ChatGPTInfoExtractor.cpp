#include "extraction/ChatGPTInfoExtractor.h"

#include "ActivityRecords/HVActivity.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/ExtractorSupport.h"
#include "extraction/UIElementUtilities.h"
#include "foundation/Text.h"

using namespace AXUIElementExtensions;
using ExtractorSupport::descend;

namespace {

const QString group = NSAccessibilityGroupRole;
const QString button = NSAccessibilityButtonRole;

// The width a toolbar item must exceed to be the conversation's title item.
constexpr double minimumTitleItemWidth = 50.0;

bool hasRole(const AXUIElement& element, const QString& wanted)
{
    const auto r = role(element);
    return r && *r == wanted;
}

std::optional<QString> descriptionOf(const AXUIElement& element)
{
    return stringAttribute(element, NSAccessibilityDescriptionAttribute);
}

// The child at `index`; null when there are not that many.
AXUIElement childAt(const AXUIElement& element, qsizetype index)
{
    const QList<AXUIElement> list = children(element);
    return index < list.size() ? list.at(index) : AXUIElement();
}

AXUIElement lastChild(const AXUIElement& element)
{
    const QList<AXUIElement> list = children(element);
    return list.isEmpty() ? AXUIElement() : list.last();
}

}  // namespace

void ChatGPTInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto& windows = activity.accessibilityWindows();
    if (!windows || windows->isEmpty()) return;
    const AXUIElement window = windows->first();
    HVActivityDetails& details = *activity.details();
    QStringList names;
    const auto finish = [&] {
        if (!names.isEmpty()) details.setPathComponents(names);
    };

    // Sidebar layout: the open conversation is the scroll area's button.
    const AXUIElement split = descend(window, {group, NSAccessibilitySplitGroupRole});
    const AXUIElement sidebar = descend(lastChild(split), {NSAccessibilityScrollAreaRole});
    if (sidebar && hasRole(childAt(sidebar, 0), button)) {
        if (const auto name = descriptionOf(descend(sidebar, {button}))) {
            details.setPathComponents(QStringList{*name});
            return;
        }
    }

    // Toolbar layout: the first wide item names the conversation, or the
    // project and (in its button) the conversation.
    for (const AXUIElement& item : children(descend(window, {NSAccessibilityToolbarRole}))) {
        if (UIElementUtilities::sizeOfUIElement(item).width() <= minimumTitleItemWidth) continue;
        const auto itemName = descriptionOf(item);
        const auto buttonName = descriptionOf(firstElementWithRole(button, children(item)));
        if (itemName && buttonName) {
            if (Text::isCanonicallyEqual(*itemName, *buttonName)) {
                names = QStringList{*itemName};
            } else if (!Text::isCanonicallyEqual(*itemName, QStringLiteral("ChatGPT"))) {
                const QString chat =
                    Text::replacingOccurrences(*buttonName, *itemName + QStringLiteral(", "), QString());
                details.setPathComponents(QStringList{chat, *itemName});
                return;
            }
        }
        break;
    }

    // An empty conversation list: a new chat.
    if (sidebar) {
        const AXUIElement list = descend(sidebar, {NSAccessibilityListRole});
        if (list && children(list).isEmpty()) {
            names.append(QStringLiteral("New Chat"));
            details.setPathComponents(names);
            return;
        }
    }

    if (!split || hasRole(childAt(split, 0), NSAccessibilitySplitterRole)) {
        finish();
        return;
    }

    // Conversation list layout: the last list entry's third child holds the
    // conversation's button.
    const AXUIElement entry =
        lastChild(descend(split, {group, NSAccessibilityScrollAreaRole, NSAccessibilityListRole}));
    const AXUIElement holder = childAt(childAt(entry, 2), 0);
    if (const auto name = descriptionOf(descend(holder, {button})); name && !name->isEmpty()) names.append(*name);
    finish();
}
