#pragma once

// Small view helpers: the dark-mode events of a view, the outermost window
// of a widget, the nearest enclosing view that passes a test, and a menu
// item's state from a Bool.
//
// Main thread only.

#include "appkit/AppKitTypes.h"

#include <QObject>
#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QWidget>

#include <functional>

// Whether a palette looks dark (its window colour is darker than its text).
bool paletteIsDark(const QPalette& palette);

// isDarkMode: one event per change of the view's appearance (light to dark
// or back), on the main thread; nothing at subscription. Ends when the view
// goes away.
rx::Observable<bool> isDarkModeObservable(QWidget* view);

// NSWindow.topmostParent: the outermost window holding `widget`.
QWidget* topmostParent(QWidget* widget);

// NSView.firstAncestor(where:): the nearest view enclosing `view` (itself
// included) that passes the test; none when none does.
QWidget* firstAncestor(QWidget* view, const std::function<bool(QWidget*)>& where);

// Bool.stateValue
inline ControlStateValue stateValue(bool value) { return value ? ControlStateValue::on : ControlStateValue::off; }
