#include "preferences/MenuItemPreferencesViewController.h"

#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "appkit/Workspace.h"
#include "foundation/Localization.h"
#include "kits/ShortcutRecorderView.h"
#include "shell/MakersSite.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

using PreferencesPaneIdentifiers::identifierWithSuffix;

// MARK: - CustomShortcutValidator

CustomShortcutValidator::CustomShortcutValidator()
{
    setAllowAnyShortcutWithOptionModifier(true);
}

bool CustomShortcutValidator::isShortcutAlreadyTakenInMenu(const KeyboardShortcut&, QString* explanation) const
{
    if (explanation) explanation->clear();
    return false;
}

// MARK: - The pane

MenuItemPreferencesViewController::MenuItemPreferencesViewController()
{
    setPreferredContentSize(QSize(600, 420));
    setTitle(preferencePaneTitle());
}

QString MenuItemPreferencesViewController::preferencePaneIdentifier() const
{
    return identifierWithSuffix(QStringLiteral("menuItem"));
}

QString MenuItemPreferencesViewController::preferencePaneTitle() const
{
    return L("Tracking", "Preferences: Tracking: Title of the preferences pane.");
}

bool MenuItemPreferencesViewController::accessibilityAvailable()
{
    return HVHelper::accessibilityAvailable();
}

QUrl MenuItemPreferencesViewController::accessibilityHelpURL()
{
    return MakersSite::url(accessibilityHelpPath, accessibilityHelpQuery);
}

void MenuItemPreferencesViewController::openAccessibilityPreferences()
{
    HVHelper::openAccessibilityPreferencePane();
}

void MenuItemPreferencesViewController::showAccessibilityPreferencesHelp()
{
    Workspace::sharedWorkspace().openURL(accessibilityHelpURL());
}

void MenuItemPreferencesViewController::loadView()
{
    auto* view = new QWidget;
    PaneForm form(view);

    auto* recorder = new ShortcutRecorderView;
    form.addRow(L("Start a timer:", "Preferences: Tracking: Label of the global shortcut that starts a timer."), recorder);
    form.addNote(L("Press this shortcut anywhere to start a timer.", "Preferences: Tracking: Note under the shortcut."));
    form.addSpacing(6);

    auto* suspend = new QCheckBox(L("Pause tracking while I am away", "Preferences: Tracking: Checkbox to suspend tracking upon idle."));
    form.addRow(L("When idle:", "Preferences: Tracking: Label of the idle settings."), suspend);
    auto* ask = new QCheckBox(L("Ask what I did when I come back", "Preferences: Tracking: Checkbox to ask for a task after idle."));
    form.addRow(QString(), ask);
    form.addSpacing(6);

    auto* callMode = new QComboBox;
    callMode->addItem(L("Ask with a notification", "Preferences: Tracking: Call notification mode."),
                      QVariant::fromValue(qint64(CallNotificationMode::askWithNotification)));
    callMode->addItem(L("Show the time entry editor", "Preferences: Tracking: Call notification mode."),
                      QVariant::fromValue(qint64(CallNotificationMode::showEditor)));
    callMode->addItem(L("Do nothing", "Preferences: Tracking: Call notification mode."),
                      QVariant::fromValue(qint64(CallNotificationMode::doNothing)));
    form.addRow(L("After a call:", "Preferences: Tracking: Label of the call notification mode."), callMode);
    auto* sound = new QCheckBox(L("Play a sound when a meeting is detected", "Preferences: Tracking: Checkbox for the meeting sound."));
    form.addRow(QString(), sound);
    form.addSpacing(6);

    auto* color = new QCheckBox(L("Colour the status icon with the running timer's project",
                                  "Preferences: Tracking: Checkbox to colour the status item."));
    form.addRow(L("Timers:", "Preferences: Tracking: Label of the timer settings."), color);
    auto* suggest = new QCheckBox(L("Suggest the previous project for a new timer",
                                    "Preferences: Tracking: Checkbox to suggest the previous project."));
    form.addRow(QString(), suggest);
    form.addSpacing(6);

    auto* advanced = new QCheckBox(L("Read window contents of more applications (slower)",
                                     "Preferences: Tracking: Checkbox for advanced accessibility tracking."));
    form.addRow(L("Accessibility:", "Preferences: Tracking: Label of the accessibility settings."), advanced);
    auto* open = new QPushButton(L("Open Accessibility Settings…", "Preferences: Tracking: Button that opens the accessibility settings."));
    auto* help = new QPushButton(QStringLiteral("?"));
    help->setAccessibleName(L("Help", "Preferences: Tracking: Accessible name of the accessibility help button."));
    help->setFixedWidth(28);
    form.addRowOfWidgets(QString(), {open, help});
    form.addNote(L("The tracker reads window and document titles through the desktop's accessibility interface.",
                   "Preferences: Tracking: Note under the accessibility button."));
    form.finish();

    shortcutView = recorder;
    suspendUponIdleCheckbox = suspend;
    askAfterIdleCheckbox = ask;
    callNotificationModePopUp = callMode;
    meetingSoundCheckbox = sound;
    colorStatusItemCheckbox = color;
    suggestPreviousProjectCheckbox = suggest;
    advancedAccessibilityCheckbox = advanced;
    accessibilityPreferencesButton = open;
    accessibilityHelpButton = help;
    connect(open, &QPushButton::clicked, this, [this] { openAccessibilityPreferences(); });
    connect(help, &QPushButton::clicked, this, [this] { showAccessibilityPreferencesHelp(); });
    setView(view);
}

void MenuItemPreferencesViewController::viewDidLoad()
{
    BindingController& b = bindings();
    if (shortcutView) {
        shortcutView->setStyle(0);
        shortcutView->setFixedHeight(shortcutViewHeight);
        shortcutView->setValidator(std::make_shared<CustomShortcutValidator>());
        QPointer<ShortcutRecorderView> recorder(shortcutView);
        b.bind(shortcutView, QStringLiteral("helperPreferences.startTaskShortcut"), [recorder] {
            if (recorder) recorder->setShortcutValue(HelperPreferences::sharedInstance().startTaskShortcut());
        });
        connect(shortcutView, &ShortcutRecorderView::shortcutValueChanged, this,
                [this](const std::optional<KeyboardShortcut>& value) {
                    HelperPreferences::sharedInstance().setStartTaskShortcut(value);
                    bindings().announceChange(QStringLiteral("helperPreferences.startTaskShortcut"));
                });
    }

    auto bindBool = [&](QCheckBox* box, const QString& key, bool (HelperPreferences::*get)() const,
                        void (HelperPreferences::*set)(bool)) {
        b.bindChecked(box, QStringLiteral("helperPreferences.") + key,
                      [get] { return (HelperPreferences::sharedInstance().*get)(); },
                      [set](bool on) { (HelperPreferences::sharedInstance().*set)(on); });
    };
    bindBool(suspendUponIdleCheckbox, QStringLiteral("shouldSuspendTrackingUponIdle"),
             &HelperPreferences::shouldSuspendTrackingUponIdle, &HelperPreferences::setShouldSuspendTrackingUponIdle);
    bindBool(askAfterIdleCheckbox, QStringLiteral("shouldAskForTaskAfterIdle"), &HelperPreferences::shouldAskForTaskAfterIdle,
             &HelperPreferences::setShouldAskForTaskAfterIdle);
    bindBool(meetingSoundCheckbox, QStringLiteral("playSoundWhenMeetingDetected"),
             &HelperPreferences::playSoundWhenMeetingDetected, &HelperPreferences::setPlaySoundWhenMeetingDetected);
    bindBool(colorStatusItemCheckbox, QStringLiteral("colorStatusItemForCurrentTaskProject"),
             &HelperPreferences::colorStatusItemForCurrentTaskProject,
             &HelperPreferences::setColorStatusItemForCurrentTaskProject);
    bindBool(suggestPreviousProjectCheckbox, QStringLiteral("ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault"),
             &HelperPreferences::ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault,
             &HelperPreferences::setOngoingTaskActivityManagerSuggestPreviousProjectIDByDefault);
    bindBool(advancedAccessibilityCheckbox, QStringLiteral("advancedAccessibilityTrackingEnabled"),
             &HelperPreferences::advancedAccessibilityTrackingEnabled,
             &HelperPreferences::setAdvancedAccessibilityTrackingEnabled);
    b.bindSelectedTag(callNotificationModePopUp, QStringLiteral("helperPreferences.callNotificationMode"),
                      [] { return qint64(HelperPreferences::sharedInstance().callNotificationMode()); },
                      [](qint64 mode) { HelperPreferences::sharedInstance().setCallNotificationMode(CallNotificationMode(mode)); });

    // The helper's store is shared with the helper: its writes show at once.
    const HelperPreferences& helper = HelperPreferences::sharedInstance();
    for (const auto& [key, path] : std::initializer_list<std::pair<QString, QString>>{
             {PreferenceKeys::startTaskShortcut, QStringLiteral("startTaskShortcut")},
             {PreferenceKeys::shouldSuspendTrackingUponIdle, QStringLiteral("shouldSuspendTrackingUponIdle")},
             {PreferenceKeys::shouldAskForTaskAfterIdle, QStringLiteral("shouldAskForTaskAfterIdle")},
             {PreferenceKeys::callNotificationMode, QStringLiteral("callNotificationMode")},
             {PreferenceKeys::playSoundWhenMeetingDetected, QStringLiteral("playSoundWhenMeetingDetected")},
             {PreferenceKeys::colorStatusItemForCurrentTaskProject, QStringLiteral("colorStatusItemForCurrentTaskProject")},
             {PreferenceKeys::ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault,
              QStringLiteral("ongoingTaskActivityManagerSuggestPreviousProjectIDByDefault")},
             {PreferenceKeys::advancedAccessibilityTrackingEnabled, QStringLiteral("advancedAccessibilityTrackingEnabled")}})
        observePreference(helper, key, QStringLiteral("helperPreferences.") + path);
}

void MenuItemPreferencesViewController::viewWillAppear()
{
    bindings().announceChange(QStringLiteral("helperPreferences"));
    bindings().announceChange(QStringLiteral("accessibilityAvailable"));
    if (accessibilityAvailable() && accessibilityPreferencesButton)
        accessibilityPreferencesButton->setText(
            L("Accessibility is enabled", "Preferences: Tracking: Button title when accessibility is enabled."));
}
