#pragma once

// "halvik2" URLs: halvik2://<route>/<path>?<query>. Routes are registered
// by name (the host, compared case-insensitively); `handle` answers whether
// a route took the URL. URLs of another scheme, too long, malformed or
// without a registered route are not taken.

#include "applevents/AppleEventManager.h"

#include <QString>
#include <QUrl>

#include <functional>

class URLHandler {
public:
    enum class Environment { mainApplication, helper };
    using Route = std::function<bool(const QUrl& url, Environment environment)>;

    static inline const QString scheme = QStringLiteral("halvik2");
    static constexpr int maximumURLLength = 8192;

    static bool handle(const QString& urlString, Environment environment);
    // The helper's 'GURL' handler: the event's direct parameter is the URL.
    static void handleGetURLWithEvent(const AppleEvent& event, AERecord* reply);

    // Replaces an earlier route of the same name.
    static void registerRoute(const QString& name, Route route);
    static void removeRoute(const QString& name);
    static void resetForTesting();
};
