#pragma once

// The tracking side's process-wide objects in one place, made on first use
// under one lock; the resets are for tests.

#include "HalvikUI/URLHandler.h"

#include <QMap>
#include <QString>

class HelperHelper;
class InfoLogger;
class StatusItemInfoProvider;
class TaskActivityQuickStartProvider;
class UpdateHandler;

namespace TrackingState {

InfoLogger& infoLogger();
void resetInfoLogger();
HelperHelper& helperHelper();
StatusItemInfoProvider& statusItemInfoProvider();
TaskActivityQuickStartProvider& quickStartProvider();
UpdateHandler& updateHandler();

// A copy of the URL routes, and changes to them.
QMap<QString, URLHandler::Route> urlRoutes();
void setURLRoute(const QString& name, URLHandler::Route route);

// Everything above (the shared InfoLogger stops sampling).
void resetForTesting();
void resetHelperHelper();
void resetStatusItemInfoProvider();
void resetQuickStartProvider();
void resetUpdateHandler();
void resetURLRoutes();

}  // namespace TrackingState
