#include "HalvikUI/reports/ReportControllers.h"

#include "HalvikLegacy/MainAppPreferences.h"

#include "foundation/Localization.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

namespace {

Button* makeCheckBox(const QString& title, QWidget* parent)
{
    auto* box = new Button(parent);
    box->setButtonType(ButtonType::switchButton);
    box->setTitle(title);
    return box;
}

QLabel* makeHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QWidget* makePanel(QVBoxLayout*& layout)
{
    auto* view = new QWidget;
    layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    return view;
}

void setChecked(Button* box, bool on)
{
    if (box) box->setState(on ? ControlStateValue::on : ControlStateValue::off);
}

bool isChecked(const Button* box)
{
    return box && box->state() == ControlStateValue::on;
}

QString includedEntitiesTitle(ReportColumnGrouping::Settings::IncludedEntities entities)
{
    using E = ReportColumnGrouping::Settings::IncludedEntities;
    switch (entities) {
    case E::appActivities:
        return L("App Activities", "Layout: Reports: Column settings: Pop-up item to report only app activities.");
    case E::timeEntries:
        return L("Time Entries", "Layout: Reports: Column settings: Pop-up item to report only time entries.");
    case E::both:
        return L("App Activities and Time Entries",
                 "Layout: Reports: Column settings: Pop-up item to report app activities and time entries.");
    }
    return {};
}

}  // namespace

// MARK: - ReportColumnSettingsController

const QString ReportColumnSettingsController::settingsKey = QStringLiteral("ReportColumnSettingsController_settings");

ReportColumnSettingsController::ReportColumnSettingsController() : m_settings(storedSettings()) {}

ReportColumnSettingsController::~ReportColumnSettingsController() = default;

ReportColumnSortDescriptorPrototypes ReportColumnSettingsController::builtInSortDescriptors()
{
    using D = ReportColumnSortDescriptorPrototype::Direction;
    return {{ReportColumnType::duration, D::descending},
            {ReportColumnType::project, D::ascending},
            {ReportColumnType::title, D::ascending}};
}

ReportColumnGrouping::Settings ReportColumnSettingsController::storedSettings()
{
    ReportColumnGrouping::Settings settings;
    const auto data = MainAppPreferences::sharedInstance().getData(settingsKey);
    if (!data) return settings;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject()) return settings;
    const QJsonObject object = document.object();
    std::set<ReportColumnType> visible;
    for (const QJsonValue& value : object.value(QStringLiteral("visibleColumns")).toArray()) {
        const auto type = reportColumnTypeFromColumnIdentifier(value.toString());
        if (type) visible.insert(*type);
    }
    if (!visible.empty()) settings.visibleColumnTypes = visible;
    const int entities = object.value(QStringLiteral("includedEntities")).toInt(-1);
    if (entities >= 0 && entities <= 2)
        settings.includedEntities = ReportColumnGrouping::Settings::IncludedEntities(entities);
    return settings;
}

void ReportColumnSettingsController::setSettings(const ReportColumnGrouping::Settings& settings)
{
    if (settings.visibleColumnTypes.empty()) return;
    QJsonArray visible;
    for (ReportColumnType type : settings.visibleColumnTypes) visible.append(reportColumnTypeRawValue(type));
    const QJsonObject object{{QStringLiteral("visibleColumns"), visible},
                             {QStringLiteral("includedEntities"), int(settings.includedEntities)}};
    MainAppPreferences::sharedInstance().set(QJsonDocument(object).toJson(QJsonDocument::Compact), settingsKey);
    m_updating = true;
    for (const auto& [type, box] : m_checkBoxes) setChecked(box, settings.visibleColumnTypes.count(type) > 0);
    if (m_entities) m_entities->setCurrentIndex(int(settings.includedEntities));
    m_updating = false;
    if (!(m_settings.value() == settings)) m_settings.accept(settings);
}

Button* ReportColumnSettingsController::checkBox(ReportColumnType type) const
{
    const auto found = m_checkBoxes.find(type);
    return found == m_checkBoxes.end() ? nullptr : found->second.data();
}

void ReportColumnSettingsController::loadView()
{
    QVBoxLayout* layout = nullptr;
    QWidget* view = makePanel(layout);
    layout->addWidget(makeHeading(L("Columns", "Layout: Reports: Column settings: Heading of the column check boxes."), view));
    for (const ReportColumnPointer& column : ReportColumnGrouping::allColumns()) {
        Button* box = makeCheckBox(column->title(), view);
        m_checkBoxes[column->type()] = box;
        layout->addWidget(box);
        QObject::connect(box, &QAbstractButton::clicked, this, [this] { controlsChanged(); });
    }
    layout->addWidget(makeHeading(L("Include", "Layout: Reports: Column settings: Heading of the included entities."), view));
    m_entities = new QComboBox(view);
    using E = ReportColumnGrouping::Settings::IncludedEntities;
    for (E entities : {E::appActivities, E::timeEntries, E::both}) m_entities->addItem(includedEntitiesTitle(entities));
    layout->addWidget(m_entities);
    QObject::connect(m_entities, &QComboBox::activated, this, [this] { controlsChanged(); });
    m_resetSort = new Button(view);
    m_resetSort->setTitle(L("Reset Sort Order", "Layout: Reports: Column settings: Button that restores the default sort order."));
    layout->addWidget(m_resetSort);
    QObject::connect(m_resetSort, &QAbstractButton::clicked, this, [this] {
        if (m_delegate) m_delegate->reportColumnSettingsControllerDidChange(*this, builtInSortDescriptors());
    });
    setView(view);
    m_updating = true;
    const auto settings = m_settings.value();
    for (const auto& [type, box] : m_checkBoxes) setChecked(box, settings.visibleColumnTypes.count(type) > 0);
    m_entities->setCurrentIndex(int(settings.includedEntities));
    m_updating = false;
}

void ReportColumnSettingsController::controlsChanged()
{
    if (m_updating) return;
    ReportColumnGrouping::Settings settings = m_settings.value();
    std::set<ReportColumnType> visible;
    for (const auto& [type, box] : m_checkBoxes)
        if (isChecked(box)) visible.insert(type);
    // The last column stays.
    if (visible.empty()) visible = settings.visibleColumnTypes;
    settings.visibleColumnTypes = visible;
    if (m_entities && m_entities->currentIndex() >= 0 && m_entities->currentIndex() <= 2)
        settings.includedEntities = ReportColumnGrouping::Settings::IncludedEntities(m_entities->currentIndex());
    const bool changed = !(settings == m_settings.value());
    setSettings(settings);
    if (changed && m_delegate) m_delegate->reportColumnSettingsControllerDidChange(*this, std::nullopt);
}

// MARK: - ReportSettingsController

const QString ReportSettingsController::settingsKey = QStringLiteral("ReportSettingsController_settings");

namespace {

QJsonObject encodeSettings(const ReportSettings& s)
{
    QJsonArray groupings;
    for (auto g : s.groupings) groupings.append(int(g));
    QJsonObject o{{QStringLiteral("groupings"), groupings},
                  {QStringLiteral("taskActivitiesIncluded"), s.taskActivitiesIncluded},
                  {QStringLiteral("appActivitiesIncluded"), s.appActivitiesIncluded},
                  {QStringLiteral("taskActivityProperties"), s.taskActivityProperties.rawValue},
                  {QStringLiteral("alsoGroupByTaskActivityTitle"), s.alsoGroupByTaskActivityTitle},
                  {QStringLiteral("appActivityProperties"), s.appActivityProperties.rawValue},
                  {QStringLiteral("alsoGroupByApplication"), s.alsoGroupByApplication},
                  {QStringLiteral("includeAppActivitiesThatArePartOfATaskActivity"),
                   s.includeAppActivitiesThatArePartOfATaskActivity}};
    if (s.hourShift) o.insert(QStringLiteral("hourShift"), *s.hourShift);
    if (s.title) o.insert(QStringLiteral("title"), *s.title);
    return o;
}

// The Advanced report's groupings the pop-up offers, in its order.
const std::vector<std::vector<ReportSettings::Grouping>>& groupingChoices()
{
    using G = ReportSettings::Grouping;
    static const std::vector<std::vector<G>> choices{
        {G::project}, {G::project, G::application}, {G::day}, {G::day, G::project}, {G::project, G::day}, {}};
    return choices;
}

QString groupingChoiceTitle(const std::vector<ReportSettings::Grouping>& groupings)
{
    if (groupings.empty()) return L("No Grouping", "Layout: Reports: Report settings: Pop-up item for a report without groups.");
    QStringList titles;
    for (auto g : groupings) titles << ReportSettings::groupingTitle(g);
    return titles.join(QStringLiteral(" \u25B8 "));
}

}  // namespace

ReportSettings ReportSettingsController::storedSettings()
{
    ReportSettings s;
    const auto data = MainAppPreferences::sharedInstance().getData(settingsKey);
    if (!data) return s;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isObject()) return s;
    const QJsonObject o = document.object();
    if (o.contains(QStringLiteral("groupings"))) {
        std::vector<ReportSettings::Grouping> groupings;
        for (const QJsonValue& v : o.value(QStringLiteral("groupings")).toArray()) {
            const int raw = v.toInt(-1);
            if (raw >= 0 && raw <= 2) groupings.push_back(ReportSettings::Grouping(raw));
        }
        s.groupings = groupings;
    }
    s.taskActivitiesIncluded = o.value(QStringLiteral("taskActivitiesIncluded")).toBool(s.taskActivitiesIncluded);
    s.appActivitiesIncluded = o.value(QStringLiteral("appActivitiesIncluded")).toBool(s.appActivitiesIncluded);
    if (!s.taskActivitiesIncluded && !s.appActivitiesIncluded) s.taskActivitiesIncluded = s.appActivitiesIncluded = true;
    s.taskActivityProperties.rawValue =
        o.value(QStringLiteral("taskActivityProperties")).toInt(s.taskActivityProperties.rawValue) & 7;
    s.alsoGroupByTaskActivityTitle =
        o.value(QStringLiteral("alsoGroupByTaskActivityTitle")).toBool(s.alsoGroupByTaskActivityTitle);
    s.appActivityProperties.rawValue =
        o.value(QStringLiteral("appActivityProperties")).toInt(s.appActivityProperties.rawValue) & 7;
    s.alsoGroupByApplication = o.value(QStringLiteral("alsoGroupByApplication")).toBool(s.alsoGroupByApplication);
    s.includeAppActivitiesThatArePartOfATaskActivity =
        o.value(QStringLiteral("includeAppActivitiesThatArePartOfATaskActivity"))
            .toBool(s.includeAppActivitiesThatArePartOfATaskActivity);
    if (o.value(QStringLiteral("hourShift")).isDouble()) {
        const int shift = o.value(QStringLiteral("hourShift")).toInt();
        if (shift >= -23 && shift <= 23) s.hourShift = shift;
    }
    if (o.value(QStringLiteral("title")).isString()) s.title = o.value(QStringLiteral("title")).toString();
    return s;
}

ReportSettingsController::ReportSettingsController()
{
    resetSettings(storedSettings());
}

ReportSettingsController::~ReportSettingsController() = default;

void ReportSettingsController::resetSettings(const ReportSettings& settings)
{
    ReportSettings::Builder* old = m_builder.data();
    m_builder = new ReportSettings::Builder(settings);
    m_builder->setParent(this);
    QObject::connect(m_builder.data(), &ReportSettings::Builder::changed, this, [this] { builderChanged(); });
    builderChanged();
    Q_EMIT reportSettingsBuilderChanged();
    if (old) old->deleteLater();
}

void ReportSettingsController::builderChanged()
{
    const ReportSettingsPointer settings = m_builder->reportSettings();
    MainAppPreferences::sharedInstance().set(QJsonDocument(encodeSettings(*settings)).toJson(QJsonDocument::Compact),
                                             settingsKey);
    const bool notRaw = !settings->groupsByRawData();
    if (notRaw != m_notGroupingByRawData) {
        m_notGroupingByRawData = notRaw;
        Q_EMIT notGroupingByRawDataChanged();
    }
    fillControls();
}

Button* ReportSettingsController::taskActivityPropertyCheckBox(int member) const
{
    const auto found = m_taskProperties.find(member);
    return found == m_taskProperties.end() ? nullptr : found->second.data();
}

Button* ReportSettingsController::appActivityPropertyCheckBox(int member) const
{
    const auto found = m_appProperties.find(member);
    return found == m_appProperties.end() ? nullptr : found->second.data();
}

void ReportSettingsController::loadView()
{
    QVBoxLayout* layout = nullptr;
    QWidget* view = makePanel(layout);
    const auto changed = [this] { readControls(); };
    layout->addWidget(makeHeading(L("Group By", "Layout: Reports: Report settings: Heading of the grouping pop-up."), view));
    m_grouping = new QComboBox(view);
    for (const auto& choice : groupingChoices()) m_grouping->addItem(groupingChoiceTitle(choice));
    layout->addWidget(m_grouping);
    QObject::connect(m_grouping, &QComboBox::activated, this, changed);

    m_tasks = makeCheckBox(L("Time Entries", "Layout: Reports: Report settings: Check box to include time entries."), view);
    layout->addWidget(m_tasks);
    QObject::connect(m_tasks, &QAbstractButton::clicked, this, changed);
    const std::pair<int, QString> taskProperties[] = {
        {ReportSettings::TaskActivityProperties::taskActivityTitle,
         L("Title", "Layout: Reports: Report settings: Check box to group time entries by title.")},
        {ReportSettings::TaskActivityProperties::notes,
         L("Notes", "Layout: Reports: Report settings: Check box to group time entries by notes.")},
        {ReportSettings::TaskActivityProperties::timespan,
         L("Each Entry", "Layout: Reports: Report settings: Check box to show every time entry with its time span.")}};
    for (const auto& [member, title] : taskProperties) {
        Button* box = makeCheckBox(title, view);
        box->setContentsMargins(16, 0, 0, 0);
        m_taskProperties[member] = box;
        layout->addWidget(box);
        QObject::connect(box, &QAbstractButton::clicked, this, changed);
    }
    m_apps = makeCheckBox(L("App Activities", "Layout: Reports: Report settings: Check box to include app activities."), view);
    layout->addWidget(m_apps);
    QObject::connect(m_apps, &QAbstractButton::clicked, this, changed);
    const std::pair<int, QString> appProperties[] = {
        {ReportSettings::AppActivityProperties::title,
         L("Window Title", "Layout: Reports: Report settings: Check box to group app activities by window title.")},
        {ReportSettings::AppActivityProperties::path,
         L("Document", "Layout: Reports: Report settings: Check box to group app activities by document.")},
        {ReportSettings::AppActivityProperties::website,
         L("Website", "Layout: Reports: Report settings: Check box to group app activities by website.")}};
    for (const auto& [member, title] : appProperties) {
        Button* box = makeCheckBox(title, view);
        m_appProperties[member] = box;
        layout->addWidget(box);
        QObject::connect(box, &QAbstractButton::clicked, this, changed);
    }
    m_includeParts = makeCheckBox(
        L("Include App Activities During Time Entries",
          "Layout: Reports: Report settings: Check box to list app activities recorded while a time entry ran."),
        view);
    layout->addWidget(m_includeParts);
    QObject::connect(m_includeParts, &QAbstractButton::clicked, this, changed);
    layout->addWidget(makeHeading(L("Title", "Layout: Reports: Report settings: Heading of the report title field."), view));
    m_title = new QLineEdit(view);
    m_title->setPlaceholderText(L("Report", "Layout: Reports: Report settings: Placeholder of the report title field."));
    layout->addWidget(m_title);
    QObject::connect(m_title, &QLineEdit::editingFinished, this, changed);
    setView(view);
    fillControls();
}

void ReportSettingsController::fillControls()
{
    if (!isViewLoaded() || !m_builder) return;
    m_updating = true;
    const ReportSettingsPointer s = m_builder->reportSettings();
    const auto& choices = groupingChoices();
    const auto found = std::find(choices.begin(), choices.end(), s->groupings);
    if (m_grouping) m_grouping->setCurrentIndex(found == choices.end() ? 0 : int(found - choices.begin()));
    setChecked(m_tasks, s->taskActivitiesIncluded);
    setChecked(m_apps, s->appActivitiesIncluded);
    for (const auto& [member, box] : m_taskProperties) {
        setChecked(box, s->taskActivityProperties.contains(member));
        if (box) box->setEnabled(s->taskActivitiesIncluded);
    }
    for (const auto& [member, box] : m_appProperties) {
        setChecked(box, s->appActivityProperties.contains(member));
        if (box) box->setEnabled(s->appActivitiesIncluded);
    }
    setChecked(m_includeParts, s->includeAppActivitiesThatArePartOfATaskActivity);
    if (m_includeParts) m_includeParts->setEnabled(s->appActivitiesIncluded && s->taskActivitiesIncluded);
    if (m_title && !m_title->hasFocus()) m_title->setText(s->title.value_or(QString()));
    m_updating = false;
}

void ReportSettingsController::readControls()
{
    if (m_updating || !m_builder) return;
    m_builder->update([this](ReportSettings& s) {
        const int index = m_grouping ? m_grouping->currentIndex() : -1;
        if (index >= 0 && size_t(index) < groupingChoices().size()) s.groupings = groupingChoices()[size_t(index)];
        const bool tasks = isChecked(m_tasks);
        const bool apps = isChecked(m_apps);
        // One kind stays included.
        if (tasks || apps) {
            s.taskActivitiesIncluded = tasks;
            s.appActivitiesIncluded = apps;
        }
        s.taskActivityProperties.rawValue = 0;
        for (const auto& [member, box] : m_taskProperties)
            if (isChecked(box)) s.taskActivityProperties.rawValue |= member;
        s.appActivityProperties.rawValue = 0;
        for (const auto& [member, box] : m_appProperties)
            if (isChecked(box)) s.appActivityProperties.rawValue |= member;
        s.includeAppActivitiesThatArePartOfATaskActivity = isChecked(m_includeParts);
        const QString title = m_title ? m_title->text().trimmed() : QString();
        s.title = title.isEmpty() ? std::nullopt : std::optional(title);
    });
    fillControls();
}

// MARK: - ExportSettingsController

ExportSettingsController::ExportSettingsController() : m_builder(ExportSettings::Builder::boundToPreferences(this)) {}

ExportSettingsController::~ExportSettingsController() = default;

QString ExportSettingsController::exportButtonTitle(ExportSettings::ExportType type)
{
    if (type == ExportSettings::ExportType::print)
        return L("Print…", "Layout: Reports: Export settings: Title of the button that prints the report.");
    return L("Export…", "Layout: Reports: Export settings: Title of the button that exports the report.");
}

void ExportSettingsController::loadView()
{
    QVBoxLayout* layout = nullptr;
    QWidget* view = makePanel(layout);
    layout->addWidget(makeHeading(L("Export", "Layout: Reports: Export settings: Heading of the export settings."), view));
    m_exportType = new QComboBox(view);
    m_exportType->addItem(L("Excel (XLSX)", "Layout: Reports: Export settings: File type pop-up item."), int(ReportExportType::xlsx));
    m_exportType->addItem(L("CSV", "Layout: Reports: Export settings: File type pop-up item."), int(ReportExportType::csv));
    m_exportType->addItem(L("Print", "Layout: Reports: Export settings: File type pop-up item."), int(ReportExportType::print));
    m_exportType->addItem(L("HTML", "Layout: Reports: Export settings: File type pop-up item."), int(ReportExportType::html));
    m_exportType->addItem(L("JSON", "Layout: Reports: Export settings: File type pop-up item."), int(ReportExportType::json));
    layout->addWidget(m_exportType);
    m_durationFormat = new QComboBox(view);
    m_durationFormat->addItem(L("Hours, Minutes and Seconds (1:02:05)", "Layout: Reports: Export settings: Duration format pop-up item."),
                              int(ReportDurationFormat::hoursMinutesSeconds));
    m_durationFormat->addItem(L("Hours and Minutes (1:02)", "Layout: Reports: Export settings: Duration format pop-up item."),
                              int(ReportDurationFormat::hoursMinutes));
    m_durationFormat->addItem(L("Decimal Hours (1.03)", "Layout: Reports: Export settings: Duration format pop-up item."),
                              int(ReportDurationFormat::decimalHours));
    layout->addWidget(m_durationFormat);
    m_shouldGroup = makeCheckBox(L("Keep Groups", "Layout: Reports: Export settings: Switch that keeps the report's groups in the file."), view);
    layout->addWidget(m_shouldGroup);
    m_includeShort = makeCheckBox(L("Include Short Entries", "Layout: Reports: Export settings: Switch that exports entries below the duration threshold."), view);
    layout->addWidget(m_includeShort);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_exportButton = new Button(view);
    row->addWidget(m_exportButton);
    layout->addLayout(row);
    setView(view);

    QObject::connect(m_exportType, &QComboBox::activated, this, [this](int index) {
        m_builder->setExportTypeRaw(m_exportType->itemData(index).toInt());
    });
    QObject::connect(m_durationFormat, &QComboBox::activated, this, [this](int index) {
        m_builder->setDurationFormatRaw(m_durationFormat->itemData(index).toInt());
    });
    QObject::connect(m_shouldGroup, &QAbstractButton::clicked, this,
                     [this] { m_builder->setGroupInExport(isChecked(m_shouldGroup)); });
    QObject::connect(m_includeShort, &QAbstractButton::clicked, this,
                     [this] { m_builder->setIncludeBelowDurationThresholdEntries(isChecked(m_includeShort)); });
    QObject::connect(m_exportButton, &QAbstractButton::clicked, this, [this] {
        if (m_delegate) m_delegate->exportSettingsControllerDidRequestExport(*this);
    });
    QObject::connect(m_builder, &ExportSettings::Builder::changed, this, [this] { fillControls(); });
    fillControls();
}

void ExportSettingsController::fillControls()
{
    if (!m_exportType) return;
    const ExportSettings s = m_builder->exportSettings();
    m_exportType->setCurrentIndex(m_exportType->findData(int(s.exportType)));
    m_durationFormat->setCurrentIndex(m_durationFormat->findData(int(s.durationFormat)));
    setChecked(m_shouldGroup, s.groupInExport);
    setChecked(m_includeShort, s.includeBelowDurationThresholdEntries);
    m_exportButton->setTitle(exportButtonTitle(s.exportType));
}
