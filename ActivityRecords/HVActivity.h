#pragma once

#include "ActivityRecords/HVActivityDetails.h"
#include "accessibility/Accessibility.h"
#include "appkit/Workspace.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <sys/types.h>

#include <memory>
#include <optional>

// One sample of the user's activity: the running application and the
// details the extractors fill, plus what the helper read through the
// Accessibility interface. Never coded; it stays inside one process.
class HVActivity {
public:
    // Takes the application's process identifier, bundle identifier and
    // executable now; keeps `details` itself (not a copy), so whoever holds
    // the same details object sees every change the extractors make.
    HVActivity(std::shared_ptr<RunningApplication> application, std::shared_ptr<HVActivityDetails> details);
    static std::shared_ptr<HVActivity> initWithRunningApplication(std::shared_ptr<RunningApplication> application,
                                                                  std::shared_ptr<HVActivityDetails> details)
    {
        return std::make_shared<HVActivity>(std::move(application), std::move(details));
    }

    const std::shared_ptr<RunningApplication>& application() const { return m_application; }
    pid_t applicationProcessIdentifier() const { return m_applicationProcessIdentifier; }
    const std::optional<QString>& applicationBundleIdentifier() const { return m_applicationBundleIdentifier; }
    const std::optional<QUrl>& applicationExecutableURL() const { return m_applicationExecutableURL; }

    // Never null: setting null installs a fresh record.
    const std::shared_ptr<HVActivityDetails>& details() const { return m_details; }
    void setDetails(std::shared_ptr<HVActivityDetails> details);

    bool isFullscreen() const { return m_isFullscreen; }
    void setIsFullscreen(bool value) { m_isFullscreen = value; }

    bool hasFileSheet() const { return m_hasFileSheet; }
    void setHasFileSheet(bool value) { m_hasFileSheet = value; }

    const std::optional<QList<AXUIElement>>& accessibilityWindows() const { return m_accessibilityWindows; }
    void setAccessibilityWindows(const std::optional<QList<AXUIElement>>& windows) { m_accessibilityWindows = windows; }

    // The same process and equal details; the other fields do not count.
    bool isEqual(const HVActivity* other) const;
    friend bool operator==(const HVActivity& a, const HVActivity& b) { return a.isEqual(&b); }

    // Reads the application's bundle identifier and process identifier as
    // they are at this moment.
    QString description() const;

private:
    std::shared_ptr<RunningApplication> m_application;
    pid_t m_applicationProcessIdentifier = 0;
    std::optional<QString> m_applicationBundleIdentifier;
    std::optional<QUrl> m_applicationExecutableURL;
    std::shared_ptr<HVActivityDetails> m_details;
    bool m_isFullscreen = false;
    bool m_hasFileSheet = false;
    std::optional<QList<AXUIElement>> m_accessibilityWindows;
};
