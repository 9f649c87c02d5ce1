#pragma once

// The shell's access to the real main window and preferences window.

#include "shell/ShellAccess.h"

#include <memory>

class GroupingListViewController;
class MainWindowController;
class PreferencesWindowControllerWithUndo;

class MainWindowShellAdapter final : public MainWindowShellAccess {
public:
    explicit MainWindowShellAdapter(MainWindowController& controller);
    ~MainWindowShellAdapter() override;
    bool setPickerDateRange(const CalendarUnitDateRange& range) override;
    void selectLayout(int index) override;
    void selectDetailGroupingMode(int segment) override;
    void editTaskActivity(qint64 timeEntryID) override;
    ProjectListShellAccess* projectListController() override;

private:
    class ProjectList;
    MainWindowController& m_controller;
    std::unique_ptr<ProjectList> m_projectList;
};

class PreferencesWindowShellAdapter final : public PreferencesWindowShellAccess {
public:
    explicit PreferencesWindowShellAdapter(PreferencesWindowControllerWithUndo& controller) : m_controller(controller) {}
    void showWindowAndCenter() override;
    void selectPane(ViewController& pane) override;
    ViewController* currentPane() const override;
    QString paneIdentifier(const ViewController& pane) const override;
    void selectOrAddIntegration(ViewController& integrationsPane, const IntegrationDescriptor& descriptor) override;

private:
    PreferencesWindowControllerWithUndo& m_controller;
};
