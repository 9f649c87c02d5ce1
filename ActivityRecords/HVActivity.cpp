#include "ActivityRecords/HVActivity.h"

HVActivity::HVActivity(std::shared_ptr<RunningApplication> application, std::shared_ptr<HVActivityDetails> details)
    : m_application(std::move(application))
{
    if (m_application) {
        m_applicationProcessIdentifier = m_application->processIdentifier();
        m_applicationBundleIdentifier = m_application->bundleIdentifier();
        m_applicationExecutableURL = m_application->executableURL();
    }
    setDetails(std::move(details));
}

void HVActivity::setDetails(std::shared_ptr<HVActivityDetails> details)
{
    m_details = details ? std::move(details) : HVActivityDetails::create();
}

bool HVActivity::isEqual(const HVActivity* other) const
{
    if (!other) return false;
    return m_applicationProcessIdentifier == other->m_applicationProcessIdentifier
        && m_details->isEqual(other->m_details.get());
}

QString HVActivity::description() const
{
    const std::optional<QString> bundleIdentifier =
        m_application ? m_application->bundleIdentifier() : std::optional<QString>();
    const pid_t pid = m_application ? m_application->processIdentifier() : m_applicationProcessIdentifier;
    return QStringLiteral("application: ") + bundleIdentifier.value_or(QStringLiteral("(nil)"))
        + QStringLiteral(" (") + QString::number(pid) + QStringLiteral(")\n") + m_details->description()
        + QStringLiteral("\nfullscreen: ") + (m_isFullscreen ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(" hasFileSheet: ") + (m_hasFileSheet ? QStringLiteral("true") : QStringLiteral("false"));
}
