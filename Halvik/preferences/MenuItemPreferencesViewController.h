#pragma once

// The Tracking pane: the tracker's settings, the global shortcut that
// starts a timer, and the Accessibility access the tracker needs.
//
// The shortcut recorder writes "helperPreferences.startTaskShortcut" (the
// helper's store, through ShortcutCodec) as soon as a shortcut is recorded;
// the helper's binder follows the stored value by itself. A shortcut stored
// by another process shows once the store reports it.
//
// Main thread only.

#include "kits/ShortcutValidator.h"
#include "preferences/PreferencePaneBase.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QPushButton;
class ShortcutRecorderView;

// The recorder's validator: shortcuts with Option are accepted, and menu
// items' key equivalents never refuse one.
class CustomShortcutValidator final : public ShortcutValidator {
public:
    CustomShortcutValidator();
    bool isShortcutAlreadyTakenInMenu(const KeyboardShortcut& shortcut, QString* explanation) const override;
};

class MenuItemPreferencesViewController final : public PreferencePaneViewController {
    Q_OBJECT

public:
    // The help page on the maker's site.
    static inline const QString accessibilityHelpPath = QStringLiteral("/help/accessibility");
    static inline const QString accessibilityHelpQuery =
        QStringLiteral("utm_source=app&utm_campaign=accessibilityHelp&utm_medium=link");

    MenuItemPreferencesViewController();
    QString preferencePaneIdentifier() const override;
    QString preferencePaneTitle() const override;
    QString iconName() const override { return QStringLiteral("eye.circle"); }

    // Outlets (null until the view loads).
    QPointer<ShortcutRecorderView> shortcutView;
    QPointer<QPushButton> accessibilityPreferencesButton;
    QPointer<QPushButton> accessibilityHelpButton;
    QPointer<QCheckBox> suspendUponIdleCheckbox;
    QPointer<QCheckBox> askAfterIdleCheckbox;
    QPointer<QCheckBox> advancedAccessibilityCheckbox;
    QPointer<QComboBox> callNotificationModePopUp;
    QPointer<QCheckBox> meetingSoundCheckbox;
    QPointer<QCheckBox> colorStatusItemCheckbox;
    QPointer<QCheckBox> suggestPreviousProjectCheckbox;
    // The recorder's height.
    static constexpr int shortcutViewHeight = 22;

    // "accessibilityAvailable": as HVHelper reports it, read anew each time.
    static bool accessibilityAvailable();

    // Actions.
    void openAccessibilityPreferences();
    void showAccessibilityPreferencesHelp();
    static QUrl accessibilityHelpURL();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
};
