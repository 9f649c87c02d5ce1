#include "main-window/MainWindowLayoutSelection.h"

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "appkit/Responder.h"
#include "appkit/SegmentedControl.h"
#include "appkit/Window.h"
#include "main-window/DetailLayout.h"

#include <QSet>

#include <algorithm>

namespace {

int positionOf(const std::vector<std::shared_ptr<MainWindowLayout>>& layouts, const MainWindowLayout* layout)
{
    for (size_t i = 0; i < layouts.size(); ++i)
        if (layouts[i].get() == layout) return int(i);
    return -1;
}

std::optional<std::int64_t> tagOf(QObject* sender)
{
    if (auto* item = dynamic_cast<ValidatedUserInterfaceItem*>(sender)) return item->tag();
    return std::nullopt;
}

}  // namespace

MainWindowLayoutSelection::MainWindowLayoutSelection(std::vector<std::shared_ptr<MainWindowLayout>> allLayouts,
                                                     Host host)
    : m_allLayouts(std::move(allLayouts)), m_host(std::move(host))
{
}

MainWindowLayoutSelection::~MainWindowLayoutSelection() = default;

QStringList MainWindowLayoutSelection::hiddenLayoutIdentifiers()
{
    return MainAppPreferences::sharedInstance().getStringArray(hiddenLayoutIdentifiersKey).value_or(QStringList());
}

std::vector<std::shared_ptr<MainWindowLayout>> MainWindowLayoutSelection::visibleLayouts() const
{
    const QStringList hiddenList = hiddenLayoutIdentifiers();
    const QSet<QString> hidden(hiddenList.begin(), hiddenList.end());
    std::vector<std::shared_ptr<MainWindowLayout>> visible;
    for (const auto& layout : m_allLayouts)
        if (layout && !hidden.contains(layout->identifier())) visible.push_back(layout);
    return visible;
}

SidebarContentController* MainWindowLayoutSelection::sidebarContent() const
{
    SidebarViewController* sidebar = m_host.sidebarViewController ? m_host.sidebarViewController() : nullptr;
    return sidebar ? sidebar->sidebarContentController() : nullptr;
}

bool MainWindowLayoutSelection::selectSidebarRow(int row)
{
    SidebarContentController* content = sidebarContent();
    if (!content || !content->tableView()) return false;
    content->tableView()->selectRowIndexes({row}, false);
    return true;
}

void MainWindowLayoutSelection::selectLayout(int index)
{
    if (index < 0 || index >= int(m_allLayouts.size())) return;
    const auto layout = m_allLayouts[size_t(index)];
    const int position = positionOf(visibleLayouts(), layout.get());
    if (position >= 0) {
        // The sidebar's selection makes it current (sidebarItemSelected).
        selectSidebarRow(position);
        return;
    }
    // A hidden layout: shown with no sidebar row selected. The screen
    // tracking stays as it was.
    if (SidebarContentController* content = sidebarContent(); content && content->tableView())
        content->tableView()->selectRowIndexes({}, false);
    if (m_host.hasContentController && m_host.hasContentController() && m_host.setCurrentLayout)
        m_host.setCurrentLayout(layout);
}

void MainWindowLayoutSelection::selectMainWindowTab(QObject* sender)
{
    if (const auto tag = tagOf(sender)) selectLayout(int(std::clamp<std::int64_t>(*tag, -1, 1 << 20)));
}

void MainWindowLayoutSelection::selectDetailLayoutWithModeIndex(int mode)
{
    selectLayout(0);
    auto* details = m_allLayouts.empty() ? nullptr : dynamic_cast<DetailLayout*>(m_allLayouts.front().get());
    if (!details || !details->modeSegment()) return;
    details->modeSegment()->setSelectedSegment(mode);
    details->segmentSelected(details->modeSegment());
}

void MainWindowLayoutSelection::selectDetailLayoutWithMode(QObject* sender)
{
    if (const auto tag = tagOf(sender)) selectDetailLayoutWithModeIndex(int(std::clamp<std::int64_t>(*tag, -1, 1 << 20)));
}

void MainWindowLayoutSelection::sidebarItemSelected(const std::shared_ptr<SidebarItem>& item)
{
    auto layout = std::dynamic_pointer_cast<MainWindowLayout>(item);
    if (m_host.hasContentController && m_host.hasContentController() && m_host.setCurrentLayout)
        m_host.setCurrentLayout(layout);
    if (m_host.updateScreenDurationTracking) m_host.updateScreenDurationTracking();
}

void MainWindowLayoutSelection::requestedToHideItem(const std::shared_ptr<SidebarItem>& item,
                                                    SidebarViewController& sender)
{
    auto layout = std::dynamic_pointer_cast<MainWindowLayout>(item);
    if (!layout) return;
    AnalyticsWrapper::logEvent(QStringLiteral("MainWindowController.requestedToHideItem"),
                               {{QStringLiteral("layoutIdentifier"), layout->identifier()}},
                               AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::none);
    const QStringList hiddenList = hiddenLayoutIdentifiers();
    QSet<QString> hidden(hiddenList.begin(), hiddenList.end());
    hidden.insert(layout->identifier());
    QStringList stored(hidden.begin(), hidden.end());
    stored.sort();
    MainAppPreferences::sharedInstance().set(QVariant(stored), hiddenLayoutIdentifiersKey);
    if (SidebarContentController* content = sender.sidebarContentController()) {
        const auto visible = visibleLayouts();
        content->setItems(std::vector<std::shared_ptr<SidebarItem>>(visible.begin(), visible.end()));
    }
}

void MainWindowLayoutSelection::prepareSidebar()
{
    SidebarViewController* sidebar = m_host.sidebarViewController ? m_host.sidebarViewController() : nullptr;
    if (!sidebar) return;
    if (SidebarContentController* content = sidebar->sidebarContentController()) {
        content->loadViewIfNeeded();
        const auto visible = visibleLayouts();
        // The split view has no delegate yet: the selection of row 0 sets
        // no layout.
        content->setItems(std::vector<std::shared_ptr<SidebarItem>>(visible.begin(), visible.end()));
        content->setExtraViewController(m_host.projectListController ? m_host.projectListController() : nullptr);
    }
    sidebar->setDelegate(this);
}

void MainWindowLayoutSelection::bindWindowTitleAndRightSidebar(
    const rx::Observable<std::shared_ptr<MainWindowLayout>>& layoutVariable, rx::DisposeBag& disposeBag)
{
    std::weak_ptr<char> alive = m_alive;
    auto layouts = layoutVariable.filter([](const std::shared_ptr<MainWindowLayout>& layout) { return layout != nullptr; });
    layouts
        .subscribe([this, alive](const std::shared_ptr<MainWindowLayout>& layout) {
            if (alive.expired()) return;
            if (Window* window = m_host.window ? m_host.window() : nullptr) window->setTitle(layout->title());
        })
        .disposed(disposeBag);
    layouts
        .subscribe([this, alive](const std::shared_ptr<MainWindowLayout>& layout) {
            if (alive.expired()) return;
            if (SidebarViewController* sidebar = m_host.sidebarViewController ? m_host.sidebarViewController() : nullptr)
                sidebar->setRightSidebarViewController(layout->rightSidebarViewController());
        })
        .disposed(disposeBag);
}

void MainWindowLayoutSelection::restoreMostRecentLayout()
{
    auto& preferences = MainAppPreferences::sharedInstance();
    const bool restores = preferences.getBool(restoresMostRecentLayoutKey).value_or(true);
    const qint64 index = restores ? preferences.getInt(mostRecentLayoutIndexKey).value_or(0) : 0;
    const auto visible = visibleLayouts();
    if (index <= 0 || index >= qint64(visible.size())) return;
    selectSidebarRow(int(index));
}

void MainWindowLayoutSelection::rememberMostRecentLayout(
    const rx::Observable<std::shared_ptr<MainWindowLayout>>& layoutVariable, rx::DisposeBag& disposeBag)
{
    std::weak_ptr<char> alive = m_alive;
    layoutVariable.filter([](const std::shared_ptr<MainWindowLayout>& layout) { return layout != nullptr; })
        .subscribe([this, alive](const std::shared_ptr<MainWindowLayout>& layout) {
            if (alive.expired()) return;
            const int position = positionOf(visibleLayouts(), layout.get());
            if (position >= 0) MainAppPreferences::sharedInstance().setInt(position, mostRecentLayoutIndexKey);
        })
        .disposed(disposeBag);
}
