#pragma once

// The Reports layout's settings controllers in the right sidebar: the
// column report's column settings, the Advanced report's settings and the
// export settings with the export button.
//
// Main thread only. Each controller builds its view when first asked.

#include "HalvikUI/reports/ExportSettings.h"
#include "HalvikUI/reports/ReportColumns.h"
#include "HalvikUI/reports/ReportSettings.h"

#include "appkit/Button.h"
#include "appkit/ViewController.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>

// MARK: - Column settings

class ReportColumnSettingsController;

class ReportColumnSettingsControllerDelegate {
public:
    virtual ~ReportColumnSettingsControllerDelegate() = default;
    // The settings changed; `prototypes` carries a sort order the user
    // picked (none: the sort order stays).
    virtual void reportColumnSettingsControllerDidChange(
        ReportColumnSettingsController& controller,
        const std::optional<ReportColumnSortDescriptorPrototypes>& prototypes) = 0;
};

// A check box per column kind and a pop-up of the included entities. The
// settings are stored in the main application's preferences under
// "ReportColumnSettingsController_settings" (JSON) and read back at
// creation (unknown columns dropped; a set without any column, or a value
// that does not read, gives the defaults). The last visible column's check
// box cannot be cleared.
class ReportColumnSettingsController : public ViewController {
    Q_OBJECT

public:
    static const QString settingsKey;  // "ReportColumnSettingsController_settings"

    ReportColumnSettingsController();
    ~ReportColumnSettingsController() override;

    // The current settings (replayed), changed by the controls.
    const rx::BehaviorRelay<ReportColumnGrouping::Settings>& reportColumnGroupingSettings() const { return m_settings; }
    // Sets the controls and the relay (stored).
    void setSettings(const ReportColumnGrouping::Settings& settings);

    void setDelegate(ReportColumnSettingsControllerDelegate* delegate) { m_delegate = delegate; }
    ReportColumnSettingsControllerDelegate* delegate() const { return m_delegate; }

    // The controls (after the view loaded).
    Button* checkBox(ReportColumnType type) const;
    QComboBox* includedEntitiesPopUp() const { return m_entities; }
    // Resets the sort order to the built-in one through the delegate.
    Button* resetSortOrderButton() const { return m_resetSort; }

    // The built-in sort order: duration descending, project and title
    // ascending.
    static ReportColumnSortDescriptorPrototypes builtInSortDescriptors();

    // Stored settings (absent or invalid: the defaults).
    static ReportColumnGrouping::Settings storedSettings();

    void loadView() override;

private:
    void controlsChanged();
    rx::BehaviorRelay<ReportColumnGrouping::Settings> m_settings;
    ReportColumnSettingsControllerDelegate* m_delegate = nullptr;
    std::map<ReportColumnType, QPointer<Button>> m_checkBoxes;
    QPointer<QComboBox> m_entities;
    QPointer<Button> m_resetSort;
    bool m_updating = false;
};

// MARK: - Advanced report settings

// Edits a `ReportSettings::Builder`. Properties observed by the layout:
// "reportSettingsBuilder" (the builder, replaced when the settings are
// reset) and "notGroupingByRawData" (false while every entry is a row of
// its own).
class ReportSettingsController : public ViewController {
    Q_OBJECT
    Q_PROPERTY(ReportSettingsBuilderPointer reportSettingsBuilder READ reportSettingsBuilder NOTIFY
                   reportSettingsBuilderChanged)
    Q_PROPERTY(bool notGroupingByRawData READ notGroupingByRawData NOTIFY notGroupingByRawDataChanged)

public:
    static const QString settingsKey;  // "ReportSettingsController_settings"

    ReportSettingsController();
    ~ReportSettingsController() override;

    ReportSettingsBuilderPointer reportSettingsBuilder() const { return m_builder; }
    bool notGroupingByRawData() const { return m_notGroupingByRawData; }
    // A new builder holding `settings` (announced).
    void resetSettings(const ReportSettings& settings);

    // The controls (after the view loaded).
    Button* taskActivitiesCheckBox() const { return m_tasks; }
    Button* appActivitiesCheckBox() const { return m_apps; }
    QComboBox* groupingPopUp() const { return m_grouping; }
    Button* taskActivityPropertyCheckBox(int member) const;
    Button* appActivityPropertyCheckBox(int member) const;
    Button* includeAppActivitiesThatArePartOfATaskActivityCheckBox() const { return m_includeParts; }
    QLineEdit* titleField() const { return m_title; }

    // Stored settings (absent or invalid: the defaults).
    static ReportSettings storedSettings();

    void loadView() override;

signals:
    void reportSettingsBuilderChanged();
    void notGroupingByRawDataChanged();

private:
    void builderChanged();
    void readControls();
    void fillControls();
    QPointer<ReportSettings::Builder> m_builder;
    bool m_notGroupingByRawData = true;
    QPointer<Button> m_tasks;
    QPointer<Button> m_apps;
    QPointer<QComboBox> m_grouping;
    std::map<int, QPointer<Button>> m_taskProperties;
    std::map<int, QPointer<Button>> m_appProperties;
    QPointer<Button> m_includeParts;
    QPointer<QLineEdit> m_title;
    bool m_updating = false;
};

// MARK: - Export settings

class ExportSettingsController;

class ExportSettingsControllerDelegate {
public:
    virtual ~ExportSettingsControllerDelegate() = default;
    virtual void exportSettingsControllerDidRequestExport(ExportSettingsController& controller) = 0;
};

// Two pop-ups (file type, duration format), two switches (group, short
// entries) and the export button, which asks the delegate to export.
class ExportSettingsController : public ViewController {
    Q_OBJECT

public:
    ExportSettingsController();
    ~ExportSettingsController() override;

    ExportSettings::Builder* exportSettingsBuilder() const { return m_builder; }

    // Weak: the delegate outlives the controller or clears itself.
    void setDelegate(ExportSettingsControllerDelegate* delegate) { m_delegate = delegate; }
    ExportSettingsControllerDelegate* delegate() const { return m_delegate; }

    // The controls (they exist once the view loaded; `view()` loads it).
    QComboBox* exportTypePopUp() const { return m_exportType; }
    QComboBox* durationFormatPopUp() const { return m_durationFormat; }
    Button* shouldGroupSwitch() const { return m_shouldGroup; }
    Button* includeShortEntriesSwitch() const { return m_includeShort; }
    Button* exportButton() const { return m_exportButton; }

    // The export button's title for an export type ("Export…", "Print…").
    static QString exportButtonTitle(ExportSettings::ExportType type);

    void loadView() override;

private:
    void fillControls();
    QPointer<ExportSettings::Builder> m_builder;
    ExportSettingsControllerDelegate* m_delegate = nullptr;
    QPointer<QComboBox> m_exportType;
    QPointer<QComboBox> m_durationFormat;
    QPointer<Button> m_shouldGroup;
    QPointer<Button> m_includeShort;
    QPointer<Button> m_exportButton;
};
