#pragma once

// The Unified mode's settings popover: switches bound to a UnifiedGrouping
// (each change is stored and regroups the lists through its update
// subject). The additional settings show only when asked for.

#include "HalvikUI/activitylists/GroupingModes.h"

#include "appkit/ViewController.h"

#include <QCheckBox>
#include <QPointer>

#include <memory>

class QCheckBox;

class UnifiedGroupingSettingsController : public ViewController {
public:
    UnifiedGroupingSettingsController(std::shared_ptr<UnifiedGrouping> boundTo, bool includeAdditionalSettings);
    ~UnifiedGroupingSettingsController() override;

    void loadView() override;

    // The switches (for tests and the screenshots).
    QCheckBox* wrapInTaskActivityGroupSwitch() const { return m_wrap; }
    QCheckBox* groupByProjectSwitch() const { return m_byProject; }
    // Absent without the additional settings.
    QCheckBox* showTitlesSwitch() const { return m_titles; }

private:
    void refresh();
    void store();

    std::shared_ptr<UnifiedGrouping> m_grouping;
    bool m_includeAdditionalSettings;
    QPointer<QCheckBox> m_wrap;
    QPointer<QCheckBox> m_byProject;
    QPointer<QCheckBox> m_titles;
    rx::DisposeBag m_disposeBag;
};
