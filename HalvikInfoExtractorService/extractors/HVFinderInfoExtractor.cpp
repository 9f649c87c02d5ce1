#include "extractors/HVFinderInfoExtractor.h"

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractorRegistry.h"
#include "extractors/AppleEventExtractorSupport.h"
#include "foundation/Profile.h"
#include "foundation/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

using namespace AppleEventExtractorSupport;

namespace {

// The user's Desktop folder, with a leading tilde expanded; nothing when it
// cannot be looked up.
std::optional<QString> desktopFolder()
{
    QString path = Profile::desktopDirectory();
    if (path == QLatin1String("~"))
        path = QDir::homePath();
    else if (Text::hasPrefix(path, QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    path = QDir::cleanPath(path);
    if (path.isEmpty() || path == QLatin1String(".")) return std::nullopt;
    return path;
}

// The folder's file URL as an absolute string; a folder's URL ends in "/".
QString folderURLString(const QString& path)
{
    QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    if (QFileInfo(path).isDir() && !Text::hasSuffix(url, QStringLiteral("/"))) url += QLatin1Char('/');
    return url;
}

// Whether the reference's last step selects an element by the name `name`
// (the insertion location is the Desktop folder, named like it).
bool selectsElementNamed(const AEReference& reference, const QString& name)
{
    const auto& steps = reference.specifier().steps();
    if (steps.isEmpty()) return false;
    const AESpecifierStep& last = steps.last();
    return last.form == AESpecifierStep::Form::name && last.key.toString() == name;
}

}  // namespace

QStringList HVFinderInfoExtractor::bundleIdentifiers()
{
    return {QStringLiteral("com.apple.finder")};
}

void HVFinderInfoExtractor::load()
{
    for (const QString& identifier : bundleIdentifiers())
        HVAppleScriptInfoExtractorRegistry::addApplicationInfoExtractor<HVFinderInfoExtractor>(identifier);
}

void HVFinderInfoExtractor::writeDetailsForActivity(HVActivity& activity)
{
    HVActivityDetails& details = *activity.details();
    // Never a window without a title, never an AirDrop window.
    if (!details.windowTitle() || Text::contains(*details.windowTitle(), QStringLiteral("AirDrop"))) return;

    const auto target = runningTarget(activity);
    if (!target) return;

    // The URL of the target of the front Finder window.
    const auto url = text(target->elements("brow").at(1).property("fvtg").property("pURL").get());
    if (!url) return;
    details.setAutomationConsentState(AutomationConsentState::granted);

    // With the Desktop focused the insertion location is the Desktop folder
    // (by name) while the front window may show another folder.
    if (const auto desktop = desktopFolder()) {
        const QString name = QFileInfo(*desktop).fileName();
        const auto insertionLocation = reference(target->property("pins").get());
        if (!name.isEmpty() && insertionLocation && selectsElementNamed(*insertionLocation, name)
            && !Text::hasSuffix(*url, QLatin1Char('/') + name)) {
            details.setDocumentPath(folderURLString(*desktop));
            return;
        }
    }
    details.setDocumentPath(*url);
}
