#pragma once

// The fixed translations between AT-SPI and the Accessibility interface:
// roles, states, actions, object attributes and D-Bus errors. Pure tables and
// functions (no bus), so that they are tested on their own.

#include "accessibility/Accessibility.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace atspi {

// Well-known names, paths and interfaces.
inline constexpr QLatin1String registryBusName{"org.a11y.atspi.Registry"};
inline constexpr QLatin1String registryPath{"/org/a11y/atspi/registry"};
inline constexpr QLatin1String rootPath{"/org/a11y/atspi/accessible/root"};
inline constexpr QLatin1String nullPath{"/org/a11y/atspi/null"};
inline constexpr QLatin1String objectPathPrefix{"/org/a11y/atspi/accessible/"};
inline constexpr QLatin1String accessibleInterface{"org.a11y.atspi.Accessible"};
inline constexpr QLatin1String componentInterface{"org.a11y.atspi.Component"};
inline constexpr QLatin1String textInterface{"org.a11y.atspi.Text"};
inline constexpr QLatin1String editableTextInterface{"org.a11y.atspi.EditableText"};
inline constexpr QLatin1String valueInterface{"org.a11y.atspi.Value"};
inline constexpr QLatin1String actionInterface{"org.a11y.atspi.Action"};
inline constexpr QLatin1String documentInterface{"org.a11y.atspi.Document"};
inline constexpr QLatin1String hyperlinkInterface{"org.a11y.atspi.Hyperlink"};
inline constexpr QLatin1String selectionInterface{"org.a11y.atspi.Selection"};

// The interfaces an object has (GetInterfaces), as a set of bits.
std::uint32_t interfaceBit(QLatin1String interface);  // 0 for one not followed
std::uint32_t interfaceBits(const QStringList& interfaces);

// AT-SPI roles (the numeric values of the protocol).
enum Role : std::uint32_t {
    roleInvalid = 0,
    roleAcceleratorLabel = 1,
    roleAlert = 2,
    roleAnimation = 3,
    roleArrow = 4,
    roleCalendar = 5,
    roleCanvas = 6,
    roleCheckBox = 7,
    roleCheckMenuItem = 8,
    roleColorChooser = 9,
    roleColumnHeader = 10,
    roleComboBox = 11,
    roleDateEditor = 12,
    roleDesktopIcon = 13,
    roleDesktopFrame = 14,
    roleDial = 15,
    roleDialog = 16,
    roleDirectoryPane = 17,
    roleDrawingArea = 18,
    roleFileChooser = 19,
    roleFiller = 20,
    roleFocusTraversable = 21,
    roleFontChooser = 22,
    roleFrame = 23,
    roleGlassPane = 24,
    roleHtmlContainer = 25,
    roleIcon = 26,
    roleImage = 27,
    roleInternalFrame = 28,
    roleLabel = 29,
    roleLayeredPane = 30,
    roleList = 31,
    roleListItem = 32,
    roleMenu = 33,
    roleMenuBar = 34,
    roleMenuItem = 35,
    roleOptionPane = 36,
    rolePageTab = 37,
    rolePageTabList = 38,
    rolePanel = 39,
    rolePasswordText = 40,
    rolePopupMenu = 41,
    roleProgressBar = 42,
    rolePushButton = 43,
    roleRadioButton = 44,
    roleRadioMenuItem = 45,
    roleRootPane = 46,
    roleRowHeader = 47,
    roleScrollBar = 48,
    roleScrollPane = 49,
    roleSeparator = 50,
    roleSlider = 51,
    roleSpinButton = 52,
    roleSplitPane = 53,
    roleStatusBar = 54,
    roleTable = 55,
    roleTableCell = 56,
    roleTableColumnHeader = 57,
    roleTableRowHeader = 58,
    roleTearoffMenuItem = 59,
    roleTerminal = 60,
    roleText = 61,
    roleToggleButton = 62,
    roleToolBar = 63,
    roleToolTip = 64,
    roleTree = 65,
    roleTreeTable = 66,
    roleUnknown = 67,
    roleViewport = 68,
    roleWindow = 69,
    roleExtended = 70,
    roleHeader = 71,
    roleFooter = 72,
    roleParagraph = 73,
    roleRuler = 74,
    roleApplication = 75,
    roleAutocomplete = 76,
    roleEditbar = 77,
    roleEmbedded = 78,
    roleEntry = 79,
    roleChart = 80,
    roleCaption = 81,
    roleDocumentFrame = 82,
    roleHeading = 83,
    rolePage = 84,
    roleSection = 85,
    roleRedundantObject = 86,
    roleForm = 87,
    roleLink = 88,
    roleInputMethodWindow = 89,
    roleTableRow = 90,
    roleTreeItem = 91,
    roleDocumentSpreadsheet = 92,
    roleDocumentPresentation = 93,
    roleDocumentText = 94,
    roleDocumentWeb = 95,
    roleDocumentEmail = 96,
    roleComment = 97,
    roleListBox = 98,
    roleGrouping = 99,
    roleImageMap = 100,
    roleNotification = 101,
    roleInfoBar = 102,
    roleLevelBar = 103,
    roleTitleBar = 104,
    roleBlockQuote = 105,
    roleAudio = 106,
    roleVideo = 107,
    roleDefinition = 108,
    roleArticle = 109,
    roleLandmark = 110,
    roleLog = 111,
    roleMarquee = 112,
    roleMath = 113,
    roleRating = 114,
    roleTimer = 115,
    roleStatic = 116,
    roleMathFraction = 117,
    roleMathRoot = 118,
    roleSubscript = 119,
    roleSuperscript = 120,
    roleDescriptionList = 121,
    roleDescriptionTerm = 122,
    roleDescriptionValue = 123,
    roleFootnote = 124,
    roleContentDeletion = 125,
    roleContentInsertion = 126,
    roleMark = 127,
    roleSuggestion = 128,
    rolePushButtonMenu = 129,
};

// AT-SPI states (bit numbers in the 64-bit state set GetState answers).
enum StateBit : int {
    stateActive = 1,
    stateChecked = 4,
    stateDefunct = 6,
    stateEditable = 7,
    stateEnabled = 8,
    stateExpanded = 10,
    stateFocusable = 11,
    stateFocused = 12,
    stateIconified = 15,
    stateModal = 16,
    stateMultiLine = 17,
    statePressed = 20,
    stateSelectable = 22,
    stateSelected = 23,
    stateSensitive = 24,
    stateShowing = 25,
    stateSingleLine = 26,
    stateVisible = 30,
};

inline bool hasState(std::uint64_t states, StateBit state)
{
    return (states >> int(state)) & 1U;
}

// One row of the role table.
struct RoleInfo {
    std::uint32_t role = roleInvalid;
    QLatin1String name;       // the protocol's role name ("push button")
    QLatin1String axRole;     // the Accessibility role
    QLatin1String axSubrole;  // empty: none
};

// The whole table, in role order (every protocol role has a row).
const QList<RoleInfo>& allRoles();
// The row of a role; the "unknown" row for a value the table lacks.
RoleInfo roleInfo(std::uint32_t role);

// What an element's Accessibility role and subrole are, from its protocol
// role, its state set (multi-line text is a text area) and its object
// attributes (web content says more in "xml-roles": landmarks, tab panels).
struct AXRoles {
    QString role;
    QString subrole;  // empty: none
};
AXRoles axRoles(std::uint32_t role, std::uint64_t states, const QHash<QString, QString>& attributes);
// Whether the role's Accessibility form depends on the state set or on the
// object attributes (so that a reader knows what to fetch).
bool roleNeedsStates(std::uint32_t role);
bool roleNeedsAttributes(std::uint32_t role);
// Roles whose elements are windows (frames, dialogs, ...).
bool isWindowRole(std::uint32_t role);
// Whether a top-level object of this role is a window (everything but the
// transient kinds: menus, tool tips).
bool isTopLevelWindowRole(std::uint32_t role);
// Roles whose name is their text (labels): their value is the name when they
// have no text interface.
bool isStaticTextRole(std::uint32_t role);
// Roles whose value is their checked state (check boxes, radio and toggle
// buttons).
bool isCheckableRole(std::uint32_t role);

// The Accessibility action a protocol action name stands for ("click",
// "press", "Press" → AXPress, ...); empty when none.
QString axActionForAtspiAction(const QString& name);
// The Accessibility names of an element's actions, in the protocol's order:
// mapped names where there is one (the first of several that map to the
// same one), the protocol's own name otherwise.
QStringList axActionNames(const QStringList& atspiNames);

// The object attributes' Accessibility forms: "id" → AXDOMIdentifier,
// "class" → AXDOMClassList (an array of the class names).
std::optional<AXValue> domAttribute(const QString& axAttribute, const QHash<QString, QString>& attributes);
// The document address among document attributes ("DocURL", then "URI").
std::optional<QString> documentAddress(const QHash<QString, QString>& attributes);
// An address as an Accessibility URL value; a text that is not an absolute
// URL stays a string.
AXValue addressValue(const QString& address);

// The Accessibility error a D-Bus error name stands for: no reply (the
// messaging time-out) → cannotComplete; a peer or object that is gone →
// invalidUIElement; an interface, method or property the object lacks →
// attributeUnsupported; anything else → failure.
AXError errorForDBusError(const QString& errorName);

// The D-Bus time-out of a call, in milliseconds, for a messaging time-out in
// seconds (at least 1 ms; a huge value is bounded).
int callTimeoutMilliseconds(double seconds);

// The attributes written by nothing on this desktop: they have no protocol
// form (writes answer attributeUnsupported and change nothing).
bool isAttributeWithoutAtspiForm(const QString& attribute);

}  // namespace atspi
