#pragma once

// The tables of call recognition, built once per process on first use from
// the built-in data (CallRecognitionTables.cpp, the one place that lists
// applications) and the helper preferences that adjust it; read-only
// afterwards. Thread-safe.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class CallRecognitionTables {
public:
    // A bundle-identifier fragment and the service it names.
    using FragmentAndService = std::pair<QString, QString>;

    // The known call applications: the built-in fragments, then the
    // fragments of "RunningCallDetector_extraAppsForCallTracking"
    // ("fragment:service"), a user entry replacing a built-in one with the
    // same fragment. Ordered longest fragment first (equal lengths by the
    // fragment's text), so the first match is the most specific one.
    static const QList<FragmentAndService>& appsForCallTracking();

    // Exact bundle identifiers (and the pseudo-identifiers "TeamViewer" and
    // "FaceTime") that never hold calls: the built-in list and versioned
    // ranges, plus "RunningCallDetector_appsWithCallTrackingDisabled", minus
    // "RunningCallDetector_appsWithCallTrackingEnabled".
    static const QSet<QString>& appsWithCallTrackingDisabled();

    // The known web browsers' bundle identifiers (HalvikDatabase's
    // ApplicationList::webBrowsing) plus "com.apple.WebKit.GPU".
    static const QStringList& webBrowserBundleIdentifiers();

    // Web hosts of the browser-based meeting services.
    static QString googleMeetHost();
    static QString wherebyHost();

    // The service named by the first fragment `bundleIdentifier` contains
    // (case-sensitive), if any.
    static std::optional<QString> serviceForBundleIdentifier(const QString& bundleIdentifier);
    // Excluded: in appsWithCallTrackingDisabled, or beginning with
    // "com.steinberg" / "net.steinberg" in any case.
    static bool isCallTrackingDisabled(const QString& bundleIdentifier);

    // The built-in data alone (for tests and documentation).
    static QList<FragmentAndService> builtInAppsForCallTracking();
    static QStringList builtInDisabledIdentifiers();  // the literal list, as written (with its duplicate)
    static QStringList builtInVersionedDisabledIdentifiers();

    // Forgets the built tables, so the next use reads the preferences again.
    static void resetForTesting();
};
