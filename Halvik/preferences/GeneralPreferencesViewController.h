#pragma once

// The General pane: the working hours, whether the tracker starts at login,
// whether its status icon shows, and popover animations.
//
// Its controls are bound under "mainAppPreferences", "helperPreferences",
// "timeRecapNotifier" and "shouldStartHelperAtLogin"; each appearance
// announces those four keys in that order, so every control reads the
// stores (and the autostart entry) again. The pane keeps no copies.
//
// Main thread only.

#include "preferences/PreferencePaneBase.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;

class GeneralPreferencesViewController final : public PreferencePaneViewController {
    Q_OBJECT

public:
    GeneralPreferencesViewController();
    QString preferencePaneIdentifier() const override;
    QString preferencePaneTitle() const override;
    QString iconName() const override { return QStringLiteral("gearshape"); }

    // Outlets (null until the view loads).
    QPointer<QComboBox> workingHoursStartPopUpButton;
    QPointer<QComboBox> workingHoursEndPopUpButton;
    QPointer<QCheckBox> startAtLoginCheckbox;
    QPointer<QCheckBox> statusItemVisibleCheckbox;
    QPointer<QCheckBox> popoverAnimationsCheckbox;
    // Why the last change of the login setting did not take (hidden otherwise).
    QPointer<QLabel> startAtLoginErrorLabel;

    // "shouldStartHelperAtLogin": the autostart entry's state, read anew on
    // every call. Writing asks for the change and answers whether it took.
    static bool shouldStartHelperAtLogin();
    bool setShouldStartHelperAtLogin(bool value);

    // The keys announced on each appearance, in order.
    static QStringList announcedKeys();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
};
