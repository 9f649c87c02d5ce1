#pragma once

// The Calendar pane: gives the calendar source access to the calendars
// folder, switches calendar events on the timeline on and off, chooses the
// calendars whose events show and hides canceled ones. It owns no calendar
// data: access and the calendars come from `AppleCalendarEventSource`, every
// choice is a preference of `MainAppPreferences`.
//
// The pane describes its content as stacked elements and rebuilds it on
// every appearance, on the source's `changedSignal` and on changes of the
// enabling preference (those two only while the pane is shown). Full access
// shows the settings with the list of calendars, anything else an
// explanation with the activation button. Every view is new after a
// rebuild except the help button in the bottom-right corner.
//
// Main thread only.

#include "HalvikUI/StackedElementsViewController.h"
#include "appkit/Bindings.h"
#include "appkit/Button.h"
#include "kits/PreferencesWindowController.h"

#pragma push_macro("forever")
#pragma push_macro("emit")
#undef forever
#undef emit
#include "rx/Rx.h"
#pragma pop_macro("emit")
#pragma pop_macro("forever")

#include <QCheckBox>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>

#include <utility>
#include <vector>

class AppleCalendarEventSource;

// NSWorkspace.PreferencePane: the settings places the application sends
// the user to. Calendar access is granted in the calendars folder here.
enum class WorkspacePreferencePane : int { calendarAccess = 2 };

class CalendarPreferencesViewController final : public StackedElementsViewController, public PreferencePane {
    Q_OBJECT

public:
    CalendarPreferencesViewController();
    ~CalendarPreferencesViewController() override;

    QString preferencePaneIdentifier() const override;
    QString preferencePaneTitle() const override;
    QIcon toolbarItemImage() const override;

    bool buildsViewsImmediately() const override { return true; }
    EdgeInsets stackInsets() const override { return {20, 80, 20, 80}; }
    bool shouldSizeElementToFillWidth(const StackedElement&) const override { return false; }
    // The stack begins 80 points in and reaches 20 points from the right
    // edge, so that the calendar list, which ends beside the help button,
    // lies inside it (a view is drawn only inside its parent). Every other
    // element keeps its own width from the leading edge, so the content
    // keeps the 80-point margin on the right as well.
    void addStackViewConstraints() override;

    void loadView() override;
    void viewWillAppear() override;

    // Actions.
    void authorizeAccessButtonClicked();
    // On when the sender is a check box that is on; any other sender turns
    // calendar events off.
    void integrationEnabledCheckboxClicked(QObject* sender);
    void calendarCheckboxClicked();
    void helpButtonClicked();

    // NSWorkspace.openSystemPreferences(pane:): the calendar access place
    // is the calendars folder, shown in the file manager.
    void openSystemPreferences(WorkspacePreferencePane pane);

    // The help page's address.
    static QUrl helpURL();
    // The info text's link that reveals the calendars folder.
    static QString revealFolderLink();

    // What the current content shows (tests, screenshots).
    QPushButton* helpButton() const { return m_helpButton.data(); }
    Button* activationButton() const { return m_activationButton.data(); }
    QCheckBox* canceledEventsCheckbox() const { return m_canceledEventsCheckbox.data(); }
    QCheckBox* integrationEnabledCheckbox() const { return m_integrationEnabledCheckbox.data(); }
    QScrollArea* calendarList() const { return m_calendarList.data(); }
    const std::vector<std::pair<QPointer<QCheckBox>, QString>>& allCheckboxes() const { return m_allCheckboxes; }
    // How many rebuilds ran (tests).
    int rebuildCount() const { return m_rebuildCount; }

    void rebuildElements();

private:
    struct Content {
        std::vector<StackedElementPointer> elements;
        std::vector<LayoutConstraint::Pointer> constraints;
    };
    Content makeNoAccessContent();
    Content makeGrantedContent();
    QScrollArea* makeCalendarList();
    void placeHelpButton();
    void retireMadeViews();
    QWidget* adopt(QWidget* view);

    rx::DisposeBag m_disposeBag;
    AppleCalendarEventSource& m_eventSource;
    QPointer<QPushButton> m_helpButton;
    std::vector<std::pair<QPointer<QCheckBox>, QString>> m_allCheckboxes;

    BindingController m_bindings;
    // The views of the current content (new at every rebuild).
    std::vector<QPointer<QWidget>> m_madeViews;
    std::vector<LayoutConstraint::Pointer> m_extraConstraints;
    std::vector<LayoutConstraint::Pointer> m_helpButtonConstraints;
    QPointer<Button> m_activationButton;
    QPointer<QCheckBox> m_canceledEventsCheckbox;
    QPointer<QCheckBox> m_integrationEnabledCheckbox;
    QPointer<QScrollArea> m_calendarList;
    int m_rebuildCount = 0;
};
