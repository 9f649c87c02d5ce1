#include "app/ApplicationDumper.h"

#include "HalvikDatabase/ApplicationList.h"
#include "appkit/Workspace.h"
#include "extraction/AXUIElementExtensions.h"
#include "extraction/UIElementUtilities.h"
#include "foundation/Bundle.h"
#include "foundation/Profile.h"
#include "foundation/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace AXUIElementExtensions {

namespace {

void addIfPresent(AttributeSummary& summary, const QString& key, const std::optional<QString>& value)
{
    if (value && !value->isEmpty()) summary.append({key, *value});
}

// The elements one tree description or search examines at most (element
// trees of other applications may loop or be huge).
struct Budget {
    int remaining = maximumElementsExamined;
    bool take()
    {
        if (remaining <= 0) return false;
        --remaining;
        return true;
    }
};

int boundedDepth(int depth)
{
    return std::min(depth, maximumSearchDepth);
}

QString describe(const AXUIElement& element, int depth, Budget& budget)
{
    if (depth < 0) return {};
    QString text = formatAttributeSummary(attributeSummary(element));
    const QList<AXUIElement> kids = children(element);
    for (int i = 0; i < kids.size(); ++i) {
        if (depth - 1 >= 0 && !budget.take()) break;
        text += QLatin1Char('\n');
        text += prefixChildLines(describe(kids[i], depth - 1, budget), i);
    }
    return text;
}

}  // namespace

AttributeSummary attributeSummary(const AXUIElement& element)
{
    AttributeSummary summary;
    const std::optional<QString> elementRole = stringAttribute(element, NSAccessibilityRoleAttribute);
    addIfPresent(summary, QStringLiteral("role"), elementRole);
    addIfPresent(summary, QStringLiteral("subrole"), stringAttribute(element, NSAccessibilitySubroleAttribute));
    if (elementRole && *elementRole == NSAccessibilityWindowRole)
        addIfPresent(summary, QStringLiteral("document"), stringAttribute(element, NSAccessibilityDocumentAttribute));
    addIfPresent(summary, QStringLiteral("title"), stringAttribute(element, NSAccessibilityTitleAttribute));
    addIfPresent(summary, QStringLiteral("help"), stringAttribute(element, NSAccessibilityHelpAttribute));
    addIfPresent(summary, QStringLiteral("label"), stringAttribute(element, NSAccessibilityDescriptionAttribute));
    addIfPresent(summary, QStringLiteral("value"), stringAttribute(element, NSAccessibilityValueAttribute));
    addIfPresent(summary, QStringLiteral("url"), url(element));
    addIfPresent(summary, QStringLiteral("identifier"), stringAttribute(element, NSAccessibilityIdentifierAttribute));
    addIfPresent(summary, QStringLiteral("domIdentifier"), stringAttribute(element, QStringLiteral("AXDOMIdentifier")));
    if (const auto classes =
            UIElementUtilities::valueOfAttribute(QStringLiteral("AXDOMClassList"), element).toStrings())
        addIfPresent(summary, QStringLiteral("domClassList"), classes->join(QStringLiteral(", ")));
    if (UIElementUtilities::valueOfAttribute(NSAccessibilitySelectedAttribute, element).toBoolean() == true)
        summary.append({QStringLiteral("selected"), QStringLiteral("true")});
    const AXValue path = UIElementUtilities::valueOfAttribute(QStringLiteral("AXPath"), element);
    if (path.isValid()) addIfPresent(summary, QStringLiteral("path"), path.description());
    return summary;
}

AttributeSummary fullAttributeSummary(const AXUIElement& element)
{
    AttributeSummary summary = attributeSummary(element);
    QSet<QString> present;
    for (const auto& pair : summary) present.insert(Text::lowercased(pair.first));
    const auto names = UIElementUtilities::attributeNamesOfUIElement(element);
    if (!names) return summary;
    for (const QString& name : *names) {
        const QString shortName = Text::lowercased(name.startsWith(QLatin1String("AX")) ? name.mid(2) : name);
        if (present.contains(shortName)) continue;
        const auto value = UIElementUtilities::valueOfAttribute(name, element).toString();
        if (!value || value->isEmpty()) continue;
        summary.append({name, *value});
        present.insert(shortName);
    }
    return summary;
}

QString formatAttributeSummary(const AttributeSummary& summary)
{
    QStringList parts;
    parts.reserve(summary.size());
    for (const auto& pair : summary) parts << pair.first + QStringLiteral("='") + pair.second + QLatin1Char('\'');
    return parts.join(QLatin1Char(' '));
}

QString treeDescription(const AXUIElement& element, int maxDepth)
{
    Budget budget;
    if (maxDepth >= 0) budget.take();
    return describe(element, boundedDepth(maxDepth), budget);
}

QString prefixChildLines(const QString& text, int index)
{
    const QString prefix = QStringLiteral("|\t(%1) ").arg(index);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line.prepend(prefix);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace AXUIElementExtensions

namespace {

using namespace AXUIElementExtensions;

class Printer {
public:
    explicit Printer(QTextStream& out) : m_out(out) {}
    void operator()(const QString& text) { m_out << text << '\n'; }

private:
    QTextStream& m_out;
};

AXUIElement elementAttribute(const AXUIElement& element, const QString& attribute)
{
    return asAXUIElement(UIElementUtilities::valueOfAttribute(attribute, element));
}

QList<AXUIElement> webAreasOf(const AXUIElement& window)
{
    return webAreas(window, nullptr, Probe::center(), Probe::center());
}

void dumpWindow(Printer& print, const AXUIElement& window, const QString& label)
{
    if (!window) return;
    const int depth = maxRecursionLevel();
    print(QStringLiteral("\n\n") + label + QLatin1Char(':'));
    print(treeDescription(window, depth));
    const QList<AXUIElement> areas = webAreasOf(window);
    for (int j = 0; j < areas.size(); ++j) {
        print(QStringLiteral("\n\n%1 web area #%2:").arg(label).arg(j));
        print(treeDescription(areas[j], depth));
    }
}

struct PathEntry {
    AXUIElement element;
    int position = 0;
};
using MatchPath = std::vector<PathEntry>;

void collectMatches(MatchPath& path, const QString& query, int maxLevel, Budget& budget, std::vector<MatchPath>& matches)
{
    if (!budget.take()) return;
    const AXUIElement current = path.back().element;
    const QString text = Text::lowercased(formatAttributeSummary(fullAttributeSummary(current)));
    if (Text::contains(text, query)) matches.push_back(path);
    if (int(path.size()) > maxLevel) return;
    const QList<AXUIElement> kids = children(current);
    for (int i = 0; i < kids.size(); ++i) {
        path.push_back({kids[i], i});
        collectMatches(path, query, maxLevel, budget, matches);
        path.pop_back();
    }
}

void printMatch(Printer& print, const MatchPath& path)
{
    const int count = int(path.size());
    for (int k = 0; k < count; ++k) {
        QString line = QStringLiteral("|\t").repeated(k);
        line += QStringLiteral("(%1) ").arg(path[size_t(k)].position);
        line += formatAttributeSummary(fullAttributeSummary(path[size_t(k)].element));
        if (k == count - 1) line += QStringLiteral(" <--- matched element");
        print(line);
    }
    const QString indent = QStringLiteral("|\t").repeated(count - 1);
    QStringList lines = treeDescription(path.back().element, maxRecursionLevel()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    for (int i = 0; i < lines.size(); ++i) print(i == 0 ? lines[i] : indent + lines[i]);
}

void searchTree(Printer& print, const AXUIElement& root, const QString& query, const QString& heading)
{
    const int maxLevel = std::min(maxRecursionLevel(), maximumSearchDepth);
    Budget budget;
    MatchPath path{{root, 0}};
    std::vector<MatchPath> matches;
    collectMatches(path, query, maxLevel, budget, matches);
    if (matches.empty()) return;
    print(QStringLiteral("\n\n%1 - Found %2 matches:").arg(heading).arg(matches.size()));
    for (size_t k = 0; k < matches.size(); ++k) {
        print(QStringLiteral("\nMatch #%1:").arg(k + 1));
        printMatch(print, matches[k]);
    }
}

// key=value becomes key='value', as the summaries write it; then lowercase.
QString normalizedQuery(const QString& query)
{
    QString result = query;
    const qsizetype equals = query.indexOf(QLatin1Char('='));
    if (equals >= 0) result = query.left(equals) + QStringLiteral("='") + query.mid(equals + 1) + QLatin1Char('\'');
    return Text::lowercased(result);
}

void searchWindow(Printer& print, const AXUIElement& window, const QString& label, const QString& query)
{
    if (!window) return;
    searchTree(print, window, query, label);
    const QList<AXUIElement> areas = webAreasOf(window);
    for (int j = 0; j < areas.size(); ++j) searchTree(print, areas[j], query, QStringLiteral("%1 web area #%2").arg(label).arg(j));
}

void dumpOrSearch(Printer& print, const AXUIElement& window, const QString& label, const std::optional<QString>& query)
{
    if (query) searchWindow(print, window, label, *query);
    else dumpWindow(print, window, label);
}

std::optional<QString> identifierOf(const AXUIElement& element)
{
    if (!element) return std::nullopt;
    return stringAttribute(element, NSAccessibilityIdentifierAttribute);
}

// Takes out what could make a file name leave its folder: path separators
// (either kind), "..", and characters no file name should hold.
QString sanitizedFileName(QString name)
{
    name.remove(QLatin1Char('/'));
    name.remove(QLatin1Char('\\'));
    name.remove(QChar(0));
    while (name.contains(QLatin1String(".."))) name.remove(QLatin1String(".."));
    return name;
}

template <class Dump>
int onStandardOutput(Dump dump)
{
    QTextStream out(stdout);
    const int status = dump(out);
    out.flush();
    std::fflush(stdout);
    return status;
}

}  // namespace

int AccessibilityDumper::dumpWindowsForApplicationWithBundleIdentifier(const QString& bundleIdentifier,
                                                                       const std::optional<QString>& searchQuery,
                                                                       QTextStream& out)
{
    Printer print(out);
    const auto running = RunningApplication::runningApplicationsWithBundleIdentifier(bundleIdentifier);
    if (running.isEmpty()) {
        print(QStringLiteral("Application '") + bundleIdentifier + QStringLiteral("' not found."));
        out.flush();
        return 0;
    }
    const AXUIElement application = AXUIElementCreateApplication(running.first()->processIdentifier());
    enableAdvancedAccessibility(application, bundleIdentifier, true);

    std::optional<QString> query;
    if (searchQuery) query = normalizedQuery(*searchQuery);

    const AXUIElement mainWindow = elementAttribute(application, NSAccessibilityMainWindowAttribute);
    if (searchQuery) print(QStringLiteral("Using search query: '") + *searchQuery + QLatin1Char('\''));
    dumpOrSearch(print, mainWindow, QStringLiteral("Main Window"), query);

    const AXUIElement focusedWindow = elementAttribute(application, NSAccessibilityFocusedWindowAttribute);
    const std::optional<QString> mainIdentifier = identifierOf(mainWindow);
    const std::optional<QString> focusedIdentifier = identifierOf(focusedWindow);
    if (mainWindow && mainIdentifier && focusedWindow && focusedIdentifier == mainIdentifier)
        print(QStringLiteral("\n\nFocused Window: Same as Main Window"));
    else
        dumpOrSearch(print, focusedWindow, QStringLiteral("Focused Window"), query);

    const QList<AXUIElement> allWindows = windows(application);
    for (int i = 0; i < allWindows.size(); ++i) {
        const std::optional<QString> identifier = identifierOf(allWindows[i]);
        if (identifier && (identifier == mainIdentifier || identifier == focusedIdentifier)) continue;
        dumpOrSearch(print, allWindows[i], QStringLiteral("Window %1").arg(i), query);
    }
    out.flush();
    return 0;
}

int AccessibilityDumper::dumpWindowsForApplicationWithBundleIdentifier(const QString& bundleIdentifier,
                                                                       const std::optional<QString>& searchQuery)
{
    return onStandardOutput([&](QTextStream& out) {
        return dumpWindowsForApplicationWithBundleIdentifier(bundleIdentifier, searchQuery, out);
    });
}

QString AccessibilityDumper::iconDumpFolder()
{
    return Profile::documentsDirectory() + QStringLiteral("/Halvik/AppIcons");
}

QString AccessibilityDumper::iconFileName(const QString& bundleIdentifier, const QString& name)
{
    return sanitizedFileName(bundleIdentifier + QLatin1Char(' ') + name + QStringLiteral(".icns"));
}

int AccessibilityDumper::dumpIconForApplicationWithPossibleBundleIdentifier(const QString& bundleIdentifier,
                                                                            QTextStream& out)
{
    Printer print(out);
    const auto notFound = [&] {
        print(QStringLiteral("Application '") + bundleIdentifier + QStringLiteral("' not found."));
        out.flush();
        return 0;
    };
    const auto url = Workspace::sharedWorkspace().URLForApplicationWithBundleIdentifier(bundleIdentifier);
    if (!url || !url->isLocalFile()) return notFound();
    const auto bundle = Bundle::withPath(url->toLocalFile());
    if (!bundle) return notFound();
    const auto identifier = bundle->bundleIdentifier();
    const auto name = localizedName(*bundle);
    if (!identifier || identifier->isEmpty() || !name || name->isEmpty()) return notFound();

    const auto iconFile = bundle->stringForInfoDictionaryKey(QStringLiteral("CFBundleIconFile"));
    if (!iconFile) {
        print(QStringLiteral("Application icon path for '") + *identifier + QStringLiteral("' not found."));
        out.flush();
        return 0;
    }
    QString iconPath = bundle->bundlePath() + QStringLiteral("/Contents/Resources/") + *iconFile;
    if (!iconPath.endsWith(QLatin1String(".icns"))) iconPath += QStringLiteral(".icns");

    // The icon must be a file inside the bundle's resources (the name comes
    // from the other application's information dictionary).
    const QString resources = QFileInfo(bundle->resourcePath()).canonicalFilePath();
    const QFileInfo icon(iconPath);
    const QString canonicalIcon = icon.canonicalFilePath();
    const bool inside = !resources.isEmpty() && canonicalIcon.startsWith(resources + QLatin1Char('/'));
    if (!icon.isFile() || !inside) {
        print(QStringLiteral("Application icon for '") + *identifier + QStringLiteral("' not found at '") + iconPath +
              QStringLiteral("'."));
        out.flush();
        return 0;
    }

    const QString folder = iconDumpFolder();
    const QString target = folder + QLatin1Char('/') + iconFileName(*identifier, *name);
    const bool targetInside = QFileInfo(target).absolutePath() == QFileInfo(folder).absoluteFilePath();
    if (!QDir().mkpath(folder) || !targetInside || !QFile::copy(canonicalIcon, target)) {
        print(QStringLiteral("Application icon for '") + *identifier + QStringLiteral("' could not be copied to '") +
              target + QStringLiteral("'."));
    }
    out.flush();
    return 0;
}

int AccessibilityDumper::dumpIconForApplicationWithPossibleBundleIdentifier(const QString& bundleIdentifier)
{
    return onStandardOutput([&](QTextStream& out) {
        return dumpIconForApplicationWithPossibleBundleIdentifier(bundleIdentifier, out);
    });
}
