#include "HalvikUI/reports/ExportSettings.h"

#include "HalvikLegacy/MainAppPreferences.h"

namespace {

const QString exportTypeKey = QStringLiteral("ExportSettings_exportType");
const QString durationFormatKey = QStringLiteral("ExportSettings_durationFormat");
const QString includeShortKey = QStringLiteral("ExportSettings_includeBelowDurationThresholdEntries");
const QString groupKey = QStringLiteral("ExportSettings_groupInExport");

}  // namespace

ExportSettings::Builder::Builder(ExportSettings settings, bool storesInPreferences)
    : m_settings(settings), m_stores(storesInPreferences)
{
}

ExportSettings::Builder* ExportSettings::Builder::boundToPreferences(QObject* parent)
{
    const MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    ExportSettings settings;
    if (auto raw = preferences.getInt(exportTypeKey))
        if (auto type = reportExportTypeFromRaw(int(*raw))) settings.exportType = *type;
    if (auto raw = preferences.getInt(durationFormatKey))
        if (auto format = reportDurationFormatFromRaw(int(*raw))) settings.durationFormat = *format;
    if (auto value = preferences.getBool(includeShortKey)) settings.includeBelowDurationThresholdEntries = *value;
    if (auto value = preferences.getBool(groupKey)) settings.groupInExport = *value;
    auto* builder = new Builder(settings, true);
    builder->setParent(parent);
    return builder;
}

void ExportSettings::Builder::update(const ExportSettings& settings)
{
    if (settings == m_settings) return;
    m_settings = settings;
    if (m_stores) {
        MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
        preferences.setInt(int(settings.exportType), exportTypeKey);
        preferences.setInt(int(settings.durationFormat), durationFormatKey);
        preferences.setBool(settings.includeBelowDurationThresholdEntries, includeShortKey);
        preferences.setBool(settings.groupInExport, groupKey);
    }
    Q_EMIT changed();
}

void ExportSettings::Builder::setExportType(ExportType type)
{
    ExportSettings next = m_settings;
    next.exportType = type;
    update(next);
}

void ExportSettings::Builder::setDurationFormat(DurationFormat format)
{
    ExportSettings next = m_settings;
    next.durationFormat = format;
    update(next);
}

void ExportSettings::Builder::setIncludeBelowDurationThresholdEntries(bool include)
{
    ExportSettings next = m_settings;
    next.includeBelowDurationThresholdEntries = include;
    update(next);
}

void ExportSettings::Builder::setGroupInExport(bool group)
{
    ExportSettings next = m_settings;
    next.groupInExport = group;
    update(next);
}

void ExportSettings::Builder::setExportTypeRaw(int raw)
{
    if (auto type = reportExportTypeFromRaw(raw)) setExportType(*type);
}

void ExportSettings::Builder::setDurationFormatRaw(int raw)
{
    if (auto format = reportDurationFormatFromRaw(raw)) setDurationFormat(*format);
}
