#pragma once

// The helper's diagnostic dumps of another application: the Accessibility
// trees of its windows (optionally searched) and a copy of its icon.
//
//   QTextStream out(stdout);
//   AccessibilityDumper::dumpWindowsForApplicationWithBundleIdentifier("com.example.Editor", {}, out);
//
// Every printed text is followed by one line break. Both dumps answer the
// exit status of their command-line mode (always 0: failures are reported
// in the text).

#include "accessibility/Accessibility.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QTextStream>

#include <optional>

namespace AXUIElementExtensions {

// Ordered (key, value) pairs describing an element.
using AttributeSummary = QList<QPair<QString, QString>>;

// role, subrole, document (windows only), title, help, label, value (a
// string), url, identifier, domIdentifier, domClassList, selected, path;
// only pairs with a non-empty value.
AttributeSummary attributeSummary(const AXUIElement& element);
// The summary, then every further attribute with a non-empty string value,
// in the element's attribute order, under its full name.
AttributeSummary fullAttributeSummary(const AXUIElement& element);
// key='value' pairs separated by one blank.
QString formatAttributeSummary(const AttributeSummary& summary);
// The element's summary line and, below it, its children's descriptions to
// `maxDepth` levels, each child line prefixed with "|\t(<position>) ".
// Negative depth: the empty text.
QString treeDescription(const AXUIElement& element, int maxDepth);
// Every line of `text` prefixed with "|\t(<index>) ".
QString prefixChildLines(const QString& text, int index);

}  // namespace AXUIElementExtensions

class AccessibilityDumper {
public:
    // "--dumpApplicationWindows": the main, focused and other windows of the
    // first running application with that bundle identifier, with their web
    // areas; with a query, only the elements whose full summary contains it
    // (key=value searches for key='value'; capitalisation does not matter).
    static int dumpWindowsForApplicationWithBundleIdentifier(const QString& bundleIdentifier,
                                                             const std::optional<QString>& searchQuery,
                                                             QTextStream& out);
    static int dumpWindowsForApplicationWithBundleIdentifier(const QString& bundleIdentifier,
                                                             const std::optional<QString>& searchQuery);

    // "--dumpApplicationIcon": copies the installed application's icon file
    // into iconDumpFolder() as "<bundle identifier> <name>.icns".
    static int dumpIconForApplicationWithPossibleBundleIdentifier(const QString& bundleIdentifier, QTextStream& out);
    static int dumpIconForApplicationWithPossibleBundleIdentifier(const QString& bundleIdentifier);

    // Profile::documentsDirectory() + "/Halvik/AppIcons".
    static QString iconDumpFolder();
    // The file name of a copied icon: "<identifier> <name>.icns", with path
    // separators and ".." taken out (the parts come from another
    // application's bundle).
    static QString iconFileName(const QString& bundleIdentifier, const QString& name);
};
