#pragma once

// Software updates. This build has no updater: `updater()` and
// `userDriver()` answer null, and callers hide or skip what needs them.

#include <memory>

class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;              // user-initiated
    virtual void checkForUpdatesInBackground() = 0;
};

class StandardUserDriver {
public:
    virtual ~StandardUserDriver() = default;
};

class UpdateHandler {
public:
    static UpdateHandler& sharedInstance();
    static void resetSharedInstanceForTesting();

    SoftwareUpdater* updater() const { return m_updater.get(); }
    StandardUserDriver* userDriver() const { return m_userDriver.get(); }

    // Tests.
    void setUpdaterForTesting(std::shared_ptr<SoftwareUpdater> updater, std::shared_ptr<StandardUserDriver> driver)
    {
        m_updater = std::move(updater);
        m_userDriver = std::move(driver);
    }

private:
    std::shared_ptr<SoftwareUpdater> m_updater;
    std::shared_ptr<StandardUserDriver> m_userDriver;
};
