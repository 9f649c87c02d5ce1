#pragma once

// The Advanced pane: usage data and crash reports with their explainer, the
// hour at which days wrap, and the colour schemes of top-level and child
// projects with a preview strip of each.
//
// Updates come from the system's package manager in this build, so the
// automatic-updates row and the update channel stay hidden; the channel's
// enabled state ("mayConfigureUpdateChannel") is still computed and follows
// "mainAppPreferences.automaticUpdatesEnabled" at once.
//
// Each appearance reads the store again and recomputes the previews and the
// explainer.
//
// Main thread only.

#include "preferences/PreferencePaneBase.h"

#include <QColor>
#include <QPointer>

#include <vector>

class ColorPicker;
class QCheckBox;
class QComboBox;
class QLabel;
class TextFieldWithLinkSupport;

class AdvancedPreferencesViewController final : public PreferencePaneViewController {
    Q_OBJECT

public:
    // The colour previews: hues 0, 19, ... 247 and the child shades' step.
    static constexpr int previewHueStep = 19;
    static constexpr int previewLastHue = 247;
    static constexpr double childShadeDarkening = 0.07647058823529412;  // 19.5 / 255

    AdvancedPreferencesViewController();
    QString preferencePaneIdentifier() const override;
    QString preferencePaneTitle() const override;
    QString iconName() const override { return QStringLiteral("gearshape.2"); }

    // Outlets (null until the view loads).
    QPointer<QWidget> automaticUpdatesRow;
    QPointer<QCheckBox> automaticUpdatesCheckbox;
    QPointer<QComboBox> updateChannelPopUp;
    QPointer<QCheckBox> privacyCheckbox;
    QPointer<TextFieldWithLinkSupport> privacyInfoLabel;
    QPointer<QComboBox> wrapDaysAtPopUpButton;
    QPointer<QLabel> wrapDaysAtLabel;
    QPointer<QComboBox> topLevelColorSchemePopUp;
    QPointer<QComboBox> childColorSchemePopUp;
    QPointer<ColorPicker> topLevelProjectExampleColorPicker;
    QPointer<ColorPicker> childProjectExampleColorPicker;

    // "mayConfigureUpdateChannel": automatic updates are on and updates are
    // not handled outside the application.
    static bool mayConfigureUpdateChannel();

    // The previews' colours under the stored schemes.
    static std::vector<QColor> topLevelPreviewColors();
    static std::vector<QColor> childPreviewColors(const std::vector<QColor>& topLevel);

    // Action: recomputes both previews.
    void updateColorPickers();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void updatePrivacyExplainer();
};
