#include "main-window/DetailLayout.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/SegmentedControl.h"
#include "foundation/Localization.h"

#include <QHBoxLayout>
#include <QWidget>

DetailLayout::DetailLayout()
{
    auto* accessory = new QWidget;
    auto* layout = new QHBoxLayout(accessory);
    layout->setContentsMargins(0, 0, 0, 0);
    QStringList labels;
    for (int mode = 0; mode < numberOfModes; ++mode) labels << modeTitle(mode);
    m_modeSegment = SegmentedControl::withLabels(labels, SegmentSwitchTracking::selectOne, this, "segmentSelected:");
    layout->addWidget(m_modeSegment);
    m_accessoryView = accessory;

    const qint64 stored = MainAppPreferences::sharedInstance().getInt(selectedSectionKey).value_or(0);
    m_selectedMode = (stored >= 0 && stored < numberOfModes) ? int(stored) : 0;
    m_modeSegment->setSelectedSegment(m_selectedMode);

    registerAction("segmentSelected:", [this](QObject* sender) { segmentSelected(sender); });
}

DetailLayout::~DetailLayout()
{
    // The accessory view is this layout's until someone places it.
    if (m_accessoryView && !m_accessoryView->parent()) delete m_accessoryView.data();
}

QString DetailLayout::title() const
{
    return L("Activities", "Layout: Details: Title for the Details section.");
}

QString DetailLayout::screenIdentifier() const
{
    QString mode = modeIdentifier(m_selectedMode);
    mode.remove(QStringLiteral("HalvikUI."));
    return QStringLiteral("DetailLayout.") + mode;
}

QString DetailLayout::modeIdentifier(int mode)
{
    switch (mode) {
    case unified:
        return QStringLiteral("HalvikUI.UnifiedGrouping");
    case split:
        return QStringLiteral("HalvikUI.SplitGrouping");
    case chronological:
        return QStringLiteral("HalvikUI.ChronologicalGrouping");
    }
    return QString();
}

QString DetailLayout::modeTitle(int mode)
{
    switch (mode) {
    case unified:
        return L("Unified", "Layout: Details: Title of the grouping mode that shows projects and apps in one list.");
    case split:
        return L("Split", "Layout: Details: Title of the grouping mode that shows four review lists.");
    case chronological:
        return L("Chronological", "Layout: Details: Title of the grouping mode that lists activities by time.");
    }
    return QString();
}

void DetailLayout::segmentSelected(QObject* sender)
{
    auto* segment = qobject_cast<SegmentedControl*>(sender);
    if (!segment) segment = m_modeSegment.data();
    if (!segment) return;
    const int index = segment->selectedSegment();
    if (index < 0 || index >= numberOfModes) return;
    MainAppPreferences::sharedInstance().setInt(index, selectedSectionKey);
    AnalyticsWrapper::logEvent(QStringLiteral("DetailLayout.controllerSelected"),
                               {{QStringLiteral("contentIdentifier"), modeIdentifier(index)}});
    const bool changed = index != m_selectedMode;
    m_selectedMode = index;
    if (changed) emit selectedModeChanged(index);
}
