#include "preferences/AdvancedPreferencesViewController.h"

#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/PreferencesSupport.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"
#include "foundation/Localization.h"
#include "shell/MakersSite.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QWidget>

using PreferencesPaneIdentifiers::identifierWithSuffix;

AdvancedPreferencesViewController::AdvancedPreferencesViewController()
{
    setPreferredContentSize(QSize(620, 400));
    setTitle(preferencePaneTitle());
}

QString AdvancedPreferencesViewController::preferencePaneIdentifier() const
{
    return identifierWithSuffix(QStringLiteral("advanced"));
}

QString AdvancedPreferencesViewController::preferencePaneTitle() const
{
    return L("Advanced", "Preferences: Advanced: Title of the preferences pane.");
}

bool AdvancedPreferencesViewController::mayConfigureUpdateChannel()
{
    return MainAppPreferences::sharedInstance().automaticUpdatesEnabled() && !Environment::current().updatesHandledExternally;
}

std::vector<QColor> AdvancedPreferencesViewController::topLevelPreviewColors()
{
    const ProjectColorScheme scheme =
        MainAppPreferencesColorSchemes::topLevelProjectColorScheme(MainAppPreferences::sharedInstance());
    std::vector<QColor> colors;
    for (int hue = 0; hue <= previewLastHue; hue += previewHueStep)
        if (const auto color = ProjectColors::forColorable(hue, scheme)) colors.push_back(*color);
    return colors;
}

std::vector<QColor> AdvancedPreferencesViewController::childPreviewColors(const std::vector<QColor>& topLevel)
{
    const MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    const auto parent =
        ProjectColors::forColorable(0, MainAppPreferencesColorSchemes::topLevelProjectColorScheme(preferences));
    switch (MainAppPreferencesColorSchemes::childProjectColorScheme(preferences)) {
    case ChildProjectColorScheme::similarShades: {
        if (!parent) return {};
        std::vector<QColor> shades = ProjectColors::makeRangeOfSimilarColors(*parent, childShadeDarkening);
        if (shades.size() > topLevel.size()) shades.resize(topLevel.size());
        return shades;
    }
    case ChildProjectColorScheme::sameAsParent:
        if (!parent) return {};
        return std::vector<QColor>(topLevel.size(), *parent);
    case ChildProjectColorScheme::independent: break;
    }
    return topLevel;
}

void AdvancedPreferencesViewController::updateColorPickers()
{
    const std::vector<QColor> topLevel = topLevelPreviewColors();
    if (topLevelProjectExampleColorPicker) topLevelProjectExampleColorPicker->setColors(topLevel);
    if (childProjectExampleColorPicker) childProjectExampleColorPicker->setColors(childPreviewColors(topLevel));
}

void AdvancedPreferencesViewController::loadView()
{
    auto* view = new QWidget;
    PaneForm form(view);

    // No updater in this build: the row exists for its bindings, hidden.
    auto* updates = new QCheckBox(L("Check for updates automatically", "Preferences: Advanced: Checkbox for automatic updates."));
    auto* channel = new QComboBox;
    channel->addItem(L("Stable releases", "Preferences: Advanced: Update channel."));
    channel->addItem(L("Beta releases", "Preferences: Advanced: Update channel."));
    QLabel* updatesLabel = nullptr;
    QWidget* updatesRow =
        form.addRowOfWidgets(L("Updates:", "Preferences: Advanced: Label of the update settings."), {updates, channel}, &updatesLabel);
    updatesRow->hide();
    if (updatesLabel) updatesLabel->hide();

    auto* privacy = new QCheckBox(L("Record anonymous usage data and crash reports",
                                    "Preferences: Advanced: Checkbox for usage data and crash reports."));
    form.addRow(L("Privacy:", "Preferences: Advanced: Label of the privacy settings."), privacy);
    auto* explainer = new TextFieldWithLinkSupport;
    explainer->setWordWrap(true);
    explainer->setMinimumWidth(360);
    form.addWideRow(explainer);
    form.addSpacing(8);

    auto* wrap = new QComboBox;
    for (int hour = 0; hour <= 23; ++hour) wrap->addItem(QString::number(hour), QVariant::fromValue(qint64(hour)));
    QLabel* wrapLabel = form.addRow(L("Start new days at:", "Preferences: Advanced: Label of the hour at which days wrap."), wrap);
    form.addNote(L("Activities before this hour count towards the previous day.",
                   "Preferences: Advanced: Note under the hour at which days wrap."));
    form.addSpacing(8);

    auto* topScheme = new QComboBox;
    topScheme->addItem(L("Vivid", "Preferences: Advanced: Project colour scheme."), QVariant::fromValue(qint64(ProjectColorScheme::vivid)));
    topScheme->addItem(L("Pastel", "Preferences: Advanced: Project colour scheme."), QVariant::fromValue(qint64(ProjectColorScheme::pastel)));
    topScheme->addItem(L("Deep", "Preferences: Advanced: Project colour scheme."), QVariant::fromValue(qint64(ProjectColorScheme::deep)));
    form.addRow(L("Project colours:", "Preferences: Advanced: Label of the top-level project colour scheme."), topScheme);
    auto* topPicker = new ColorPicker;
    form.addRow(QString(), topPicker);
    auto* childScheme = new QComboBox;
    childScheme->addItem(L("Shades of the parent's colour", "Preferences: Advanced: Child project colour scheme."),
                         QVariant::fromValue(qint64(ChildProjectColorScheme::similarShades)));
    childScheme->addItem(L("The parent's colour", "Preferences: Advanced: Child project colour scheme."),
                         QVariant::fromValue(qint64(ChildProjectColorScheme::sameAsParent)));
    childScheme->addItem(L("Colours of their own", "Preferences: Advanced: Child project colour scheme."),
                         QVariant::fromValue(qint64(ChildProjectColorScheme::independent)));
    form.addRow(L("Subproject colours:", "Preferences: Advanced: Label of the child project colour scheme."), childScheme);
    auto* childPicker = new ColorPicker;
    form.addRow(QString(), childPicker);
    form.addNote(L("The schemes apply to colours made from a hue; every project keeps the colour it was given.",
                   "Preferences: Advanced: Note under the colour schemes."));
    form.finish();

    automaticUpdatesRow = updatesRow;
    automaticUpdatesCheckbox = updates;
    updateChannelPopUp = channel;
    privacyCheckbox = privacy;
    privacyInfoLabel = explainer;
    wrapDaysAtPopUpButton = wrap;
    wrapDaysAtLabel = wrapLabel;
    topLevelColorSchemePopUp = topScheme;
    childColorSchemePopUp = childScheme;
    topLevelProjectExampleColorPicker = topPicker;
    childProjectExampleColorPicker = childPicker;
    setView(view);
}

void AdvancedPreferencesViewController::viewDidLoad()
{
    BindingController& b = bindings();
    b.setKeyPathsAffecting(QStringLiteral("mayConfigureUpdateChannel"),
                           {QStringLiteral("mainAppPreferences.automaticUpdatesEnabled")});
    b.bindChecked(automaticUpdatesCheckbox, QStringLiteral("mainAppPreferences.automaticUpdatesEnabled"),
                  [] { return MainAppPreferences::sharedInstance().automaticUpdatesEnabled(); },
                  [](bool on) { MainAppPreferences::sharedInstance().setAutomaticUpdatesEnabled(on); });
    b.bindEnabled(updateChannelPopUp, QStringLiteral("mayConfigureUpdateChannel"), [] { return mayConfigureUpdateChannel(); });
    b.bindChecked(privacyCheckbox, QStringLiteral("mainAppPreferences.appCenterEnabled"),
                  [] { return MainAppPreferences::sharedInstance().appCenterEnabled(); },
                  [](bool on) { MainAppPreferences::sharedInstance().setAppCenterEnabled(on); });
    b.bindSelectedTag(wrapDaysAtPopUpButton, QStringLiteral("mainAppPreferences.hourShift"),
                      [] { return MainAppPreferences::sharedInstance().hourShift(); },
                      [](qint64 hour) { MainAppPreferences::sharedInstance().setHourShift(hour); });
    b.bindSelectedTag(topLevelColorSchemePopUp, QStringLiteral("mainAppPreferences.topLevelProjectColorScheme"),
                      [] { return qint64(MainAppPreferencesColorSchemes::topLevelProjectColorScheme(MainAppPreferences::sharedInstance())); },
                      [](qint64 raw) {
                          MainAppPreferencesColorSchemes::setTopLevelProjectColorScheme(MainAppPreferences::sharedInstance(),
                                                                                       ProjectColorScheme(raw));
                      });
    b.bindSelectedTag(childColorSchemePopUp, QStringLiteral("mainAppPreferences.childProjectColorScheme"),
                      [] { return qint64(MainAppPreferencesColorSchemes::childProjectColorScheme(MainAppPreferences::sharedInstance())); },
                      [](qint64 raw) {
                          MainAppPreferencesColorSchemes::setChildProjectColorScheme(MainAppPreferences::sharedInstance(),
                                                                                    ChildProjectColorScheme(raw));
                      });
    // The scheme pop-ups send updateColorPickers: once the store has the choice.
    for (QComboBox* popUp : {topLevelColorSchemePopUp.data(), childColorSchemePopUp.data()})
        if (popUp) connect(popUp, qOverload<int>(&QComboBox::activated), this, [this] { updateColorPickers(); });

    const MainAppPreferences& main = MainAppPreferences::sharedInstance();
    observePreference(main, PreferenceKeys::automaticUpdatesEnabled, QStringLiteral("mainAppPreferences.automaticUpdatesEnabled"));
    observePreference(main, PreferenceKeys::appCenterEnabled, QStringLiteral("mainAppPreferences.appCenterEnabled"));
    observePreference(main, PreferenceKeys::hourShift, QStringLiteral("mainAppPreferences.hourShift"));
}

void AdvancedPreferencesViewController::updatePrivacyExplainer()
{
    if (!privacyInfoLabel) return;
    QFont font = privacyInfoLabel->font();
    font.setPointSizeF(QApplication::font().pointSizeF() * 0.9);
    const QColor color = Appearance::colors::brightLabel();
    QColor linkColor = privacyInfoLabel->palette().color(QPalette::Link);
    AttributedString text;
    text.append(L("Usage events and crash reports stay in Halvik's data folder on this computer and are sent nowhere. "
                  "Your time-tracking data is never part of them. A change takes effect after restarting Halvik and "
                  "its tracker.",
                  "Preferences: Advanced: Explainer text about analytics collection."),
                font, color);
    text.append(QStringLiteral("\n\n"), font, color);
    text.append(L("More information is in the ", "Preferences: Advanced: Text before the privacy policy link."), font, color);
    text.append(L("privacy policy", "Preferences: Advanced: Link text of the privacy policy."), font, linkColor,
                MakersSite::url(QStringLiteral("/privacy_app")));
    text.append(QStringLiteral("."), font, color);
    privacyInfoLabel->setAttributedStringValue(text);
}

void AdvancedPreferencesViewController::viewWillAppear()
{
    bindings().announceChange(QStringLiteral("mainAppPreferences"));
    if (topLevelProjectExampleColorPicker) topLevelProjectExampleColorPicker->setInteractionEnabled(false);
    if (childProjectExampleColorPicker) childProjectExampleColorPicker->setInteractionEnabled(false);
    updateColorPickers();
    updatePrivacyExplainer();
    if (wrapDaysAtPopUpButton) formatTitlesAsHours(wrapDaysAtPopUpButton);
}
