#pragma once

// The Screen Time integration's notifications and the link they carry.

#include <QString>

class ScreenTimeIntegrationNotificationHandler {
public:
    // The exact text of the link that shows today's activities.
    static inline const QString presentScreenTimeURL = QStringLiteral("halvik2://presentScreenTime");
};
