#pragma once

// What an export writes: the file type, how durations read and, for the
// Advanced report, whether short entries and the grouping go into it.

#include "HalvikUI/reports/writers/ReportFormats.h"

#include <QObject>

struct ExportSettings {
    using ExportType = ReportExportType;
    using DurationFormat = ReportDurationFormat;

    ExportType exportType = ExportType::xlsx;
    DurationFormat durationFormat = DurationFormat::hoursMinutesSeconds;
    // Rows below the duration threshold go into the Advanced export too.
    bool includeBelowDurationThresholdEntries = false;
    // The Advanced export keeps its tree (else only its leaves, each with
    // its groups' titles).
    bool groupInExport = true;

    friend bool operator==(const ExportSettings&, const ExportSettings&) = default;

    class Builder;
};

// The export settings being edited (the controls write here). Stored in
// the main application's preferences under "ExportSettings_exportType",
// "ExportSettings_durationFormat", "ExportSettings_includeBelowDurationThresholdEntries"
// and "ExportSettings_groupInExport" when made with `boundToPreferences`.
class ExportSettings::Builder : public QObject {
    Q_OBJECT
    Q_PROPERTY(int exportType READ exportTypeRaw WRITE setExportTypeRaw NOTIFY changed)
    Q_PROPERTY(int durationFormat READ durationFormatRaw WRITE setDurationFormatRaw NOTIFY changed)

public:
    explicit Builder(ExportSettings settings = {}, bool storesInPreferences = false);
    // Read from the main application's preferences; every change is stored.
    static Builder* boundToPreferences(QObject* parent = nullptr);

    ExportSettings exportSettings() const { return m_settings; }
    void setExportType(ExportType type);
    void setDurationFormat(DurationFormat format);
    void setIncludeBelowDurationThresholdEntries(bool include);
    void setGroupInExport(bool group);

    int exportTypeRaw() const { return int(m_settings.exportType); }
    void setExportTypeRaw(int raw);
    int durationFormatRaw() const { return int(m_settings.durationFormat); }
    void setDurationFormatRaw(int raw);

signals:
    void changed();

private:
    void update(const ExportSettings& settings);
    ExportSettings m_settings;
    bool m_stores = false;
};
