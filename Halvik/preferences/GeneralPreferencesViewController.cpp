#include "preferences/GeneralPreferencesViewController.h"

#include "HalvikLegacy/HVStartupManager.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/PreferencesSupport.h"
#include "HalvikUI/TimeRecapNotifier.h"
#include "foundation/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QWidget>

using PreferencesPaneIdentifiers::identifierWithSuffix;

namespace {

QComboBox* makeHoursPopUp()
{
    auto* popUp = new QComboBox;
    for (int hour = 0; hour <= 24; ++hour) popUp->addItem(QString::number(hour), QVariant::fromValue(qint64(hour)));
    return popUp;
}

}  // namespace

GeneralPreferencesViewController::GeneralPreferencesViewController()
{
    setPreferredContentSize(QSize(600, 260));
    setTitle(preferencePaneTitle());
}

QString GeneralPreferencesViewController::preferencePaneIdentifier() const
{
    return identifierWithSuffix(QStringLiteral("general"));
}

QString GeneralPreferencesViewController::preferencePaneTitle() const
{
    return L("General", "Preferences: General: Title of the preferences pane.");
}

QStringList GeneralPreferencesViewController::announcedKeys()
{
    return {QStringLiteral("mainAppPreferences"), QStringLiteral("timeRecapNotifier"),
            QStringLiteral("helperPreferences"), QStringLiteral("shouldStartHelperAtLogin")};
}

bool GeneralPreferencesViewController::shouldStartHelperAtLogin()
{
    return HVStartupManager::shouldStartHelperAtLogin();
}

bool GeneralPreferencesViewController::setShouldStartHelperAtLogin(bool value)
{
    const bool written = HVStartupManager::setShouldStartHelperAtLogin(value);
    // The box shows what the desktop will do, whatever was asked.
    const bool took = written && HVStartupManager::shouldStartHelperAtLogin() == value;
    if (startAtLoginErrorLabel) {
        if (took) {
            startAtLoginErrorLabel->hide();
        } else {
            const QString folder = QFileInfo(HVStartupManager::autostartEntryPath()).absolutePath();
            startAtLoginErrorLabel->setText(
                value ? L("The tracker could not be set to start at login: its autostart entry cannot be written in %1.",
                          "Preferences: General: Message when the autostart entry could not be written.")
                            .arg(folder)
                      : L("The tracker could not be kept from starting at login: its autostart entry cannot be removed from %1.",
                          "Preferences: General: Message when the autostart entry could not be removed.")
                            .arg(folder));
            startAtLoginErrorLabel->show();
        }
    }
    return took;
}

void GeneralPreferencesViewController::loadView()
{
    auto* view = new QWidget;
    PaneForm form(view);

    auto* start = makeHoursPopUp();
    auto* end = makeHoursPopUp();
    auto* to = new QLabel(L("to", "Preferences: General: Between the start and end of the working hours."));
    form.addRowOfWidgets(L("Working hours:", "Preferences: General: Label of the working hours."), {start, to, end});
    form.addSpacing(6);

    auto* login = new QCheckBox(L("Start the tracker at login", "Preferences: General: Checkbox to start the helper at login."));
    form.addRow(L("Tracker:", "Preferences: General: Label of the helper's settings."), login);
    auto* loginError = makeNoteLabel(QString());
    loginError->setForegroundRole(QPalette::NoRole);
    loginError->setStyleSheet(QStringLiteral("color: #c62828;"));
    loginError->hide();
    form.addRow(QString(), loginError);
    auto* statusItem = new QCheckBox(L("Show the tracker's icon in the status area",
                                       "Preferences: General: Checkbox to show the helper's status item."));
    form.addRow(QString(), statusItem);
    form.addNote(L("The tracker records which applications and documents you use while it runs; it keeps running "
                   "when this window is closed.",
                   "Preferences: General: Note under the helper's settings."));
    form.addSpacing(6);

    auto* animations = new QCheckBox(L("Animate popovers", "Preferences: General: Checkbox for popover animations."));
    form.addRow(L("Windows:", "Preferences: General: Label of the window settings."), animations);
    form.finish();

    workingHoursStartPopUpButton = start;
    workingHoursEndPopUpButton = end;
    startAtLoginCheckbox = login;
    startAtLoginErrorLabel = loginError;
    statusItemVisibleCheckbox = statusItem;
    popoverAnimationsCheckbox = animations;
    setView(view);
}

void GeneralPreferencesViewController::viewDidLoad()
{
    if (workingHoursStartPopUpButton) formatTitlesAsHours(workingHoursStartPopUpButton);
    if (workingHoursEndPopUpButton) formatTitlesAsHours(workingHoursEndPopUpButton);

    BindingController& b = bindings();
    b.bindSelectedTag(workingHoursStartPopUpButton, QStringLiteral("mainAppPreferences.workingHoursStart"),
                      [] { return MainAppPreferences::sharedInstance().workingHoursStart(); },
                      [](qint64 hour) { MainAppPreferences::sharedInstance().setWorkingHoursStart(hour); });
    b.bindSelectedTag(workingHoursEndPopUpButton, QStringLiteral("mainAppPreferences.workingHoursEnd"),
                      [] { return MainAppPreferences::sharedInstance().workingHoursEnd(); },
                      [](qint64 hour) { MainAppPreferences::sharedInstance().setWorkingHoursEnd(hour); });
    b.bindChecked(startAtLoginCheckbox, QStringLiteral("shouldStartHelperAtLogin"), [] { return shouldStartHelperAtLogin(); },
                  [this](bool on) { setShouldStartHelperAtLogin(on); });
    b.bindChecked(statusItemVisibleCheckbox, QStringLiteral("helperPreferences.statusItemVisible"),
                  [] { return HelperPreferences::sharedInstance().statusItemVisible(); },
                  [](bool on) { HelperPreferences::sharedInstance().setStatusItemVisible(on); });
    b.bindChecked(popoverAnimationsCheckbox, QStringLiteral("mainAppPreferences.popoverAnimationsEnabled"),
                  [] { return MainAppPreferences::sharedInstance().popoverAnimationsEnabled(); },
                  [](bool on) { MainAppPreferences::sharedInstance().setPopoverAnimationsEnabled(on); });

    // Another process's writes show at once.
    const MainAppPreferences& main = MainAppPreferences::sharedInstance();
    observePreference(main, PreferenceKeys::workingHoursStart, QStringLiteral("mainAppPreferences.workingHoursStart"));
    observePreference(main, PreferenceKeys::workingHoursEnd, QStringLiteral("mainAppPreferences.workingHoursEnd"));
    observePreference(main, PreferenceKeys::popoverAnimationsEnabled,
                      QStringLiteral("mainAppPreferences.popoverAnimationsEnabled"));
    observePreference(HelperPreferences::sharedInstance(), PreferenceKeys::statusItemVisible,
                      QStringLiteral("helperPreferences.statusItemVisible"));
}

void GeneralPreferencesViewController::viewWillAppear()
{
    for (const QString& key : announcedKeys()) bindings().announceChange(key);
}
