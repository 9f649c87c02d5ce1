#pragma once

// The Accessibility interface: element handles, typed attribute values and the
// calls that read and write other applications' user-interface elements.
//
// Every call is answered by the installed desktop provider (see
// simulator/Desktop.h): the simulated desktop in tests and demos, the null
// desktop where nothing answers. Calls never block for real: an element that
// does not answer within the messaging time-out reports AXError::cannotComplete
// at once.

#include <QHashFunctions>
#include <QLatin1String>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

// Result codes of the Accessibility calls (the platform's numeric values).
enum class AXError : int {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    invalidUIElementObserver = -25203,
    cannotComplete = -25204,  // also: the element did not answer within the messaging time-out
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notificationUnsupported = -25207,
    notImplemented = -25208,
    notificationAlreadyRegistered = -25209,
    notificationNotRegistered = -25210,
    apiDisabled = -25211,
    noValue = -25212,
    parameterizedAttributeUnsupported = -25213,
    notEnoughPrecision = -25214,
};

// The numeric code ("-25212") and a short name ("kAXErrorNoValue") for logs.
int AXErrorCode(AXError error);
QString AXErrorName(AXError error);

// A handle to one user-interface element of one process (or the system-wide
// element). A cheap value type; copies name the same element. A
// default-constructed handle is null ("no element"). Two handles are equal
// when they name the same element of the same provider.
class AXUIElement {
public:
    AXUIElement() = default;
    // For providers: `providerId` tells providers apart, `token` is the
    // provider's own identity of the element.
    AXUIElement(std::uint64_t providerId, pid_t pid, std::uint64_t token)
        : m_providerId(providerId), m_pid(pid), m_token(token)
    {
    }

    bool isNull() const { return m_providerId == 0; }
    explicit operator bool() const { return !isNull(); }

    std::uint64_t providerId() const { return m_providerId; }
    pid_t pid() const { return m_pid; }
    std::uint64_t token() const { return m_token; }

    // The object's own description: "<AXUIElement 0x…> {pid=…}"; "(null)" for
    // the null handle.
    QString description() const;

    friend bool operator==(const AXUIElement& a, const AXUIElement& b)
    {
        return a.m_providerId == b.m_providerId && a.m_pid == b.m_pid && a.m_token == b.m_token;
    }
    friend bool operator!=(const AXUIElement& a, const AXUIElement& b) { return !(a == b); }

private:
    std::uint64_t m_providerId = 0;
    pid_t m_pid = 0;
    std::uint64_t m_token = 0;
};

size_t qHash(const AXUIElement& element, size_t seed = 0);

// A text range (CFRange): location and length in UTF-16 units.
struct AXRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(const AXRange& a, const AXRange& b)
    {
        return a.location == b.location && a.length == b.length;
    }
};

// A value of an opaque kind the layer does not interpret (a path, a text
// marker, ...): its type name and the text it describes itself with.
struct AXOpaqueValue {
    QString typeName;
    QString description;
    friend bool operator==(const AXOpaqueValue& a, const AXOpaqueValue& b)
    {
        return a.typeName == b.typeName && a.description == b.description;
    }
};

// One attribute value. The kinds are told apart exactly: a Boolean is not a
// number, a URL is not a string. An invalid value (the default) is "nothing".
class AXValue {
public:
    enum class Type { invalid, string, number, boolean, url, element, array, point, size, rect, range, other };

    AXValue() = default;

    static AXValue fromString(const QString& value);
    static AXValue fromNumber(double value);
    static AXValue fromBoolean(bool value);
    static AXValue fromUrl(const QUrl& value);
    static AXValue fromElement(const AXUIElement& value);
    static AXValue fromArray(const QList<AXValue>& values);
    static AXValue fromElements(const QList<AXUIElement>& elements);
    static AXValue fromStrings(const QStringList& strings);
    static AXValue fromPoint(const QPointF& value);
    static AXValue fromSize(const QSizeF& value);
    static AXValue fromRect(const QRectF& value);
    static AXValue fromRange(const AXRange& value);
    static AXValue fromOpaque(const AXOpaqueValue& value);

    Type type() const;
    bool isValid() const { return type() != Type::invalid; }
    bool isString() const { return type() == Type::string; }
    bool isNumber() const { return type() == Type::number; }
    bool isBoolean() const { return type() == Type::boolean; }
    bool isUrl() const { return type() == Type::url; }
    bool isElement() const { return type() == Type::element; }
    bool isArray() const { return type() == Type::array; }
    bool isPoint() const { return type() == Type::point; }
    bool isSize() const { return type() == Type::size; }
    bool isRect() const { return type() == Type::rect; }
    bool isRange() const { return type() == Type::range; }
    bool isOther() const { return type() == Type::other; }
    // Point, size, rectangle or range: the platform's "AXValue" kinds.
    bool isGeometryOrRange() const;

    // Each answers the value only when it is of exactly that kind.
    std::optional<QString> toString() const;
    std::optional<double> toNumber() const;
    std::optional<bool> toBoolean() const;
    std::optional<QUrl> toUrl() const;
    std::optional<AXUIElement> toElement() const;
    std::optional<QList<AXValue>> toArray() const;
    std::optional<QPointF> toPoint() const;
    std::optional<QSizeF> toSize() const;
    std::optional<QRectF> toRect() const;
    std::optional<AXRange> toRange() const;
    std::optional<AXOpaqueValue> toOpaque() const;

    // Convenience: the elements of an array value whose every element is an
    // element (an array holding anything else, or no array: nothing).
    std::optional<QList<AXUIElement>> toElements() const;
    // The strings of an array value whose every element is a string.
    std::optional<QStringList> toStrings() const;

    // The object's own description, as the platform's objects describe
    // themselves: a string as itself, a number in its shortest decimal form
    // ("1", "1.5"), a Boolean as "1" or "0", a URL as its absolute string, an
    // element as AXUIElement::description(), an array as "(\n    …,\n)", the
    // geometry kinds as "<AXValue …>", an opaque value as its description.
    QString description() const;

    // The type's name for logs: "string", "number", "boolean", ...
    static QString typeName(Type type);

    friend bool operator==(const AXValue& a, const AXValue& b);
    friend bool operator!=(const AXValue& a, const AXValue& b) { return !(a == b); }

private:
    using Storage = std::variant<std::monostate, QString, double, bool, QUrl, AXUIElement,
                                 std::shared_ptr<const QList<AXValue>>, QPointF, QSizeF, QRectF,
                                 AXRange, AXOpaqueValue>;
    Storage m_storage;
};

// --- The calls -------------------------------------------------------------
// Out-parameters are written only on success (AXError::success).

// The value of an attribute. AXError::noValue when the attribute is known but
// holds nothing; attributeUnsupported when the element lacks it;
// invalidUIElement when the element is gone; cannotComplete when it did not
// answer in time; apiDisabled when the process is not trusted.
AXError AXUIElementCopyAttributeValue(const AXUIElement& element, const QString& attribute, AXValue* value);
// The attribute names the element lists, in its order.
AXError AXUIElementCopyAttributeNames(const AXUIElement& element, QStringList* names);
// The number of values of an array attribute.
AXError AXUIElementGetAttributeValueCount(const AXUIElement& element, const QString& attribute, std::int64_t* count);
AXError AXUIElementIsAttributeSettable(const AXUIElement& element, const QString& attribute, bool* settable);
AXError AXUIElementSetAttributeValue(const AXUIElement& element, const QString& attribute, const AXValue& value);
AXError AXUIElementCopyActionNames(const AXUIElement& element, QStringList* names);
AXError AXUIElementCopyActionDescription(const AXUIElement& element, const QString& action, QString* description);
AXError AXUIElementPerformAction(const AXUIElement& element, const QString& action);
// Hit test: the deepest element at a screen point (top-left origin, y down)
// of the application `application` (or of any application for the
// system-wide element).
AXError AXUIElementCopyElementAtPosition(const AXUIElement& application, float x, float y, AXUIElement* element);
// The application element of a process; null when the provider has none to
// give (the null desktop gives none).
AXUIElement AXUIElementCreateApplication(pid_t pid);
AXUIElement AXUIElementCreateSystemWide();
AXError AXUIElementGetPid(const AXUIElement& element, pid_t* pid);
// Sets the messaging time-out of one element, or of every element when
// called on the system-wide element (0 restores the default).
AXError AXUIElementSetMessagingTimeout(const AXUIElement& element, float timeoutInSeconds);

// Whether this process may use the Accessibility interface.
bool AXIsProcessTrusted();
// The same, optionally asking the user (the request is recorded by the
// simulated desktop).
bool AXIsProcessTrustedWithOptions(bool prompt);

// --- Names -----------------------------------------------------------------
// The platform's attribute, role, subrole and action names.

inline constexpr QLatin1String NSAccessibilityRoleAttribute{"AXRole"};
inline constexpr QLatin1String NSAccessibilitySubroleAttribute{"AXSubrole"};
inline constexpr QLatin1String NSAccessibilityRoleDescriptionAttribute{"AXRoleDescription"};
inline constexpr QLatin1String NSAccessibilityTitleAttribute{"AXTitle"};
inline constexpr QLatin1String NSAccessibilityValueAttribute{"AXValue"};
inline constexpr QLatin1String NSAccessibilityDescriptionAttribute{"AXDescription"};
inline constexpr QLatin1String NSAccessibilityHelpAttribute{"AXHelp"};
inline constexpr QLatin1String NSAccessibilityIdentifierAttribute{"AXIdentifier"};
inline constexpr QLatin1String NSAccessibilityChildrenAttribute{"AXChildren"};
inline constexpr QLatin1String NSAccessibilityParentAttribute{"AXParent"};
inline constexpr QLatin1String NSAccessibilityWindowsAttribute{"AXWindows"};
inline constexpr QLatin1String NSAccessibilityMainWindowAttribute{"AXMainWindow"};
inline constexpr QLatin1String NSAccessibilityFocusedWindowAttribute{"AXFocusedWindow"};
inline constexpr QLatin1String NSAccessibilityFocusedUIElementAttribute{"AXFocusedUIElement"};
inline constexpr QLatin1String NSAccessibilityFocusedApplicationAttribute{"AXFocusedApplication"};
inline constexpr QLatin1String NSAccessibilityDocumentAttribute{"AXDocument"};
inline constexpr QLatin1String NSAccessibilityURLAttribute{"AXURL"};
inline constexpr QLatin1String NSAccessibilityPositionAttribute{"AXPosition"};
inline constexpr QLatin1String NSAccessibilitySizeAttribute{"AXSize"};
inline constexpr QLatin1String NSAccessibilitySelectedAttribute{"AXSelected"};
inline constexpr QLatin1String NSAccessibilitySelectedRowsAttribute{"AXSelectedRows"};
inline constexpr QLatin1String NSAccessibilitySelectedChildrenAttribute{"AXSelectedChildren"};
inline constexpr QLatin1String NSAccessibilityRowsAttribute{"AXRows"};
inline constexpr QLatin1String NSAccessibilityColumnsAttribute{"AXColumns"};
inline constexpr QLatin1String NSAccessibilityContentsAttribute{"AXContents"};
inline constexpr QLatin1String NSAccessibilityDisclosedByRowAttribute{"AXDisclosedByRow"};
inline constexpr QLatin1String NSAccessibilityMenuBarAttribute{"AXMenuBar"};
inline constexpr QLatin1String NSAccessibilityModalAttribute{"AXModal"};
inline constexpr QLatin1String NSAccessibilityEnabledAttribute{"AXEnabled"};
inline constexpr QLatin1String NSAccessibilityFocusedAttribute{"AXFocused"};
inline constexpr QLatin1String NSAccessibilityMainAttribute{"AXMain"};
inline constexpr QLatin1String NSAccessibilityMinimizedAttribute{"AXMinimized"};
inline constexpr QLatin1String NSAccessibilityFrontmostAttribute{"AXFrontmost"};
inline constexpr QLatin1String NSAccessibilityTabsAttribute{"AXTabs"};
inline constexpr QLatin1String NSAccessibilityVisibleChildrenAttribute{"AXVisibleChildren"};

inline constexpr QLatin1String NSAccessibilityApplicationRole{"AXApplication"};
inline constexpr QLatin1String NSAccessibilitySystemWideRole{"AXSystemWide"};
inline constexpr QLatin1String NSAccessibilityWindowRole{"AXWindow"};
inline constexpr QLatin1String NSAccessibilitySheetRole{"AXSheet"};
inline constexpr QLatin1String NSAccessibilityDrawerRole{"AXDrawer"};
inline constexpr QLatin1String NSAccessibilityScrollAreaRole{"AXScrollArea"};
inline constexpr QLatin1String NSAccessibilityGroupRole{"AXGroup"};
inline constexpr QLatin1String NSAccessibilityStaticTextRole{"AXStaticText"};
inline constexpr QLatin1String NSAccessibilityTextFieldRole{"AXTextField"};
inline constexpr QLatin1String NSAccessibilityTextAreaRole{"AXTextArea"};
inline constexpr QLatin1String NSAccessibilityButtonRole{"AXButton"};
inline constexpr QLatin1String NSAccessibilityCheckBoxRole{"AXCheckBox"};
inline constexpr QLatin1String NSAccessibilityRadioButtonRole{"AXRadioButton"};
inline constexpr QLatin1String NSAccessibilitySplitGroupRole{"AXSplitGroup"};
inline constexpr QLatin1String NSAccessibilitySplitterRole{"AXSplitter"};
inline constexpr QLatin1String NSAccessibilityToolbarRole{"AXToolbar"};
inline constexpr QLatin1String NSAccessibilityTableRole{"AXTable"};
inline constexpr QLatin1String NSAccessibilityOutlineRole{"AXOutline"};
inline constexpr QLatin1String NSAccessibilityRowRole{"AXRow"};
inline constexpr QLatin1String NSAccessibilityColumnRole{"AXColumn"};
inline constexpr QLatin1String NSAccessibilityCellRole{"AXCell"};
inline constexpr QLatin1String NSAccessibilityListRole{"AXList"};
inline constexpr QLatin1String NSAccessibilityLinkRole{"AXLink"};
inline constexpr QLatin1String NSAccessibilityImageRole{"AXImage"};
inline constexpr QLatin1String NSAccessibilityMenuBarRole{"AXMenuBar"};
inline constexpr QLatin1String NSAccessibilityMenuBarItemRole{"AXMenuBarItem"};
inline constexpr QLatin1String NSAccessibilityMenuRole{"AXMenu"};
inline constexpr QLatin1String NSAccessibilityMenuItemRole{"AXMenuItem"};
inline constexpr QLatin1String NSAccessibilityTabGroupRole{"AXTabGroup"};
inline constexpr QLatin1String NSAccessibilityUnknownRole{"AXUnknown"};

inline constexpr QLatin1String NSAccessibilityStandardWindowSubrole{"AXStandardWindow"};
inline constexpr QLatin1String NSAccessibilityDialogSubrole{"AXDialog"};
inline constexpr QLatin1String NSAccessibilityFloatingWindowSubrole{"AXFloatingWindow"};
inline constexpr QLatin1String NSAccessibilityTextAttachmentSubrole{"AXTextAttachment"};

inline constexpr QLatin1String NSAccessibilityPressAction{"AXPress"};
inline constexpr QLatin1String NSAccessibilityRaiseAction{"AXRaise"};
inline constexpr QLatin1String NSAccessibilityShowMenuAction{"AXShowMenu"};
inline constexpr QLatin1String NSAccessibilityCancelAction{"AXCancel"};
inline constexpr QLatin1String NSAccessibilityConfirmAction{"AXConfirm"};
inline constexpr QLatin1String NSAccessibilityPickAction{"AXPick"};
inline constexpr QLatin1String NSAccessibilityIncrementAction{"AXIncrement"};
inline constexpr QLatin1String NSAccessibilityDecrementAction{"AXDecrement"};
