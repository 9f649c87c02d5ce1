#pragma once

#include "accessibility/Accessibility.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

// Reads, writes and describes other applications' Accessibility elements.
// No call throws and none reports an error: a failed read gives nothing (an
// invalid AXValue, nullopt, or a zero value) and a failed write leaves the
// attribute as it was. Every call may block up to the messaging time-out.
class UIElementUtilities {
public:
    // The owning process; 0 when it cannot be read.
    static pid_t processIdentifierOfUIElement(const AXUIElement& element);

    static std::optional<QStringList> attributeNamesOfUIElement(const AXUIElement& element);
    static std::optional<QStringList> actionNamesOfUIElement(const AXUIElement& element);
    static std::optional<QString> descriptionOfAction(const QString& action, const AXUIElement& element);
    // The result code is ignored.
    static void performAction(const QString& action, const AXUIElement& element);

    // The attribute's value; an invalid value on any error.
    static AXValue valueOfAttribute(const QString& attribute, const AXUIElement& element);
    static std::optional<QString> stringValueOfAttribute(const QString& attribute, const AXUIElement& element);
    // A number value; a Boolean counts as the number 1 or 0, as the
    // platform's number objects do.
    static std::optional<double> numberValueOfAttribute(const QString& attribute, const AXUIElement& element);
    static bool canSetAttribute(const QString& attribute, const AXUIElement& element);

    // Writes `text`, typed after the attribute's current value: a point from
    // "x=%g y=%g", a size from "w=%g h=%g", a rectangle from
    // "x=%g y=%g w=%g h=%g", a range from "pos=%ld len=%ld", a string as it
    // is, a number (or Boolean) as the number of the text's leading
    // floating-point value. Nothing is written when `attribute` is empty, when
    // the current value cannot be read, or for any other kind of value.
    // Fields the text does not give are written as 0.
    static void setStringValue(const QString& text, const QString& attribute, const AXUIElement& element);
    // Writes `value` as it is; the result code is ignored.
    static void setNumberValue(const AXValue& value, const QString& attribute, const AXUIElement& element);

    // The AXParent value (normally an element).
    static AXValue parentOfUIElement(const AXUIElement& element);
    static std::optional<QString> roleOfUIElement(const AXUIElement& element);
    static std::optional<QString> titleOfUIElement(const AXUIElement& element);
    static bool isApplicationUIElement(const AXUIElement& element);

    // Geometry. Accessibility coordinates have their origin at the top-left
    // corner of the primary display with y growing downwards; AppKit's at the
    // bottom-left with y growing upwards.
    static QPointF carbonScreenPointFromCocoaScreenPoint(const QPointF& point);
    static QRectF flippedScreenBounds(const QRectF& bounds);
    static QRectF frameOfUIElement(const AXUIElement& element);
    static QPointF originOfUIElement(const AXUIElement& element);
    static QSizeF sizeOfUIElement(const AXUIElement& element);

    // Descriptions for inspection.
    static QString stringDescriptionOfAXValue(const AXValue& value, bool beingVerbose);
    // Nothing for an invalid value.
    static std::optional<QString> descriptionOfValue(const AXValue& value, bool beingVerbose);
    static QStringList lineageOfUIElement(const AXUIElement& element);
    static QString lineageDescriptionOfUIElement(const AXUIElement& element);
    static QString stringDescriptionOfUIElement(const AXUIElement& element);
    static std::optional<QString> descriptionForUIElement(const AXUIElement& element, const QString& attribute,
                                                          bool beingVerbose);
    static QString descriptionOfAXDescriptionOfUIElement(const AXUIElement& element);

    // The most elements a lineage holds (parent chains may loop).
    static constexpr int maximumLineageLength = 100;
};
