#include "main-window/TeamsLayout.h"

#include "appkit/SystemSymbols.h"
#include "foundation/Localization.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <limits>

namespace {

constexpr int cardWidth = 480;
constexpr int pageInset = 40;

}  // namespace

// ---- TeamsLayoutController ----

TeamsLayoutController::TeamsLayoutController() = default;
TeamsLayoutController::~TeamsLayoutController() = default;

void TeamsLayoutController::prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<bool> layoutIsActive)
{
    m_db = std::move(db);
    m_prepared = true;
    layoutIsActive.subscribe(rx::weakly(this, [](TeamsLayoutController& self, bool active) {
                      self.m_layoutIsActive = active;
                  }))
        .disposed(m_disposeBag);
}

void TeamsLayoutController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(pageInset, pageInset, pageInset, pageInset);
    auto* title = new QLabel(L("Halvik for Teams", "Halvik for Teams: Page title."));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout->addWidget(title);
    setView(view);
}

// ---- TeamsLayoutWrapperController ----

TeamsLayoutWrapperController::TeamsLayoutWrapperController()
    : m_teamsLayoutController(std::make_shared<TeamsLayoutController>())
{
}

TeamsLayoutWrapperController::~TeamsLayoutWrapperController()
{
    // The page is not a child controller: it leaves with its own owner.
    if (QWidget* page = m_teamsLayoutController->viewIfLoaded()) page->setParent(nullptr);
}

void TeamsLayoutWrapperController::loadView()
{
    auto* root = new QWidget;
    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("TeamsCard"));
    card->setFrameShape(QFrame::StyledPanel);
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    card->setFixedWidth(cardWidth);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(m_teamsLayoutController->view());
    // Centred both ways; its height follows the page.
    grid->addWidget(card, 0, 0, Qt::AlignCenter);
    setView(root);
}

// ---- TeamsLayout ----

TeamsLayout::TeamsLayout() : m_controller(std::make_shared<TeamsLayoutWrapperController>()) {}

TeamsLayout::~TeamsLayout() = default;

QString TeamsLayout::title() const { return L("Teams", "Layout: Teams: Title for the Teams section."); }

QIcon TeamsLayout::tabBarIcon() const { return SystemSymbols::image(QStringLiteral("person.2_16_medium_medium")); }

rx::Observable<DashboardSections> TeamsLayout::sections() const
{
    DashboardSection::Item item{
        DashboardSection::Item::Kind::viewController(m_controller),
        DashboardSection::Item::WidthSizingMode::fill(1, std::numeric_limits<double>::max(), 1),
        DashboardSection::Item::HeightSizingMode::fractionOfContainer(1, 0),
        true,
    };
    DashboardSection onlySection;
    onlySection.items.push_back(std::move(item));
    return rx::Observable<DashboardSections>::just(DashboardSections{std::move(onlySection)});
}

rx::Observable<TotalVisibleDuration> TeamsLayout::totalVisibleDurationObservable() const
{
    return rx::Observable<TotalVisibleDuration>::just(TotalVisibleDuration{0.0, {}});
}

rx::Observable<std::vector<DateRangeHolder>> TeamsLayout::dateRangesForSelectedActivities() const
{
    return noSelectedDateRanges();
}
