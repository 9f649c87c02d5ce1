#pragma once

// A bundle on disk (NSBundle): <path>/Contents/{Info.plist,MacOS/<exe>,Resources/}.
// The build lays out Halvik.app, the helper inside it under
// Contents/Library/LoginItems and the service inside the helper under
// Contents/XPCServices, so code reading its own bundle works unchanged.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class Bundle {
public:
    // A bundle at `path` (the ".app" or ".xpc" folder). The info dictionary
    // is read once, at construction; a missing or unreadable Info.plist
    // leaves it empty.
    explicit Bundle(const QString& path);

    // nullopt when `path` is not a folder.
    static std::optional<Bundle> withPath(const QString& path);

    // The bundle holding the running executable: <exe dir>/../.. when the
    // executable sits in <X>.app/Contents/MacOS (or .xpc); otherwise the
    // executable's own folder. Computed once per process.
    static const Bundle& main();
    // Tests: make main() answer the bundle at `path` (until reset).
    static void setMainBundlePathForTesting(const QString& path);
    static void resetMainForTesting();

    // The bundle folder that contains `executablePath` as described above.
    static QString bundlePathForExecutable(const QString& executablePath);

    QString bundlePath() const { return m_path; }
    QString contentsPath() const;       // <bundle>/Contents
    QString resourcePath() const;       // <bundle>/Contents/Resources
    QString executableFolderPath() const;  // <bundle>/Contents/MacOS
    // <bundle>/Contents/MacOS/<CFBundleExecutable>; nullopt without that key
    // (for main(): the running executable's own path).
    std::optional<QString> executablePath() const;
    QString builtInXPCServicesPath() const;  // <bundle>/Contents/XPCServices
    QString loginItemsPath() const;          // <bundle>/Contents/Library/LoginItems

    // The parsed Contents/Info.plist: dictionaries are QVariantMap, arrays
    // QVariantList, strings QString, booleans bool, integers qint64, reals
    // double, dates QDateTime, data QByteArray.
    const QVariantMap& infoDictionary() const { return m_info; }
    // An invalid QVariant when absent.
    QVariant objectForInfoDictionaryKey(const QString& key) const;
    // The value of a key when it is a string; nullopt otherwise.
    std::optional<QString> stringForInfoDictionaryKey(const QString& key) const;

    std::optional<QString> bundleIdentifier() const;  // "CFBundleIdentifier"
    std::optional<QString> shortVersionString() const;  // "CFBundleShortVersionString"
    std::optional<QString> version() const;  // "CFBundleVersion"

    // The user-visible name: "CFBundleDisplayName", else "CFBundleName",
    // else the folder's name without its extension.
    QString localizedName() const;

    // Contents/Resources/<name>.<type> (type may be empty, or carry a leading
    // point), optionally in a subfolder; nullopt when no such file exists.
    // A name or subfolder that would leave the resource folder ("..", an
    // absolute path) finds nothing.
    std::optional<QString> pathForResource(const QString& name, const QString& type,
                                           const QString& subdirectory = {}) const;
    // Every file of the given type (extension) in the resources (subfolder).
    QStringList pathsForResourcesOfType(const QString& type,
                                        const QString& subdirectory = {}) const;

    // The bundle's translation files (Contents/Resources/translations/*.qm)
    // for the preferred languages are installed into the application, so the
    // localisation call answers translated text.
    void loadTranslations(const QStringList& preferredLanguages) const;

    // The localisations the bundle ships: English (the development
    // language, the texts' keys) and one per translation file, named as the
    // file names them ("de", "pt_BR").
    QStringList localizations() const;
    // The user interface languages (QLocale's uiLanguages, most preferred
    // first) that the bundle has a localisation for, as localisation names
    // without repeats: a language matches its exact localisation ("pt-BR":
    // "pt_BR") or else its language's ("de-AT": "de"). ["en"] when none does.
    QStringList preferredLocalizations() const;
    QStringList preferredLocalizations(const QStringList& uiLanguages) const;

private:
    Bundle(const QString& path, std::optional<QString> executable);

    QString m_path;
    QVariantMap m_info;
    std::optional<QString> m_runningExecutable;  // set for main() only
};
