#include "HalvikUI/SampleCategories.h"

#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "foundation/Localization.h"
#include "foundation/Log.h"

#include <QColor>

namespace {

const QString projectsKey = QStringLiteral("SampleCategories.sampleProjectsCreated");
const QString filtersKey = QStringLiteral("SampleCategories.sampleFiltersCreated");

const Log::Logger& logger()
{
    static const Log::Logger log(QStringLiteral("info.kestrova.Halvik2"), QStringLiteral("SampleCategories"));
    return log;
}

struct Shared {
    std::mutex mutex;
    std::unique_ptr<HalvikAnalyticsAdapter> adapter;
};

Shared& shared()
{
    static Shared s;
    return s;
}

}  // namespace

bool SampleCategories::sampleProjectsCreated()
{
    return MainAppPreferences::sharedInstance().getBool(projectsKey).value_or(false);
}

void SampleCategories::setSampleProjectsCreated(bool value)
{
    MainAppPreferences::sharedInstance().setBool(value, projectsKey);
}

bool SampleCategories::sampleFiltersCreated()
{
    return MainAppPreferences::sharedInstance().getBool(filtersKey).value_or(false);
}

void SampleCategories::setSampleFiltersCreated(bool value)
{
    MainAppPreferences::sharedInstance().setBool(value, filtersKey);
}

void SampleCategories::createSampleProjects(DatabaseMutator& mutator)
{
    const Project work = mutator.insertProject(
        std::nullopt, Localization::localizedString("Client Work", "Sample Projects: Title of the sample client project."),
        std::nullopt, std::nullopt, QColor(0x3b, 0x82, 0xf6), 0.5, true, std::nullopt, {});
    mutator.insertProject(std::nullopt, Localization::localizedString("Website", "Sample Projects: Title of the sample sub-project."),
                          work.id, std::nullopt, QColor(0x22, 0xc5, 0x5e), 0.5, true, std::nullopt, {});
    mutator.insertProject(std::nullopt, Localization::localizedString("Admin", "Sample Projects: Title of the sample admin project."),
                          std::nullopt, std::nullopt, QColor(0xf5, 0x9e, 0x0b), 0, true, std::nullopt, {});
}

void SampleCategories::createSampleFilters(DatabaseMutator& mutator)
{
    mutator.insertFilter(Localization::localizedString("All Activities", "Sample Filters: Title of the sample filter."),
                         std::nullopt, true, {});
}

HalvikAnalyticsAdapter& HalvikAnalyticsAdapter::sharedInstance()
{
    std::lock_guard lock(shared().mutex);
    if (!shared().adapter) shared().adapter = std::make_unique<HalvikAnalyticsAdapter>();
    return *shared().adapter;
}

void HalvikAnalyticsAdapter::resetForTesting()
{
    std::lock_guard lock(shared().mutex);
    shared().adapter.reset();
}

void HalvikAnalyticsAdapter::tryUploadingEvents()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_requests;
    }
    logger().info(QStringLiteral("Usage events stay on this computer; nothing is uploaded"));
}

int HalvikAnalyticsAdapter::uploadRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

AnalyticsDateErrorLogger& AnalyticsDateErrorLogger::sharedInstance()
{
    static AnalyticsDateErrorLogger instance;
    return instance;
}

void AnalyticsDateErrorLogger::logDateError(const QString& context, const QDateTime& date)
{
    AnalyticsWrapper::logEvent(QStringLiteral("DateRangePicker.dateError"),
                               {{QStringLiteral("context"), context}, {QStringLiteral("date"), date.toString(Qt::ISODate)}});
}
