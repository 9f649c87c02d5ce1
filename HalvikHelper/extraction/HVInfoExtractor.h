#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <concepts>
#include <memory>
#include <optional>

class HVActivity;

// The protocol of the per-application extractors. An extractor is a class
// without instances and without state, used through its one class method:
//
//     class SomeInfoExtractor : public HVApplicationInfoExtractor {
//     public:
//         static QString className() { return QStringLiteral("SomeInfoExtractor"); }
//         static void writeDetailsForActivity(HVActivity& activity);
//     };
//
// `writeDetailsForActivity` fills the activity's details with what it finds;
// it never reports an error and writes only what it found.
class HVApplicationInfoExtractor {
public:
    HVApplicationInfoExtractor() = delete;
};

template <typename T>
concept AdoptsApplicationInfoExtractor =
    std::derived_from<T, HVApplicationInfoExtractor> && requires(HVActivity& activity) {
        { T::writeDetailsForActivity(activity) } -> std::same_as<void>;
        { T::className() } -> std::convertible_to<QString>;
    };

// An extractor class as a value: its name and its class method. The null
// value (no method) stands for a class that does not adopt the protocol.
struct HVInfoExtractorClass {
    QString name;
    void (*writeDetailsForActivity)(HVActivity&) = nullptr;

    bool isValid() const { return writeDetailsForActivity != nullptr; }

    template <AdoptsApplicationInfoExtractor T>
    static HVInfoExtractorClass of()
    {
        return HVInfoExtractorClass{T::className(), &T::writeDetailsForActivity};
    }

    friend bool operator==(const HVInfoExtractorClass& a, const HVInfoExtractorClass& b)
    {
        return a.name == b.name && a.writeDetailsForActivity == b.writeDetailsForActivity;
    }
};

// The health of the Accessibility access, as the tracking loop's statistics
// provider reads it (one consistent snapshot).
struct HVInfoExtractorStatistics {
    qint64 numberOfTimesWeHaveSeenAlwaysIgnoredApplications = 0;
    std::optional<QString> lastAlwaysIgnoredApplication;
    bool hasEnteredAccessibilityBranchAtAll = false;
    bool hasSuccessfullyFetchedAccessibilityApplication = false;
    bool hasSuccessfullyFetchedAccessibilityWindow = false;
    std::optional<QDateTime> lastSuccessfulAccessibilityWindowFetch;
    qint64 unsuccessfulWindowFetchesSinceLastSuccessful = 0;
    std::optional<QString> lastApplicationWithoutWindow;
    // 1 is no Accessibility error's code: nothing failed yet.
    int lastWindowFetchError = 1;
    bool hasSuccessfullyUsedAccessibility = false;

    friend bool operator==(const HVInfoExtractorStatistics&, const HVInfoExtractorStatistics&) = default;
};

// What the user is working on right now: one sample of the frontmost
// application, read through the Accessibility interface and the window
// server's window list, and the per-application extractor registry.
//
// All state is process-wide. `currentActivity` and
// `callInfoExtractorForActivity` run on the tracking loop's thread and must
// not overlap; the statistics may be read from any thread at any time.
class HVInfoExtractor {
public:
    HVInfoExtractor() = delete;

    // Fills the registry with every extractor class, in table order; the
    // four extra-identifier settings are read now. Runs once per process
    // (later calls do nothing); call it before tracking starts. The other
    // members call it when it has not run yet.
    static void load();

    // Registers the class for the bundle identifier; nothing when the class
    // is null or the identifier empty. A later registration for the same
    // identifier replaces the earlier one.
    static void addApplicationInfoExtractor(const HVInfoExtractorClass& extractorClass, const QString& bundleIdentifier);
    template <AdoptsApplicationInfoExtractor T>
    static void addApplicationInfoExtractor(const QString& bundleIdentifier)
    {
        addApplicationInfoExtractor(HVInfoExtractorClass::of<T>(), bundleIdentifier);
    }

    // The registered class for a bundle identifier, when there is one.
    static std::optional<HVInfoExtractorClass> infoExtractorForBundleIdentifier(const QString& bundleIdentifier);
    // A copy of the whole registry.
    static QHash<QString, HVInfoExtractorClass> extractorRegistry();

    // One sample; nothing when tracking is skipped, nothing is frontmost or
    // the frontmost application is always ignored.
    static std::shared_ptr<HVActivity> currentActivity();

    // Runs the extractor registered for the activity's bundle identifier, or
    // the default extractor when none is; nothing without a bundle
    // identifier.
    static void callInfoExtractorForActivity(HVActivity& activity);

    // The title clean-up of a sample (trailing asterisks and "Edited"
    // markers, direction marks, mail thread counts).
    static void cleanUpTitles(HVActivity& activity);

    static QSet<QString> noAccessibilityApplicationBundleIdentifiers();
    static QSet<QString> noPathExtractionApplicationBundleIdentifiers();

    // The statistics (initial values until a sample changes them).
    static HVInfoExtractorStatistics statistics();
    static qint64 numberOfTimesWeHaveSeenAlwaysIgnoredApplications();
    static std::optional<QString> lastAlwaysIgnoredApplication();
    static bool hasEnteredAccessibilityBranchAtAll();
    static bool hasSuccessfullyFetchedAccessibilityApplication();
    static bool hasSuccessfullyFetchedAccessibilityWindow();
    static std::optional<QDateTime> lastSuccessfulAccessibilityWindowFetch();
    static qint64 unsuccessfulWindowFetchesSinceLastSuccessful();
    static std::optional<QString> lastApplicationWithoutWindow();
    static int lastWindowFetchError();
    static bool hasSuccessfullyUsedAccessibility();

    // Empties the registry, forgets the statistics, the settings read once
    // and the messaging time-out set once.
    static void resetForTesting();

    // How many AXParent steps a sheet may take to reach its window (a
    // guard against parent chains that loop).
    static constexpr int maximumSheetParentSteps = 100;

private:
    static void registerInfoExtractors();
};
