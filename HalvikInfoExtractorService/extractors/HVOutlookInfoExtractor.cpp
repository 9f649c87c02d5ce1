#include "extractors/HVOutlookInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"

using namespace AppleEventExtractorSupport;

namespace {

constexpr FourCharCode kOutgoingMessage{"outm"};
constexpr FourCharCode kCalendarEvent{"cEvt"};
constexpr FourCharCode kContact{"cAbE"};
constexpr FourCharCode kTask{"cTsk"};
constexpr FourCharCode kNote{"cNot"};
constexpr FourCharCode kGroup{"cAdG"};

// A list with exactly one element.
std::optional<AEValue> single(const std::optional<AEValue>& reply)
{
    const auto items = list(reply);
    if (!items || items->size() != 1) return std::nullopt;
    return items->first();
}

// A name that is an answer (a missing value is none).
bool answered(const std::optional<AEValue>& reply)
{
    return reply && !reply->isMissingValue();
}

}  // namespace

QStringList HVOutlookInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.microsoft.Outlook")};
}

void HVOutlookInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVOutlookInfoExtractor>(identifier);
}

void HVOutlookInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    const auto target = runningTarget(activity);
    if (!target) return;
    HVActivityDetails& details = *activity.details();

    std::optional<AEValue> item = single(target->property("CMgs").get());
    if (!item) item = single(target->property("SeOb").get());
    if (!item) return;
    details.setAutomationConsentState(AutomationConsentState::granted);

    const auto object = item->reference();
    if (!object) return;  // nothing to ask about
    const FourCharCode kind = object->wantType();

    QStringList components;
    const FourCharCode titleProperty = kind == kContact                                      ? FourCharCode("dspn")
                                       : (kind == kTask || kind == kNote || kind == kGroup) ? FourCharCode("pnam")
                                                                                            : FourCharCode("subj");
    if (const auto title = text(object->property(titleProperty).get())) components << *title;

    if (const auto sender = object->property("sndr").get(); sender && sender->record()) {
        const auto address = sender->record()->value("radd").text();
        if (address && kind != kOutgoingMessage) components << *address;
    }

    // The folder chain up to the account.
    const FourCharCode folderProperty = kind == kCalendarEvent                    ? FourCharCode("cCFo")
                                        : (kind == kContact || kind == kGroup) ? FourCharCode("cABo")
                                                                               : FourCharCode("cFld");
    ContainerWalk walk;
    auto folder = reference(object->property(folderProperty).get());
    while (folder && walk.enter(*folder)) {
        if (const auto name = text(folder->property("pnam").get())) components << *name;
        const auto container = reference(folder->property("ctnr").get());
        if (!container) {
            std::optional<AEValue> account = folder->property("cAct").property("pnam").get();
            if (!answered(account)) account = object->property("cAct").property("pnam").get();
            if (const auto name = text(account)) components << *name;
            break;
        }
        folder = container;
    }

    details.setPathComponents(reversed(components));
}
