#include "shell/ShellAdapters.h"

#include "HalvikDatabase/Integrations.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/GroupingListViewModel.h"
#include "HalvikUI/ProjectHelpers.h"
#include "appkit/OutlineView.h"
#include "appkit/SegmentedControl.h"
#include "appkit/Window.h"
#include "kits/DateRangePickerView.h"
#include "main-window/DetailLayout.h"
#include "main-window/GroupingListViewController.h"
#include "main-window/MainWindowContentViewController.h"
#include "main-window/MainWindowController.h"
#include "preferences/PreferencesPanes.h"
#include "preferences/PreferencesWindowControllerWithUndo.h"

#include <cstdlib>

namespace {

std::shared_ptr<const CombinedProjectsHolder> currentProjects()
{
    const auto wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper || !wrapper->db()) return nullptr;
    return wrapper->db()->combinedProjectsHolder().value();
}

}  // namespace

class MainWindowShellAdapter::ProjectList final : public ProjectListShellAccess {
public:
    explicit ProjectList(GroupingListViewController& list) : m_list(list) {}

    bool hasOutlineView() const override { return m_list.outlineView() != nullptr; }
    int numberOfRows() const override { return m_list.outlineView() ? m_list.outlineView()->numberOfRows() : 0; }

    std::vector<const ProjectWrapper*> selectedProjects(const CombinedProjectsHolder& holder) const
    {
        std::vector<const ProjectWrapper*> projects;
        for (const GroupingListElement& element : m_list.clickedOrSelectedItems()) {
            if (element.kind != GroupingListElement::Kind::project || !element.identifier) continue;
            const auto found = holder.projectWrappersByID.find(Identifier<Project>(*element.identifier));
            if (found != holder.projectWrappersByID.end() && found->second && found->second->backingEntity)
                projects.push_back(found->second);
        }
        return projects;
    }

    std::optional<QString> describeClickedOrSelectedItems() const override
    {
        const auto holder = currentProjects();
        if (!holder) return std::nullopt;
        const QString text = describeProjects(selectedProjects(*holder), true);
        if (text.isEmpty()) return std::nullopt;
        return text;
    }

    QList<qint64> clickedOrSelectedProjectIDs() const override
    {
        QList<qint64> ids;
        const auto holder = currentProjects();
        if (!holder) return ids;
        for (const ProjectWrapper* project : selectedProjects(*holder)) ids.push_back(project->backingEntity->id.rawValue);
        return ids;
    }

    void selectProjects(const std::vector<std::shared_ptr<const ProjectWrapper>>& wrappers) override
    {
        std::vector<GroupingListElement> elements;
        for (const auto& wrapper : wrappers)
            if (wrapper && wrapper->backingEntity)
                elements.push_back({GroupingListElement::Kind::project, wrapper->backingEntity->id.rawValue, wrapper->title()});
        m_list.selectItems(elements, true);
    }

    void selectAllActivitiesElement() override
    {
        std::vector<GroupingListElement> elements;
        if (m_list.model()) elements.push_back(m_list.model()->allActivitiesElement());
        m_list.selectItems(elements, false);
    }

private:
    GroupingListViewController& m_list;
};

MainWindowShellAdapter::MainWindowShellAdapter(MainWindowController& controller) : m_controller(controller) {}
MainWindowShellAdapter::~MainWindowShellAdapter() = default;

bool MainWindowShellAdapter::setPickerDateRange(const CalendarUnitDateRange& range)
{
    // A window that has not loaded yet reads the pending range when it does;
    // an open one shows the range at once (the picker sends its action, so
    // the lists follow as they do after a pick).
    CustomizedDateRangePickerView* picker = m_controller.dateRangePicker.data();
    if (!picker) return false;
    const std::optional<CalendarUnit> unit = calendarUnitFromRawValue(range.unit);
    if (!unit || std::llabs(range.offset) > DateRangePickerValue::maximumCount) return false;
    picker->setDateRange(DateRangePickerValue::calendarUnit(*unit, int(range.offset), int(range.hourShift)));
    return true;
}

void MainWindowShellAdapter::selectLayout(int index)
{
    m_controller.selectLayout(index);
}

void MainWindowShellAdapter::selectDetailGroupingMode(int segment)
{
    if (!m_controller.detailLayout) return;
    SegmentedControl* control = m_controller.detailLayout->modeSegment();
    if (!control) return;
    control->setSelectedSegment(segment);
    m_controller.detailLayout->segmentSelected(control);
}

void MainWindowShellAdapter::editTaskActivity(qint64 timeEntryID)
{
    m_controller.editTaskActivity(timeEntryID);
}

ProjectListShellAccess* MainWindowShellAdapter::projectListController()
{
    MainWindowContentViewController* content = m_controller.mainWindowContentViewController();
    if (!content || !content->projectListController) return nullptr;
    if (!m_projectList) m_projectList = std::make_unique<ProjectList>(*content->projectListController);
    return m_projectList.get();
}

void PreferencesWindowShellAdapter::showWindowAndCenter()
{
    m_controller.showPreferencesWindow();
    if (Window* window = m_controller.window()) window->center();
}

void PreferencesWindowShellAdapter::selectPane(ViewController& pane)
{
    m_controller.activatePane(&pane, false);
}

ViewController* PreferencesWindowShellAdapter::currentPane() const
{
    return m_controller.activePane();
}

QString PreferencesWindowShellAdapter::paneIdentifier(const ViewController& pane) const
{
    const auto* preferencePane = dynamic_cast<const PreferencePane*>(&pane);
    return preferencePane ? preferencePane->preferencePaneIdentifier() : QString();
}

void PreferencesWindowShellAdapter::selectOrAddIntegration(ViewController& integrationsPane, const IntegrationDescriptor& descriptor)
{
    if (auto* pane = dynamic_cast<IntegrationsPreferencesViewController*>(&integrationsPane))
        pane->selectOrAddIntegration(descriptor.rawValue());
}
