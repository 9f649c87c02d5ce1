#include "linux/AtspiMapping.h"

#include <QUrl>

#include <algorithm>
#include <iterator>
#include <cmath>

namespace atspi {

namespace {

// Accessibility names the interface header lacks.
constexpr QLatin1String webAreaRole{"AXWebArea"};
constexpr QLatin1String headingRole{"AXHeading"};
constexpr QLatin1String popUpButtonRole{"AXPopUpButton"};
constexpr QLatin1String scrollBarRole{"AXScrollBar"};
constexpr QLatin1String sliderRole{"AXSlider"};
constexpr QLatin1String progressRole{"AXProgressIndicator"};
constexpr QLatin1String levelRole{"AXLevelIndicator"};
constexpr QLatin1String incrementorRole{"AXIncrementor"};
constexpr QLatin1String comboBoxRole{"AXComboBox"};
constexpr QLatin1String none{""};

#define ROW(value, name, role, subrole)           \
    RoleInfo                                      \
    {                                             \
        value, QLatin1String(name), role, subrole \
    }

const QList<RoleInfo> table = {
    ROW(roleInvalid, "invalid", NSAccessibilityUnknownRole, none),
    ROW(roleAcceleratorLabel, "accelerator label", NSAccessibilityStaticTextRole, none),
    ROW(roleAlert, "alert", NSAccessibilityWindowRole, NSAccessibilityDialogSubrole),
    ROW(roleAnimation, "animation", NSAccessibilityImageRole, none),
    ROW(roleArrow, "arrow", NSAccessibilityImageRole, none),
    ROW(roleCalendar, "calendar", NSAccessibilityGroupRole, none),
    ROW(roleCanvas, "canvas", NSAccessibilityGroupRole, none),
    ROW(roleCheckBox, "check box", NSAccessibilityCheckBoxRole, none),
    ROW(roleCheckMenuItem, "check menu item", NSAccessibilityMenuItemRole, none),
    ROW(roleColorChooser, "color chooser", NSAccessibilityWindowRole, NSAccessibilityDialogSubrole),
    ROW(roleColumnHeader, "column header", NSAccessibilityCellRole, none),
    ROW(roleComboBox, "combo box", popUpButtonRole, none),
    ROW(roleDateEditor, "date editor", NSAccessibilityGroupRole, none),
    ROW(roleDesktopIcon, "desktop icon", NSAccessibilityImageRole, none),
    ROW(roleDesktopFrame, "desktop frame", NSAccessibilityGroupRole, none),
    ROW(roleDial, "dial", sliderRole, none),
    ROW(roleDialog, "dialog", NSAccessibilityWindowRole, NSAccessibilityDialogSubrole),
    ROW(roleDirectoryPane, "directory pane", NSAccessibilityGroupRole, none),
    ROW(roleDrawingArea, "drawing area", NSAccessibilityGroupRole, none),
    ROW(roleFileChooser, "file chooser", NSAccessibilityWindowRole, NSAccessibilityDialogSubrole),
    ROW(roleFiller, "filler", NSAccessibilityGroupRole, none),
    ROW(roleFocusTraversable, "focus traversable", NSAccessibilityGroupRole, none),
    ROW(roleFontChooser, "font chooser", NSAccessibilityWindowRole, NSAccessibilityDialogSubrole),
    ROW(roleFrame, "frame", NSAccessibilityWindowRole, NSAccessibilityStandardWindowSubrole),
    ROW(roleGlassPane, "glass pane", NSAccessibilityGroupRole, none),
    ROW(roleHtmlContainer, "html container", NSAccessibilityGroupRole, none),
    ROW(roleIcon, "icon", NSAccessibilityImageRole, none),
    ROW(roleImage, "image", NSAccessibilityImageRole, none),
    ROW(roleInternalFrame, "internal frame", NSAccessibilityGroupRole, none),
    ROW(roleLabel, "label", NSAccessibilityStaticTextRole, none),
    ROW(roleLayeredPane, "layered pane", NSAccessibilityGroupRole, none),
    ROW(roleList, "list", NSAccessibilityListRole, none),
    ROW(roleListItem, "list item", NSAccessibilityStaticTextRole, none),
    ROW(roleMenu, "menu", NSAccessibilityMenuRole, none),
    ROW(roleMenuBar, "menu bar", NSAccessibilityMenuBarRole, none),
    ROW(roleMenuItem, "menu item", NSAccessibilityMenuItemRole, none),
    ROW(roleOptionPane, "option pane", NSAccessibilityGroupRole, none),
    ROW(rolePageTab, "page tab", NSAccessibilityRadioButtonRole, QLatin1String("AXTabButton")),
    ROW(rolePageTabList, "page tab list", NSAccessibilityTabGroupRole, none),
    ROW(rolePanel, "panel", NSAccessibilityGroupRole, none),
    ROW(rolePasswordText, "password text", NSAccessibilityTextFieldRole, QLatin1String("AXSecureTextField")),
    ROW(rolePopupMenu, "popup menu", NSAccessibilityMenuRole, none),
    ROW(roleProgressBar, "progress bar", progressRole, none),
    ROW(rolePushButton, "push button", NSAccessibilityButtonRole, none),
    ROW(roleRadioButton, "radio button", NSAccessibilityRadioButtonRole, none),
    ROW(roleRadioMenuItem, "radio menu item", NSAccessibilityMenuItemRole, none),
    ROW(roleRootPane, "root pane", NSAccessibilityGroupRole, none),
    ROW(roleRowHeader, "row header", NSAccessibilityCellRole, none),
    ROW(roleScrollBar, "scroll bar", scrollBarRole, none),
    ROW(roleScrollPane, "scroll pane", NSAccessibilityScrollAreaRole, none),
    ROW(roleSeparator, "separator", NSAccessibilitySplitterRole, none),
    ROW(roleSlider, "slider", sliderRole, none),
    ROW(roleSpinButton, "spin button", incrementorRole, none),
    ROW(roleSplitPane, "split pane", NSAccessibilitySplitGroupRole, none),
    ROW(roleStatusBar, "status bar", NSAccessibilityGroupRole, none),
    ROW(roleTable, "table", NSAccessibilityTableRole, none),
    ROW(roleTableCell, "table cell", NSAccessibilityCellRole, none),
    ROW(roleTableColumnHeader, "table column header", NSAccessibilityCellRole, none),
    ROW(roleTableRowHeader, "table row header", NSAccessibilityCellRole, none),
    ROW(roleTearoffMenuItem, "tearoff menu item", NSAccessibilityMenuItemRole, none),
    ROW(roleTerminal, "terminal", NSAccessibilityTextAreaRole, none),
    ROW(roleText, "text", NSAccessibilityTextFieldRole, none),
    ROW(roleToggleButton, "toggle button", NSAccessibilityCheckBoxRole, QLatin1String("AXToggle")),
    ROW(roleToolBar, "tool bar", NSAccessibilityToolbarRole, none),
    ROW(roleToolTip, "tool tip", NSAccessibilityGroupRole, none),
    ROW(roleTree, "tree", NSAccessibilityOutlineRole, none),
    ROW(roleTreeTable, "tree table", NSAccessibilityOutlineRole, none),
    ROW(roleUnknown, "unknown", NSAccessibilityUnknownRole, none),
    ROW(roleViewport, "viewport", NSAccessibilityGroupRole, none),
    ROW(roleWindow, "window", NSAccessibilityWindowRole, NSAccessibilityStandardWindowSubrole),
    ROW(roleExtended, "extended", NSAccessibilityUnknownRole, none),
    ROW(roleHeader, "header", NSAccessibilityGroupRole, none),
    ROW(roleFooter, "footer", NSAccessibilityGroupRole, none),
    ROW(roleParagraph, "paragraph", NSAccessibilityGroupRole, none),
    ROW(roleRuler, "ruler", NSAccessibilityGroupRole, none),
    ROW(roleApplication, "application", NSAccessibilityApplicationRole, none),
    ROW(roleAutocomplete, "autocomplete", comboBoxRole, none),
    ROW(roleEditbar, "edit bar", NSAccessibilityTextFieldRole, none),
    ROW(roleEmbedded, "embedded", NSAccessibilityGroupRole, none),
    ROW(roleEntry, "entry", NSAccessibilityTextFieldRole, none),
    ROW(roleChart, "chart", NSAccessibilityGroupRole, none),
    ROW(roleCaption, "caption", NSAccessibilityStaticTextRole, none),
    ROW(roleDocumentFrame, "document frame", NSAccessibilityGroupRole, none),
    ROW(roleHeading, "heading", headingRole, none),
    ROW(rolePage, "page", NSAccessibilityGroupRole, none),
    ROW(roleSection, "section", NSAccessibilityGroupRole, none),
    ROW(roleRedundantObject, "redundant object", NSAccessibilityGroupRole, none),
    ROW(roleForm, "form", NSAccessibilityGroupRole, none),
    ROW(roleLink, "link", NSAccessibilityLinkRole, none),
    ROW(roleInputMethodWindow, "input method window", NSAccessibilityWindowRole, NSAccessibilityFloatingWindowSubrole),
    ROW(roleTableRow, "table row", NSAccessibilityRowRole, none),
    ROW(roleTreeItem, "tree item", NSAccessibilityRowRole, QLatin1String("AXOutlineRow")),
    ROW(roleDocumentSpreadsheet, "document spreadsheet", NSAccessibilityGroupRole, none),
    ROW(roleDocumentPresentation, "document presentation", NSAccessibilityGroupRole, none),
    ROW(roleDocumentText, "document text", NSAccessibilityTextAreaRole, none),
    ROW(roleDocumentWeb, "document web", webAreaRole, none),
    ROW(roleDocumentEmail, "document email", NSAccessibilityGroupRole, none),
    ROW(roleComment, "comment", NSAccessibilityGroupRole, none),
    ROW(roleListBox, "list box", NSAccessibilityListRole, none),
    ROW(roleGrouping, "grouping", NSAccessibilityGroupRole, none),
    ROW(roleImageMap, "image map", NSAccessibilityImageRole, none),
    ROW(roleNotification, "notification", NSAccessibilityGroupRole, none),
    ROW(roleInfoBar, "info bar", NSAccessibilityGroupRole, none),
    ROW(roleLevelBar, "level bar", levelRole, none),
    ROW(roleTitleBar, "title bar", NSAccessibilityGroupRole, none),
    ROW(roleBlockQuote, "block quote", NSAccessibilityGroupRole, none),
    ROW(roleAudio, "audio", NSAccessibilityGroupRole, none),
    ROW(roleVideo, "video", NSAccessibilityGroupRole, none),
    ROW(roleDefinition, "definition", NSAccessibilityGroupRole, none),
    ROW(roleArticle, "article", NSAccessibilityGroupRole, none),
    ROW(roleLandmark, "landmark", NSAccessibilityGroupRole, none),
    ROW(roleLog, "log", NSAccessibilityGroupRole, none),
    ROW(roleMarquee, "marquee", NSAccessibilityGroupRole, none),
    ROW(roleMath, "math", NSAccessibilityGroupRole, none),
    ROW(roleRating, "rating", NSAccessibilityGroupRole, none),
    ROW(roleTimer, "timer", NSAccessibilityGroupRole, QLatin1String("AXApplicationTimer")),
    ROW(roleStatic, "static", NSAccessibilityStaticTextRole, none),
    ROW(roleMathFraction, "math fraction", NSAccessibilityGroupRole, none),
    ROW(roleMathRoot, "math root", NSAccessibilityGroupRole, none),
    ROW(roleSubscript, "subscript", NSAccessibilityGroupRole, none),
    ROW(roleSuperscript, "superscript", NSAccessibilityGroupRole, none),
    ROW(roleDescriptionList, "description list", NSAccessibilityListRole, none),
    ROW(roleDescriptionTerm, "description term", NSAccessibilityGroupRole, none),
    ROW(roleDescriptionValue, "description value", NSAccessibilityGroupRole, none),
    ROW(roleFootnote, "footnote", NSAccessibilityGroupRole, none),
    ROW(roleContentDeletion, "content deletion", NSAccessibilityGroupRole, none),
    ROW(roleContentInsertion, "content insertion", NSAccessibilityGroupRole, none),
    ROW(roleMark, "mark", NSAccessibilityGroupRole, none),
    ROW(roleSuggestion, "suggestion", NSAccessibilityGroupRole, none),
    ROW(rolePushButtonMenu, "push button menu", NSAccessibilityButtonRole, none),
};

#undef ROW

// ARIA landmark roles ("xml-roles") and their subroles.
const QHash<QString, QString>& landmarkSubroles()
{
    static const QHash<QString, QString> map = {
        {QStringLiteral("banner"), QStringLiteral("AXLandmarkBanner")},
        {QStringLiteral("complementary"), QStringLiteral("AXLandmarkComplementary")},
        {QStringLiteral("contentinfo"), QStringLiteral("AXLandmarkContentInfo")},
        {QStringLiteral("form"), QStringLiteral("AXLandmarkForm")},
        {QStringLiteral("main"), QStringLiteral("AXLandmarkMain")},
        {QStringLiteral("navigation"), QStringLiteral("AXLandmarkNavigation")},
        {QStringLiteral("region"), QStringLiteral("AXLandmarkRegion")},
        {QStringLiteral("search"), QStringLiteral("AXLandmarkSearch")},
    };
    return map;
}

}  // namespace

const QList<RoleInfo>& allRoles()
{
    return table;
}

namespace {
const QLatin1String followedInterfaces[] = {
    accessibleInterface, componentInterface, textInterface,      editableTextInterface, valueInterface,
    actionInterface,     documentInterface,  hyperlinkInterface, selectionInterface,
};
}  // namespace

std::uint32_t interfaceBit(QLatin1String interface)
{
    for (std::size_t i = 0; i < std::size(followedInterfaces); ++i) {
        if (followedInterfaces[i] == interface) return std::uint32_t(1) << i;
    }
    return 0;
}

std::uint32_t interfaceBits(const QStringList& interfaces)
{
    std::uint32_t bits = 0;
    for (const QString& interface : interfaces) {
        for (std::size_t i = 0; i < std::size(followedInterfaces); ++i) {
            if (interface == followedInterfaces[i]) bits |= std::uint32_t(1) << i;
        }
    }
    return bits;
}

RoleInfo roleInfo(std::uint32_t role)
{
    // The table is in role order without gaps.
    if (role < std::uint32_t(table.size()) && table[qsizetype(role)].role == role) return table[qsizetype(role)];
    return table[qsizetype(roleUnknown)];
}

bool roleNeedsStates(std::uint32_t role)
{
    return role == roleText;
}

bool roleNeedsAttributes(std::uint32_t role)
{
    switch (role) {
        case roleLandmark:
        case roleHeader:
        case roleFooter:
        case roleSection:
        case roleForm:
        case rolePanel:
        case roleScrollPane:
        case roleGrouping:
            return true;
        default:
            return false;
    }
}

AXRoles axRoles(std::uint32_t role, std::uint64_t states, const QHash<QString, QString>& attributes)
{
    const RoleInfo info = roleInfo(role);
    AXRoles result{QString(info.axRole), QString(info.axSubrole)};
    if (role == roleText && hasState(states, stateMultiLine)) result.role = QString(NSAccessibilityTextAreaRole);
    if (roleNeedsAttributes(role)) {
        // "xml-roles" may list several roles; the first known one decides.
        const QStringList xmlRoles =
            attributes.value(QStringLiteral("xml-roles")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& xmlRole : xmlRoles) {
            if (const auto it = landmarkSubroles().constFind(xmlRole); it != landmarkSubroles().cend()) {
                result = {QString(NSAccessibilityGroupRole), *it};
                break;
            }
            if (xmlRole == QLatin1String("tabpanel")) {
                result = {QString(NSAccessibilityGroupRole), QStringLiteral("AXTabPanel")};
                break;
            }
        }
    }
    return result;
}

bool isWindowRole(std::uint32_t role)
{
    return roleInfo(role).axRole == NSAccessibilityWindowRole;
}

bool isTopLevelWindowRole(std::uint32_t role)
{
    switch (role) {
        case roleMenu:
        case rolePopupMenu:
        case roleToolTip:
        case roleMenuItem:
        case roleCheckMenuItem:
        case roleRadioMenuItem:
        case roleTearoffMenuItem:
            return false;
        default:
            return true;
    }
}

bool isStaticTextRole(std::uint32_t role)
{
    return roleInfo(role).axRole == NSAccessibilityStaticTextRole;
}

bool isCheckableRole(std::uint32_t role)
{
    return role == roleCheckBox || role == roleRadioButton || role == roleToggleButton;
}

QString axActionForAtspiAction(const QString& name)
{
    static const QHash<QString, QString> map = {
        {QStringLiteral("press"), QString(NSAccessibilityPressAction)},
        {QStringLiteral("click"), QString(NSAccessibilityPressAction)},
        {QStringLiteral("activate"), QString(NSAccessibilityPressAction)},
        {QStringLiteral("jump"), QString(NSAccessibilityPressAction)},
        {QStringLiteral("toggle"), QString(NSAccessibilityPressAction)},
        {QStringLiteral("showmenu"), QString(NSAccessibilityShowMenuAction)},
        {QStringLiteral("show menu"), QString(NSAccessibilityShowMenuAction)},
        {QStringLiteral("increase"), QString(NSAccessibilityIncrementAction)},
        {QStringLiteral("increment"), QString(NSAccessibilityIncrementAction)},
        {QStringLiteral("decrease"), QString(NSAccessibilityDecrementAction)},
        {QStringLiteral("decrement"), QString(NSAccessibilityDecrementAction)},
        {QStringLiteral("cancel"), QString(NSAccessibilityCancelAction)},
        {QStringLiteral("confirm"), QString(NSAccessibilityConfirmAction)},
    };
    return map.value(name.trimmed().toLower());
}

QStringList axActionNames(const QStringList& atspiNames)
{
    QStringList result;
    for (const QString& name : atspiNames) {
        const QString mapped = axActionForAtspiAction(name);
        result.append(!mapped.isEmpty() && !result.contains(mapped) ? mapped : name);
    }
    return result;
}

std::optional<AXValue> domAttribute(const QString& axAttribute, const QHash<QString, QString>& attributes)
{
    if (axAttribute == QLatin1String("AXDOMIdentifier")) {
        const QString id = attributes.value(QStringLiteral("id"));
        if (id.isEmpty()) return std::nullopt;
        return AXValue::fromString(id);
    }
    if (axAttribute == QLatin1String("AXDOMClassList")) {
        const QStringList classes =
            attributes.value(QStringLiteral("class")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (classes.isEmpty()) return std::nullopt;
        return AXValue::fromStrings(classes);
    }
    return std::nullopt;
}

std::optional<QString> documentAddress(const QHash<QString, QString>& attributes)
{
    for (const QString& key : {QStringLiteral("DocURL"), QStringLiteral("URI")}) {
        const QString address = attributes.value(key);
        if (!address.isEmpty()) return address;
    }
    return std::nullopt;
}

AXValue addressValue(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) return AXValue::fromUrl(url);
    return AXValue::fromString(address);
}

AXError errorForDBusError(const QString& errorName)
{
    static const QHash<QString, AXError> map = {
        {QStringLiteral("org.freedesktop.DBus.Error.NoReply"), AXError::cannotComplete},
        {QStringLiteral("org.freedesktop.DBus.Error.Timeout"), AXError::cannotComplete},
        {QStringLiteral("org.freedesktop.DBus.Error.TimedOut"), AXError::cannotComplete},
        {QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), AXError::invalidUIElement},
        {QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"), AXError::invalidUIElement},
        {QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), AXError::invalidUIElement},
        {QStringLiteral("org.freedesktop.DBus.Error.Disconnected"), AXError::invalidUIElement},
        {QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), AXError::attributeUnsupported},
        {QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"), AXError::attributeUnsupported},
        {QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), AXError::attributeUnsupported},
        {QStringLiteral("org.freedesktop.DBus.Error.NotSupported"), AXError::attributeUnsupported},
    };
    return map.value(errorName, AXError::failure);
}

int callTimeoutMilliseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0) return 1;
    // D-Bus time-outs are ints of milliseconds; a day is more than any caller means.
    return int(std::clamp(std::ceil(seconds * 1000.0), 1.0, 86400000.0));
}

bool isAttributeWithoutAtspiForm(const QString& attribute)
{
    return attribute == QLatin1String("AXEnhancedUserInterface") || attribute == QLatin1String("AXManualAccessibility");
}

}  // namespace atspi
