#pragma once

#include "HalvikInfoExtractorService/HVAppleScriptInfoExtractor.h"

#include "ActivityRecords/AutomationConsentState.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

// Which Apple-Event extractor fills a request's details, the opt-in search
// through other applications' bundles, and the automation-consent check.
//
// All state is process-wide and lives until the process ends. Registration,
// dispatch and consent recording run on the service's main queue, one
// request at a time; only the consent check's permission call runs on a
// global queue, with its in-flight flag under the registry's lock.
class HVAppleScriptInfoExtractorRegistry {
public:
    HVAppleScriptInfoExtractorRegistry() = delete;

    // The Info.plist key through which an application declares that it
    // answers the get-paths event. It counts when the value equals true as
    // the platform compares objects: the Boolean true (or a number equal to
    // 1); a text such as "true" does not count.
    static QString supportsAppleEventsBasedTrackingKey()
    {
        return QStringLiteral("HLVKSupportsAppleEventsBasedTracking");
    }
    // The class after which no consent check is made.
    static QString chromeInfoExtractorClassName() { return QStringLiteral("HVChromeInfoExtractor"); }
    // The class registered for applications that opt in.
    static QString customInfoExtractorClassName() { return QStringLiteral("HVHalvikCustomInfoExtractor"); }
    // How long the consent check is awaited: 100 ms.
    static constexpr double consentCheckTimeoutSeconds = 0.1;
    // At most this many URLs (the executable and its parents) are examined
    // when looking for an application's bundle.
    static constexpr int maximumBundleSearchSteps = 21;

    // The function that registers every extractor class in table order
    // (the service's start-up installs the extractors' table function).
    static void setRegistrationTable(void (*table)());
    // Runs the installed registration table once per process; later calls
    // do nothing (nor does a call without a table). The service calls it at
    // start-up; dispatch calls it when it has not run yet.
    static void load();

    // Enters the class under the identifier; nothing when the class is null
    // or the identifier empty. A later registration for the same identifier
    // replaces the earlier one.
    static void addApplicationInfoExtractor(const HVAppleScriptInfoExtractorClass& extractorClass,
                                            const QString& bundleIdentifier);
    template <AdoptsAppleScriptInfoExtractor T>
    static void addApplicationInfoExtractor(const QString& bundleIdentifier)
    {
        addApplicationInfoExtractor(HVAppleScriptInfoExtractorClass::of<T>(), bundleIdentifier);
    }
    // The same registration under the protocol's name.
    static void addAppleScriptInfoExtractor(const HVAppleScriptInfoExtractorClass& extractorClass,
                                            const QString& bundleIdentifier)
    {
        addApplicationInfoExtractor(extractorClass, bundleIdentifier);
    }
    template <AdoptsAppleScriptInfoExtractor T>
    static void addAppleScriptInfoExtractor(const QString& bundleIdentifier)
    {
        addApplicationInfoExtractor(HVAppleScriptInfoExtractorClass::of<T>(), bundleIdentifier);
    }

    // The class registered for applications whose Info.plist opts in (the
    // get-paths extractor). The table function may set it; otherwise the
    // first class named `customInfoExtractorClassName()` that is registered
    // for any identifier is taken. Without either, an application that opts
    // in is treated as having no extractor.
    static void setCustomInfoExtractor(const HVAppleScriptInfoExtractorClass& extractorClass);
    template <AdoptsAppleScriptInfoExtractor T>
    static void setCustomInfoExtractor()
    {
        setCustomInfoExtractor(HVAppleScriptInfoExtractorClass::of<T>());
    }
    static std::optional<HVAppleScriptInfoExtractorClass> customInfoExtractor();

    // The class registered for an identifier, when there is one.
    static std::optional<HVAppleScriptInfoExtractorClass> infoExtractorForBundleIdentifier(const QString& bundleIdentifier);
    // Copies of the table and of the no-extractor set.
    static QHash<QString, HVAppleScriptInfoExtractorClass> extractorRegistry();
    static QSet<QString> noInfoExtractorBundleIdentifiers();

    // Picks the extractor for the activity's bundle identifier (searching
    // the application's bundle once for the opt-in key when none is
    // registered), runs it and records the consent state. Without a bundle
    // identifier the details stay untouched; without an extractor
    // `noInfoExtractorFound` is set.
    static void callInfoExtractorForActivity(HVActivity& activity);

    // Writes the consent state into the activity's details when it is still
    // `notDetermined` and the activity has a bundle identifier (never
    // prompting).
    static void recordAutomationConsentForActivity(HVActivity& activity);

    // Asks the system whether automation of the application is allowed,
    // waiting at most 100 ms. Answers `notDetermined` at once while another
    // check is in flight (also after a timed-out wait, until that check
    // ends), `timedOut` when no answer came in time; never `unknown`.
    static AutomationConsentState automationConsentForBundleIdentifier(const QString& bundleIdentifier,
                                                                       bool promptIfNeeded);
    // Whether a consent check is running in the background now.
    static bool isConsentCheckInFlight();

    // The bundle folder that holds `executablePath`: the nearest of the path
    // and its parents (at most 21 examined) whose last component ends in
    // ".app"; nothing when the walk stops without one.
    static std::optional<QString> bundlePathForExecutable(const QString& executablePath);

    // Empties the table, the no-extractor set, the custom class and the
    // installed registration table, and lets `load` run again. Does not
    // touch a consent check in flight.
    static void resetForTesting();
};
