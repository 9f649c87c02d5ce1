#include "extractors/HVMailInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"
#include "extractors/ServiceExtractorSettings.h"
#include "foundation/Text.h"

using namespace AppleEventExtractorSupport;

namespace {

// The viewer whose window is the front window `front`.
std::optional<AEReference> viewerShowing(AEApplication& target, const AEReference& front)
{
    const QVariant frontKey = front.key();
    if (!frontKey.isValid()) return std::nullopt;
    const auto viewers = target.elements("mvwr").getList();
    if (!viewers) return std::nullopt;
    for (const AEValue& item : *viewers) {
        const auto viewer = item.reference();
        if (!viewer) continue;
        const auto window = reference(viewer->property("cwin").get());
        if (window && window->key() == frontKey) return viewer;
    }
    return std::nullopt;
}

}  // namespace

QStringList HVMailInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.apple.mail")};
}

void HVMailInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVMailInfoExtractor>(identifier);
}

void HVMailInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    HVActivityDetails& details = *activity.details();

    // A mailbox's title carries its message counts: keep only the name.
    if (details.windowTitle()) {
        QString title = *details.windowTitle();
        title = Text::replacing(title, ServiceExtractorSettings::mailTwoCountsExpression().get(), QStringLiteral("$1"));
        title = Text::replacing(title, ServiceExtractorSettings::mailParenthesisedCountExpression().get(),
                                QStringLiteral("$1"));
        setWindowTitle(activity, title);
    }

    const auto target = runningTarget(activity);
    if (!target) return;

    const auto front = reference(target->elements("cwin").at(1).get());
    if (!front) return;
    details.setAutomationConsentState(AutomationConsentState::granted);

    // The selection of the viewer that shows the front window; else the
    // application's selection, trusted only when the front window names it.
    std::optional<QList<AEValue>> selection;
    bool viewerSelection = false;
    if (const auto viewer = viewerShowing(*target, *front)) {
        selection = list(viewer->property("smgs").get());
        viewerSelection = selection.has_value();
    }
    if (!selection) selection = list(target->property("slct").get());
    if (!selection || selection->isEmpty()) return;
    const auto message = selection->first().reference();
    if (!message) return;

    QStringList components;
    const auto subject = text(message->property("subj").get());
    bool trusted = viewerSelection;
    if (subject) {
        if (!viewerSelection) {
            const auto frontTitle = text(front->property("pnam").get());
            trusted = frontTitle && Text::contains(*frontTitle, *subject);
        }
        if (trusted) components << *subject;
    }
    if (!viewerSelection && !(subject && trusted)) return;

    if (const auto sender = text(message->property("sndr").get())) components << *sender;

    // The mailbox, its containers and the account, innermost first.
    ContainerWalk walk;
    auto mailbox = reference(message->property("mbxp").get());
    while (mailbox && walk.enter(*mailbox)) {
        if (const auto name = text(mailbox->property("pnam").get())) components << *name;
        const auto container = reference(mailbox->property("mbxc").get());
        if (!container) {
            if (const auto account = text(mailbox->property("mact").property("pnam").get())) components << *account;
            break;
        }
        mailbox = container;
    }

    details.setPathComponents(reversed(components));
}
