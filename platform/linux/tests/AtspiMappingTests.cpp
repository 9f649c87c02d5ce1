// The fixed translations between AT-SPI and the Accessibility interface, and
// the accessibility source where no bus can be reached.
#include "linux/AtspiMapping.h"
#include "linux/AtspiSource.h"

#include <QSet>

#include <gtest/gtest.h>

#include <optional>

using namespace atspi;

namespace {

QHash<QString, QString> attributes(std::initializer_list<std::pair<QString, QString>> pairs)
{
    QHash<QString, QString> map;
    for (const auto& [k, v] : pairs) map.insert(k, v);
    return map;
}

}  // namespace

TEST(AtspiRoles, TheTableHasEveryProtocolRoleOnceInOrder)
{
    const QList<RoleInfo>& table = allRoles();
    ASSERT_EQ(table.size(), qsizetype(rolePushButtonMenu) + 1);
    QSet<QString> names;
    for (qsizetype i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].role, std::uint32_t(i)) << "row " << i;
        EXPECT_FALSE(QString(table[i].axRole).isEmpty()) << "row " << i;
        EXPECT_FALSE(names.contains(QString(table[i].name))) << QString(table[i].name).toStdString();
        names.insert(QString(table[i].name));
    }
    // Values beyond the table read as unknown.
    EXPECT_EQ(QString(roleInfo(100000).axRole), QString(NSAccessibilityUnknownRole));
}

TEST(AtspiRoles, MapToTheRolesTheExtractorsTest)
{
    struct Case {
        std::uint32_t role;
        std::uint64_t states;
        QHash<QString, QString> attributes;
        QString axRole;
        QString axSubrole;
    };
    const std::uint64_t multiLine = std::uint64_t(1) << stateMultiLine;
    const QList<Case> cases = {
        {roleFrame, 0, {}, "AXWindow", "AXStandardWindow"},
        {roleWindow, 0, {}, "AXWindow", "AXStandardWindow"},
        {roleDialog, 0, {}, "AXWindow", "AXDialog"},
        {roleApplication, 0, {}, "AXApplication", ""},
        {roleDocumentWeb, 0, {}, "AXWebArea", ""},
        {rolePushButton, 0, {}, "AXButton", ""},
        {roleToggleButton, 0, {}, "AXCheckBox", "AXToggle"},
        {roleEntry, 0, {}, "AXTextField", ""},
        {roleText, 0, {}, "AXTextField", ""},
        {roleText, multiLine, {}, "AXTextArea", ""},
        {rolePasswordText, 0, {}, "AXTextField", "AXSecureTextField"},
        {roleLabel, 0, {}, "AXStaticText", ""},
        {roleStatic, 0, {}, "AXStaticText", ""},
        {roleLink, 0, {}, "AXLink", ""},
        {roleList, 0, {}, "AXList", ""},
        {roleListBox, 0, {}, "AXList", ""},
        {roleTable, 0, {}, "AXTable", ""},
        {roleTree, 0, {}, "AXOutline", ""},
        {roleTreeTable, 0, {}, "AXOutline", ""},
        {roleTableRow, 0, {}, "AXRow", ""},
        {roleTableCell, 0, {}, "AXCell", ""},
        {roleMenuItem, 0, {}, "AXMenuItem", ""},
        {roleCheckMenuItem, 0, {}, "AXMenuItem", ""},
        {roleMenuBar, 0, {}, "AXMenuBar", ""},
        {roleScrollPane, 0, {}, "AXScrollArea", ""},
        {roleSplitPane, 0, {}, "AXSplitGroup", ""},
        {roleToolBar, 0, {}, "AXToolbar", ""},
        {roleHeading, 0, {}, "AXHeading", ""},
        {roleComboBox, 0, {}, "AXPopUpButton", ""},
        {rolePageTabList, 0, {}, "AXTabGroup", ""},
        {roleImage, 0, {}, "AXImage", ""},
        {rolePanel, 0, {}, "AXGroup", ""},
        {roleSection, 0, {}, "AXGroup", ""},
        {roleTimer, 0, {}, "AXGroup", "AXApplicationTimer"},
        // Web content says more in its ARIA roles.
        {roleLandmark, 0, attributes({{"xml-roles", "banner"}}), "AXGroup", "AXLandmarkBanner"},
        {roleHeader, 0, attributes({{"xml-roles", "banner"}}), "AXGroup", "AXLandmarkBanner"},
        {roleLandmark, 0, attributes({{"xml-roles", "navigation"}}), "AXGroup", "AXLandmarkNavigation"},
        {roleScrollPane, 0, attributes({{"xml-roles", "tabpanel"}}), "AXGroup", "AXTabPanel"},
        {roleSection, 0, attributes({{"xml-roles", "presentation main"}}), "AXGroup", "AXLandmarkMain"},
        // ARIA roles do not change roles they do not concern.
        {rolePushButton, 0, attributes({{"xml-roles", "banner"}}), "AXButton", ""},
        {roleUnknown, 0, {}, "AXUnknown", ""},
    };
    for (const Case& c : cases) {
        const AXRoles roles = axRoles(c.role, c.states, c.attributes);
        EXPECT_EQ(roles.role, c.axRole) << QString(roleInfo(c.role).name).toStdString();
        EXPECT_EQ(roles.subrole, c.axSubrole) << QString(roleInfo(c.role).name).toStdString();
    }
}

TEST(AtspiRoles, KindsThatDecideOtherAnswers)
{
    for (std::uint32_t role : {roleFrame, roleWindow, roleDialog, roleAlert, roleFileChooser}) {
        EXPECT_TRUE(isWindowRole(role)) << role;
    }
    for (std::uint32_t role : {rolePanel, rolePushButton, roleApplication}) EXPECT_FALSE(isWindowRole(role)) << role;
    // A top-level container is a window; a top-level menu or tool tip is not.
    EXPECT_TRUE(isTopLevelWindowRole(roleFiller));
    EXPECT_TRUE(isTopLevelWindowRole(roleFrame));
    EXPECT_FALSE(isTopLevelWindowRole(rolePopupMenu));
    EXPECT_FALSE(isTopLevelWindowRole(roleToolTip));
    EXPECT_TRUE(isStaticTextRole(roleLabel));
    EXPECT_FALSE(isStaticTextRole(roleEntry));
    EXPECT_TRUE(isCheckableRole(roleCheckBox));
    EXPECT_FALSE(isCheckableRole(rolePushButton));
    EXPECT_TRUE(roleNeedsStates(roleText));
    EXPECT_FALSE(roleNeedsStates(rolePushButton));
    EXPECT_TRUE(roleNeedsAttributes(roleLandmark));
    EXPECT_FALSE(roleNeedsAttributes(rolePushButton));
}

TEST(AtspiInterfaces, TheFollowedInterfacesAreBitsOfASet)
{
    const std::uint32_t bits = interfaceBits({"org.a11y.atspi.Accessible", "org.a11y.atspi.Text",
                                              "org.a11y.atspi.Collection", "org.a11y.atspi.EditableText"});
    EXPECT_TRUE(bits & interfaceBit(accessibleInterface));
    EXPECT_TRUE(bits & interfaceBit(textInterface));
    EXPECT_TRUE(bits & interfaceBit(editableTextInterface));
    EXPECT_FALSE(bits & interfaceBit(valueInterface));
    EXPECT_FALSE(bits & interfaceBit(documentInterface));
    EXPECT_EQ(interfaceBit(QLatin1String("org.a11y.atspi.Collection")), 0U);
    // Every followed interface has a bit of its own.
    QSet<std::uint32_t> seen;
    for (QLatin1String i :
         {accessibleInterface, componentInterface, textInterface, editableTextInterface, valueInterface,
          actionInterface, documentInterface, hyperlinkInterface, selectionInterface}) {
        EXPECT_NE(interfaceBit(i), 0U);
        EXPECT_FALSE(seen.contains(interfaceBit(i)));
        seen.insert(interfaceBit(i));
    }
}

TEST(AtspiActions, ProtocolNamesBecomeAccessibilityActions)
{
    EXPECT_EQ(axActionForAtspiAction("click"), "AXPress");
    EXPECT_EQ(axActionForAtspiAction("Press"), "AXPress");
    EXPECT_EQ(axActionForAtspiAction("ShowMenu"), "AXShowMenu");
    EXPECT_EQ(axActionForAtspiAction("Increase"), "AXIncrement");
    EXPECT_EQ(axActionForAtspiAction("decrease"), "AXDecrement");
    EXPECT_EQ(axActionForAtspiAction("SetFocus"), "");
    // The first of several that mean the same keeps the mapped name; the
    // others keep their own, so that every action can still be named.
    EXPECT_EQ(axActionNames({"click", "SetFocus", "press"}), (QStringList{"AXPress", "SetFocus", "press"}));
}

TEST(AtspiAttributes, ObjectAndDocumentAttributes)
{
    const auto web = attributes({{"id", "app-container"}, {"class", "main  wide"}, {"tag", "div"}});
    EXPECT_EQ(domAttribute("AXDOMIdentifier", web), AXValue::fromString("app-container"));
    EXPECT_EQ(domAttribute("AXDOMClassList", web), AXValue::fromStrings({"main", "wide"}));
    EXPECT_FALSE(domAttribute("AXDOMIdentifier", attributes({{"id", ""}})).has_value());
    EXPECT_FALSE(domAttribute("AXDOMClassList", {}).has_value());

    EXPECT_EQ(documentAddress(attributes({{"DocURL", "https://a.example/"}, {"URI", "file:///b"}})),
              std::optional<QString>("https://a.example/"));
    EXPECT_EQ(documentAddress(attributes({{"DocURL", ""}, {"URI", "file:///b"}})), std::optional<QString>("file:///b"));
    EXPECT_FALSE(documentAddress(attributes({{"MimeType", "text/html"}})).has_value());

    EXPECT_TRUE(addressValue("https://a.example/page").isUrl());
    EXPECT_TRUE(addressValue("not an address").isString());

    EXPECT_TRUE(isAttributeWithoutAtspiForm("AXEnhancedUserInterface"));
    EXPECT_TRUE(isAttributeWithoutAtspiForm("AXManualAccessibility"));
    EXPECT_FALSE(isAttributeWithoutAtspiForm("AXValue"));
}

TEST(AtspiErrors, DBusErrorsAndTimeOuts)
{
    const QList<std::pair<QString, AXError>> cases = {
        {"org.freedesktop.DBus.Error.NoReply", AXError::cannotComplete},
        {"org.freedesktop.DBus.Error.Timeout", AXError::cannotComplete},
        {"org.freedesktop.DBus.Error.ServiceUnknown", AXError::invalidUIElement},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", AXError::invalidUIElement},
        {"org.freedesktop.DBus.Error.UnknownObject", AXError::invalidUIElement},
        {"org.freedesktop.DBus.Error.UnknownMethod", AXError::attributeUnsupported},
        {"org.freedesktop.DBus.Error.UnknownInterface", AXError::attributeUnsupported},
        {"org.freedesktop.DBus.Error.UnknownProperty", AXError::attributeUnsupported},
        {"org.freedesktop.DBus.Error.AccessDenied", AXError::failure},
        {"", AXError::failure},
    };
    for (const auto& [name, error] : cases) EXPECT_EQ(errorForDBusError(name), error) << name.toStdString();

    EXPECT_EQ(callTimeoutMilliseconds(6), 6000);
    EXPECT_EQ(callTimeoutMilliseconds(0.25), 250);
    EXPECT_EQ(callTimeoutMilliseconds(0.0001), 1);
    EXPECT_EQ(callTimeoutMilliseconds(0), 1);
    EXPECT_EQ(callTimeoutMilliseconds(1e12), 86400000);
}

TEST(AtspiSource, WithoutABusNothingAnswersAndNothingBlocks)
{
    // No session bus and no accessibility bus address in this process.
    const QByteArray session = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray a11y = qgetenv("AT_SPI_BUS_ADDRESS");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("AT_SPI_BUS_ADDRESS");
    {
        AtspiSource source(7);
        EXPECT_FALSE(source.available());
        EXPECT_FALSE(source.isProcessTrusted(true));
        EXPECT_TRUE(source.applicationElement(::getpid()).isNull());
        const AXUIElement systemWide = source.systemWideElement();
        EXPECT_EQ(systemWide.providerId(), 7U);
        AXValue value;
        EXPECT_EQ(source.copyAttributeValue(systemWide, "AXFocusedUIElement", &value), AXError::cannotComplete);
        EXPECT_EQ(source.copyAttributeValue(AXUIElement(), "AXRole", &value), AXError::illegalArgument);
        EXPECT_EQ(source.setMessagingTimeout(systemWide, 1), AXError::success);
        EXPECT_EQ(source.setMessagingTimeout(systemWide, -1), AXError::illegalArgument);
        // Another provider's element is none of ours.
        pid_t pid = 0;
        EXPECT_EQ(source.pidOfElement(AXUIElement(8, 42, 5), &pid), AXError::invalidUIElement);
        EXPECT_EQ(source.roundTripCount(), 0U);
    }
    if (!session.isNull()) qputenv("DBUS_SESSION_BUS_ADDRESS", session);
    if (!a11y.isNull()) qputenv("AT_SPI_BUS_ADDRESS", a11y);
}
