#pragma once

// The accessibility source of the Linux desktop: answers the Accessibility
// calls (semantics as in accessibility/Accessibility.h and the simulated
// desktop) from the element trees applications publish over AT-SPI on the
// accessibility bus (AT_SPI_BUS_ADDRESS, else org.a11y.Bus.GetAddress on the
// session bus; tried again now and then while it cannot be reached).
//
// - An application element is the registry's child whose bus name belongs
//   to the pid; an element handle names one (bus, object path) and stays the
//   same however the object is reached. Everything of an application is
//   forgotten when its connection goes; its handles then answer
//   AXError::invalidUIElement.
// - Calls are made on the caller's thread (libdbus, a connection of its own);
//   the bus's signals are followed on a thread of the source.
// - Every call waits for its answer at most the element's messaging time-out
//   (its own, else the system-wide one, else 6 s) and answers
//   AXError::cannotComplete past it.
// - Focus and window activation are followed from the registry's events; the
//   role, the interfaces and the toolkit's missing properties of an object
//   are asked once, the parent of a window (its application) never; a pid
//   without an application element is not asked again until the registry's
//   applications change (or a few seconds pass); everything else is asked at
//   each read, except within a sample.
// - A sample (beginSample, until endSample or the next beginSample, at most
//   half a second) answers an object's states, children, position and size
//   asked again from the first answer of the sample; a state change event
//   drops the states.
// - Trust is org.a11y.Status.IsEnabled (assistive technologies on); the
//   prompt switches it on. Attributes without a protocol form
//   (AXEnhancedUserInterface, AXManualAccessibility) are not written.
// - Thread-safe: the tracking loop reads on its own thread.

#include "accessibility/Accessibility.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>

class AtspiSource {
public:
    explicit AtspiSource(std::uint64_t providerId);  // element handles carry this provider id
    ~AtspiSource();
    AtspiSource(const AtspiSource&) = delete;
    AtspiSource& operator=(const AtspiSource&) = delete;

    bool available() const;  // the accessibility bus could be reached
    bool isProcessTrusted(bool prompt);
    AXUIElement applicationElement(pid_t pid);
    AXUIElement systemWideElement();
    AXError copyAttributeValue(const AXUIElement& element, const QString& attribute, AXValue* value);
    AXError copyAttributeNames(const AXUIElement& element, QStringList* names);
    AXError attributeValueCount(const AXUIElement& element, const QString& attribute, std::int64_t* count);
    AXError isAttributeSettable(const AXUIElement& element, const QString& attribute, bool* settable);
    AXError setAttributeValue(const AXUIElement& element, const QString& attribute, const AXValue& value);
    AXError copyActionNames(const AXUIElement& element, QStringList* names);
    AXError copyActionDescription(const AXUIElement& element, const QString& action, QString* description);
    AXError performAction(const AXUIElement& element, const QString& action);
    AXError elementAtPosition(const AXUIElement& application, float x, float y, AXUIElement* element);
    AXError pidOfElement(const AXUIElement& element, pid_t* pid);
    // The pid of the first application of the registry whose name is one of
    // `names` (case aside); 0 when none is.
    pid_t applicationPidNamed(const QStringList& names);
    AXError setMessagingTimeout(const AXUIElement& element, float seconds);
    // One sample of the tracking loop begins (see above); endSample ends it
    // early.
    void beginSample();
    void endSample();
    std::uint64_t roundTripCount() const;  // D-Bus calls made so far
    // The time spent waiting for those calls' answers (the rest of a call's
    // time is our own).
    std::chrono::nanoseconds dbusWaitTime() const;

private:
    struct State;
    std::unique_ptr<State> d;
};
