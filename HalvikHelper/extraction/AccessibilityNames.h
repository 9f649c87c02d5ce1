#pragma once

#include <QLatin1String>
#include <QString>

// One of the platform's name constants as a QString made once, for reads on
// the sampling path (a QString made from the constant costs an allocation
// each time): nameText<NSAccessibilityRoleAttribute>().
template <const QLatin1String& Name>
const QString& nameText()
{
    static const QString text = Name;
    return text;
}

// Accessibility role, subrole and attribute names that the platform's own
// name constants (accessibility/Accessibility.h) lack. Constant texts; every
// accessor answers the same string for the life of the process.
struct AccessibilityNames {
    static QString headingRole() { return QStringLiteral("AXHeading"); }
    static QString webAreaRole() { return QStringLiteral("AXWebArea"); }
    static QString popUpButtonRole() { return QStringLiteral("AXPopUpButton"); }
    static QString bannerLandmarkSubrole() { return QStringLiteral("AXLandmarkBanner"); }
    static QString timerRole() { return QStringLiteral("AXApplicationTimer"); }
    static QString tabPanelRole() { return QStringLiteral("AXTabPanel"); }
    static QString childrenInNavigationOrderAttribute() { return QStringLiteral("AXChildrenInNavigationOrder"); }
    static QString fullScreenAttribute() { return QStringLiteral("AXFullScreen"); }
    static QString enhancedUserInterfaceAttribute() { return QStringLiteral("AXEnhancedUserInterface"); }
    static QString manualAccessibilityAttribute() { return QStringLiteral("AXManualAccessibility"); }
    static QString domIdentifierAttribute() { return QStringLiteral("AXDOMIdentifier"); }
    static QString domClassListAttribute() { return QStringLiteral("AXDOMClassList"); }
};
