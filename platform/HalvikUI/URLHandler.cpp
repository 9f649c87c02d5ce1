#include "HalvikUI/URLHandler.h"

#include "HalvikUI/TrackingState.h"

#include "foundation/Log.h"

namespace {
Log::Logger urlLog()
{
    return Log::Logger(QStringLiteral("info.kestrova.HalvikUI"), QStringLiteral("URLHandler"));
}
}  // namespace

bool URLHandler::handle(const QString& urlString, Environment environment)
{
    if (urlString.isEmpty() || urlString.size() > maximumURLLength) return false;
    const QUrl url(urlString, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(scheme, Qt::CaseInsensitive) != 0) return false;
    const QString route = url.host().toLower();
    if (route.isEmpty()) return false;
    const auto routes = TrackingState::urlRoutes();
    const auto found = routes.constFind(route);
    if (found == routes.constEnd()) {
        urlLog().info(QStringLiteral("No route for a \"%1\" URL (%2).").arg(scheme, route));
        return false;
    }
    return found.value()(url, environment);
}

void URLHandler::handleGetURLWithEvent(const AppleEvent& event, AERecord* /*reply*/)
{
    const auto parameter = event.directParameter();
    if (!parameter) return;
    const auto text = parameter->text();
    if (!text) return;
    handle(*text, Environment::helper);
}

void URLHandler::registerRoute(const QString& name, Route route)
{
    if (name.isEmpty()) return;
    TrackingState::setURLRoute(name.toLower(), std::move(route));
}

void URLHandler::removeRoute(const QString& name)
{
    TrackingState::setURLRoute(name.toLower(), {});
}

void URLHandler::resetForTesting()
{
    TrackingState::resetURLRoutes();
}
