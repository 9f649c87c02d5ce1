#include "HalvikUI/activitylists/UnifiedGroupingSettingsController.h"

#include "foundation/Localization.h"

#include <QCheckBox>
#include <QVBoxLayout>
#include <QWidget>

UnifiedGroupingSettingsController::UnifiedGroupingSettingsController(std::shared_ptr<UnifiedGrouping> boundTo,
                                                                     bool includeAdditionalSettings)
    : m_grouping(std::move(boundTo)), m_includeAdditionalSettings(includeAdditionalSettings)
{
}

UnifiedGroupingSettingsController::~UnifiedGroupingSettingsController() = default;

void UnifiedGroupingSettingsController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    m_byProject = new QCheckBox(Localization::localizedString(
        "Group by project", "Layout: Details: Unified settings: Switch that groups the activities by project first."));
    m_wrap = new QCheckBox(Localization::localizedString(
        "Show app activities inside time entries",
        "Layout: Details: Unified settings: Switch that puts the app activities recorded during a time entry below it."));
    layout->addWidget(m_byProject);
    layout->addWidget(m_wrap);
    if (m_includeAdditionalSettings) {
        m_titles = new QCheckBox(Localization::localizedString(
            "Show window titles", "Layout: Details: Unified settings: Switch that groups each application's activities by title."));
        layout->addWidget(m_titles);
    }
    setView(view);
    refresh();
    for (QCheckBox* box : {m_byProject.data(), m_wrap.data(), m_titles.data()})
        if (box) QObject::connect(box, &QCheckBox::toggled, this, [this](bool) { store(); });
    if (m_grouping)
        m_grouping->updateSubject().subscribe([this](const rx::Unit&) { refresh(); }).disposed(m_disposeBag);
}

void UnifiedGroupingSettingsController::refresh()
{
    if (!m_grouping) return;
    const auto settings = m_grouping->settings();
    const auto set = [](QCheckBox* box, bool value) {
        if (!box || box->isChecked() == value) return;
        const bool blocked = box->blockSignals(true);
        box->setChecked(value);
        box->blockSignals(blocked);
    };
    set(m_byProject, settings.groupByProject);
    set(m_wrap, settings.wrapInTaskActivityGroup);
    set(m_titles, settings.showTitles);
}

void UnifiedGroupingSettingsController::store()
{
    if (!m_grouping) return;
    auto settings = m_grouping->settings();
    if (m_byProject) settings.groupByProject = m_byProject->isChecked();
    if (m_wrap) settings.wrapInTaskActivityGroup = m_wrap->isChecked();
    if (m_titles) settings.showTitles = m_titles->isChecked();
    m_grouping->setSettings(settings);
}
