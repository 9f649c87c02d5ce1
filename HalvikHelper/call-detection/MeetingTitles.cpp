#include "call-detection/MeetingTitles.h"

#include "ActivityRecords/HVActivity.h"
#include "appkit/Workspace.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/AccessibilityNames.h"
#include "extraction/UIElementUtilities.h"

#include <QStringList>

#include <mutex>

namespace {

const QString kSlack = QStringLiteral("com.tinyspeck.slackmacgap");
const QString kTeamsFragment = QStringLiteral("com.microsoft.teams");
const QString kClassicTeams = QStringLiteral("com.microsoft.teams");
const QString kNewTeams = QStringLiteral("com.microsoft.teams2");
const QString kFaceTime = QStringLiteral("com.apple.FaceTime");
const QString kCallDurationIdentifier = QStringLiteral("call-duration-custom");

const QString kGroupRole = QStringLiteral("AXGroup");
const QString kToolbarRole = QStringLiteral("AXToolbar");
const QString kScrollAreaRole = QStringLiteral("AXScrollArea");
const QString kStaticTextRole = QStringLiteral("AXStaticText");
const QString kButtonRole = QStringLiteral("AXButton");
const QString kOpaqueProviderGroupRole = QStringLiteral("AXOpaqueProviderGroup");

struct MeetingTitleValues {
    std::optional<Text::RegularExpression> slackCallTitleRegex;
    std::optional<Text::RegularExpression> callDurationRegex;
    QSet<QString> callControlLabels;
};

struct MeetingTitleState {
    std::mutex mutex;
    std::shared_ptr<const MeetingTitleValues> values;
    // Values replaced by a reset stay alive: callers may hold pointers into
    // them.
    QList<std::shared_ptr<const MeetingTitleValues>> retired;
};

MeetingTitleState& state()
{
    static MeetingTitleState s;
    return s;
}

std::shared_ptr<const MeetingTitleValues> values()
{
    MeetingTitleState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.values) {
        auto made = std::make_shared<MeetingTitleValues>();
        made->slackCallTitleRegex = Text::RegularExpression::make(QStringLiteral(R"(^.* \| (.+) \| (\d?\d?:?\d\d:\d\d)$)"));
        made->callDurationRegex = Text::RegularExpression::make(QStringLiteral(R"(^\d?\d?:?\d?\d:\d\d(\s.+)?$)"));
        made->callControlLabels = {QStringLiteral("Calling indicators"), QStringLiteral("Meeting controls"),
                                   QStringLiteral("Calling controls")};
        s.values = std::move(made);
    }
    return s.values;
}

std::optional<QString> stringValue(const QString& attribute, const AXUIElement& element)
{
    if (!element) return std::nullopt;
    return UIElementUtilities::valueOfAttribute(attribute, element).toString();
}

bool stringIs(const QString& attribute, const AXUIElement& element, const QString& expected)
{
    const std::optional<QString> value = stringValue(attribute, element);
    return value && *value == expected;
}

bool hasRole(const AXUIElement& element, const QString& role)
{
    return stringIs(NSAccessibilityRoleAttribute, element, role);
}

QList<AXUIElement> childrenOf(const AXUIElement& element)
{
    if (!element) return {};
    return AXUIElementExtensions::children(element);
}

AXUIElement firstChildWithRole(const AXUIElement& element, const QString& role)
{
    if (!element) return {};
    return firstElementWithRole(role, childrenOf(element));
}

// The element itself when it has the role, else the first match below one of
// its children, within the recursion bound (none when the bound is negative).
AXUIElement selfOrDescendantWithRole(const AXUIElement& element, const QString& role)
{
    const int maxDepth = AXUIElementExtensions::maxRecursionLevel();
    if (maxDepth < 0) return {};
    if (hasRole(element, role)) return element;
    for (const AXUIElement& child : childrenOf(element)) {
        const AXUIElement found = AXUIElementExtensions::firstDescendant(
            child, maxDepth, [&](const AXUIElement& candidate) { return hasRole(candidate, role); });
        if (found) return found;
    }
    return {};
}

// A call duration element: Teams' DOM identifier for it, or the timer subrole.
bool isCallDuration(const AXUIElement& element)
{
    return stringIs(AccessibilityNames::domIdentifierAttribute(), element, kCallDurationIdentifier) ||
           stringIs(NSAccessibilitySubroleAttribute, element, AccessibilityNames::timerRole());
}

bool classicTeamsWindowShowsCall(const AXUIElement& window)
{
    const AXUIElement webArea = firstChildWithRole(window, AccessibilityNames::webAreaRole());
    if (!webArea) return false;
    const AXUIElement body = firstChildWithRole(webArea, kGroupRole);
    if (!body) return false;
    if (!stringIs(AccessibilityNames::domIdentifierAttribute(), body, QStringLiteral("child-window-body"))) return false;
    const AXUIElement toolbar = selfOrDescendantWithRole(body, kToolbarRole);
    if (!toolbar) return false;
    const QList<AXUIElement> items = childrenOf(toolbar);
    return std::any_of(items.cbegin(), items.cend(), isCallDuration);
}

bool newTeamsWindowShowsCall(const AXUIElement& window)
{
    const AXUIElement g1 = firstChildWithRole(window, kGroupRole);
    const AXUIElement g2 = firstChildWithRole(g1, kGroupRole);
    const AXUIElement g3 = firstChildWithRole(g2, kGroupRole);
    if (!g3) return false;

    AXUIElement browserView;
    for (const AXUIElement& child : childrenOf(g3)) {
        const auto classes =
            UIElementUtilities::valueOfAttribute(AccessibilityNames::domClassListAttribute(), child).toStrings();
        if (classes && classes->contains(QStringLiteral("BrowserView"))) {
            browserView = child;
            break;
        }
    }
    if (!browserView) return false;

    const AXUIElement webArea = firstChildWithRole(browserView, AccessibilityNames::webAreaRole());
    const AXUIElement h1 = firstChildWithRole(webArea, kGroupRole);
    const AXUIElement h2 = firstChildWithRole(h1, kGroupRole);
    const AXUIElement h3 = firstChildWithRole(h2, kGroupRole);
    if (!h3) return false;

    const QSet<QString>& labels = MeetingTitles::callControlLabels();
    for (const AXUIElement& d : childrenOf(h3)) {
        const AXUIElement e1 = firstChildWithRole(d, kGroupRole);
        const AXUIElement e2 = firstChildWithRole(e1, kGroupRole);
        if (!e2) continue;
        for (const AXUIElement& toolbar : childrenOf(e2)) {
            if (!hasRole(toolbar, kToolbarRole)) continue;
            if (labels.contains(stringValue(NSAccessibilityDescriptionAttribute, toolbar).value_or(QString())))
                return true;
            const QList<AXUIElement> items = childrenOf(toolbar);
            if (std::any_of(items.cbegin(), items.cend(), isCallDuration)) return true;
        }
    }
    return false;
}

}  // namespace

const Text::RegularExpression* MeetingTitles::slackCallTitleRegex()
{
    const auto v = values();
    return v->slackCallTitleRegex ? &*v->slackCallTitleRegex : nullptr;
}

const Text::RegularExpression* MeetingTitles::callDurationRegex()
{
    const auto v = values();
    return v->callDurationRegex ? &*v->callDurationRegex : nullptr;
}

const QSet<QString>& MeetingTitles::callControlLabels() { return values()->callControlLabels; }

void MeetingTitles::resetForTesting()
{
    MeetingTitleState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.values) s.retired.append(std::move(s.values));
}

std::optional<QString> MeetingTitles::meetingTitle(const QString& bundleIdentifier, const HVActivity* activity) const
{
    if (bundleIdentifier.contains(kSlack)) {
        const QStringList titles =
            windowTitlesOfApplications(RunningApplication::runningApplicationsWithBundleIdentifier(kSlack));
        for (const QString& title : titles) {
            if (auto name = slackMeetingTitle(title)) return name;
        }
        return std::nullopt;
    }
    if (bundleIdentifier.contains(kTeamsFragment)) return teamsMeetingTitle(activity);
    return std::nullopt;
}

std::optional<QString> MeetingTitles::slackMeetingTitle(const QString& windowTitle)
{
    const std::optional<Text::TextCheckingResult> match = Text::firstMatch(windowTitle, slackCallTitleRegex());
    if (!match || match->numberOfRanges() < 2) return std::nullopt;
    return match->captured(1);
}

std::optional<QString> MeetingTitles::teamsMeetingTitle(const HVActivity* activity)
{
    if (!activity) return std::nullopt;
    const std::optional<QList<AXUIElement>>& windows = activity->accessibilityWindows();
    if (!windows) return std::nullopt;
    const std::optional<QString>& bundleIdentifier = activity->applicationBundleIdentifier();
    if (!bundleIdentifier) return std::nullopt;

    bool callRunning = false;
    if (*bundleIdentifier == kClassicTeams) {
        enableAdvancedAccessibility(*activity, true);
        callRunning = std::any_of(windows->cbegin(), windows->cend(), classicTeamsWindowShowsCall);
    } else if (*bundleIdentifier == kNewTeams) {
        callRunning = std::any_of(windows->cbegin(), windows->cend(), newTeamsWindowShowsCall);
    }
    if (!callRunning) return std::nullopt;

    if (!activity->details()) return std::nullopt;
    const std::optional<QString>& windowTitle = activity->details()->windowTitle();
    if (!windowTitle) return std::nullopt;
    QString title = *windowTitle;
    title.remove(QStringLiteral(" | Microsoft Teams"));
    if (title.isEmpty()) return std::nullopt;
    return title;
}

std::optional<QString> MeetingTitles::faceTimeWindowTitle() const
{
    const QStringList titles =
        windowTitlesOfApplications(RunningApplication::runningApplicationsWithBundleIdentifier(kFaceTime));
    for (const QString& title : titles) {
        if (title.split(QLatin1Char(' ')).size() >= 3) return title;
    }
    return std::nullopt;
}

std::optional<QString> MeetingTitles::faceTimeNotificationTitle(const std::shared_ptr<RunningApplication>& application) const
{
    if (!application) return std::nullopt;
    const AXUIElement element = AXUIElementCreateApplication(application->processIdentifier());
    if (!element) return std::nullopt;
    for (const AXUIElement& window : AXUIElementExtensions::windows(element)) {
        if (auto title = faceTimeNotificationTitleOfWindow(window)) return title;
    }
    return std::nullopt;
}

std::optional<QString> MeetingTitles::faceTimeNotificationTitleOfWindow(const AXUIElement& window)
{
    const AXUIElement scrollArea = selfOrDescendantWithRole(window, kScrollAreaRole);
    if (!scrollArea) return std::nullopt;
    const AXUIElement provider = firstChildWithRole(scrollArea, kOpaqueProviderGroupRole);
    const AXUIElement group = firstChildWithRole(provider, kGroupRole);
    if (!group) return std::nullopt;
    const QList<AXUIElement> items = childrenOf(group);

    QStringList texts;
    for (const AXUIElement& item : items) {
        if (!hasRole(item, kStaticTextRole)) continue;
        std::optional<QString> text = stringValue(NSAccessibilityValueAttribute, item);
        if (!text) continue;
        text->remove(QChar(0x202A));
        text->remove(QChar(0x202C));
        if (!text->isEmpty()) texts << *text;
    }
    const Text::RegularExpression* duration = callDurationRegex();
    if (std::none_of(texts.cbegin(), texts.cend(), [&](const QString& text) { return Text::matches(text, duration); }))
        return std::nullopt;

    const bool hasFaceTimeButton = std::any_of(items.cbegin(), items.cend(), [](const AXUIElement& item) {
        if (!hasRole(item, kButtonRole)) return false;
        const std::optional<QString> description = stringValue(NSAccessibilityDescriptionAttribute, item);
        return description && description->toLower().contains(QStringLiteral("facetime"));
    });
    if (!hasFaceTimeButton) return std::nullopt;
    return texts.first();
}
