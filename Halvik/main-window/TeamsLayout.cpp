#include "main-window/TeamsLayout.h"

#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/Support.h"
#include "HalvikDatabase/Sync.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/SolidBackgroundView.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Localization.h"
#include "shell/MakersSite.h"

#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include <limits>

namespace {

constexpr int cardWidth = 480;
constexpr double cornerRadius = 24;
constexpr double shadowBlur = 12;
constexpr double shadowOffsetY = 4;  // down (the shadow falls below the card)
constexpr int shadowMargin = 18;

// Draws the card's border over its content.
class TeamsCardBorder : public QWidget {
public:
    explicit TeamsCardBorder(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgbF(0.4, 0.4, 0.4, 0.35), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    }
};

// The card: its shadow painted from a cached blurred picture (an effect
// would blur the whole page again at every repaint), the border over the
// content.
class TeamsCardView : public QWidget {
public:
    TeamsCardView() : m_border(new TeamsCardBorder(this))
    {
        setObjectName(QStringLiteral("TeamsCard"));
        setAttribute(Qt::WA_TranslucentBackground);
    }

    QRect cardRect() const { return rect().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin); }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        m_border->setGeometry(cardRect());
        m_border->raise();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QSize pixels = size() * devicePixelRatioF();
        if (m_shadow.size() != pixels) m_shadow = makeShadow();
        painter.drawPixmap(rect(), m_shadow);
        m_border->raise();
    }

private:
    QPixmap makeShadow() const
    {
        const double ratio = devicePixelRatioF();
        QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QColor color = Appearance::Colors::lightShadow();
        // A blur of the card's outline: rings of falling opacity.
        const int steps = int(shadowBlur);
        for (int i = steps; i >= 1; --i) {
            QColor ring = color;
            ring.setAlphaF(color.alphaF() * (1.0 - double(i) / (steps + 1)) / 5.0);
            p.setBrush(ring);
            const QRectF r = QRectF(cardRect()).translated(0, shadowOffsetY).adjusted(-i, -i, i, i);
            p.drawRoundedRect(r, cornerRadius + i, cornerRadius + i);
        }
        p.end();
        return QPixmap::fromImage(image);
    }

    TeamsCardBorder* m_border;
    QPixmap m_shadow;
};

QString siteLink(const QString& path) { return MakersSite::url(path).toString(); }

QString webAppLink(const QString& path)
{
    QUrl url = SyncCoordinator::defaultWebAppURL();
    QString base = url.path();
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    url.setPath(base + path);
    return url.toString();
}

StackedElementSharedProperties sharedProperties() { return StackedElementSharedProperties{std::nullopt, std::nullopt, true, 0.4, 0.6}; }

StackedElementPointer body(const QString& markdown)
{
    return std::make_shared<TextElement>(
        markdown,
        TextElement::makeTextAttributes(15, QFont::Normal, Appearance::Colors::label(), Qt::AlignLeft, true, std::nullopt),
        StackViewGravity::top, sharedProperties());
}

StackedElementPointer heading(const QString& markdown)
{
    return std::make_shared<TextElement>(
        markdown,
        TextElement::makeTextAttributes(17, QFont::Bold, Appearance::Colors::label(), Qt::AlignHCenter, true, std::nullopt),
        StackViewGravity::top, sharedProperties());
}

}  // namespace

// ---- TeamsLayoutController ----

TeamsLayoutController::TeamsLayoutController() : StackedElementsViewController({}, false) {}
TeamsLayoutController::~TeamsLayoutController() = default;

void TeamsLayoutController::prepare(std::shared_ptr<PotentiallyMutableDatabase> db, rx::Observable<bool> layoutIsActive)
{
    m_db = std::move(db);
    m_prepared = true;
    layoutIsActive.subscribe(rx::weakly(this, [](TeamsLayoutController& self, bool active) {
                      self.m_layoutIsActive = active;
                  }))
        .disposed(m_disposeBag);
    const rx::Observable<std::monostate> accountChanges = observeNotifications(
        {SyncSettings::didChangeNotification, SyncAccount::didLogInNotification, SyncAccount::didLogOutNotification});
    rx::Observable<std::shared_ptr<const TeamMembershipsHolder>> memberships =
        m_db ? m_db->teamMembershipsHolder().asObservable()
             : rx::Observable<std::shared_ptr<const TeamMembershipsHolder>>::just(nullptr);
    rx::combineLatest(true, layoutIsActive, memberships, accountChanges)
        .map([](bool active, const std::shared_ptr<const TeamMembershipsHolder>& holder, const std::monostate&) {
            State state;
            state.layoutIsActive = active;
            if (holder) state.activeTeamMemberships = holder->activeTeamMemberships;
            return state;
        })
        .subscribe(rx::weakly(this, [](TeamsLayoutController& self, const State& state) { self.updateElements(state); }))
        .disposed(m_disposeBag);
}

bool TeamsLayoutController::isSignedIn()
{
    const std::shared_ptr<DatabaseWrapper> wrapper = DatabaseWrapper::sharedInstance();
    if (!wrapper) return false;
    try {
        const int raw = int(wrapper->syncManager().syncCoordinator().getAvailability());
        return raw == 1 || raw == 2;
    } catch (...) {
        return false;
    }
}

TeamsLayoutController::PageCase TeamsLayoutController::pageCase(bool signedIn,
                                                                const std::vector<TeamMembership>& memberships)
{
    if (!signedIn) return PageCase::signedOut;
    if (memberships.empty()) return PageCase::signedInWithoutTeam;
    for (const TeamMembership& membership : memberships)
        if (membership.hasPermission(TeamPermission::manageTeam)) return PageCase::manager;
    return PageCase::member;
}

void TeamsLayoutController::updateElements(const State& state)
{
    if (!state.layoutIsActive) return;
    const PageCase shown = pageCase(isSignedIn(), state.activeTeamMemberships);
    std::vector<StackedElementPointer> elements;
    elements.push_back(std::make_shared<TextElement>(L("Halvik for Teams", "Halvik for Teams: Page title."), 36,
                                                     QFont::Bold, Appearance::Colors::label(), Qt::AlignHCenter,
                                                     std::nullopt, StackViewGravity::top, sharedProperties()));
    elements.push_back(SpacerElement::normal());
    // The picture ships in the application's own images.
    elements.push_back(std::make_shared<ImageElement>(SystemSymbols::image(QStringLiteral("teams-large")), QSize(96, 96)));
    elements.push_back(SpacerElement::normal());
    const QString description =
        L("Halvik for Teams lets you share projects with team members and view their manual time entries in the "
          "Halvik web app. You can learn more about how it works [here](%1).",
          "Halvik for Teams: Description.")
            .arg(siteLink(QStringLiteral("/appHelp/teamsGeneral")));
    const QString managerGuide = L("And to learn more about using Halvik as a team manager, [have a look at this "
                                   "guide](%1).",
                                   "Halvik for Teams: Learn more about managing your teams.")
                                     .arg(siteLink(QStringLiteral("/appHelp/teamsAdmin")));
    switch (shown) {
    case PageCase::signedOut:
        elements.push_back(body(description));
        elements.push_back(SpacerElement::small());
        elements.push_back(body(L("To start using Halvik for Teams, you will need a Halvik Sync account. [Click "
                                  "here](%1) to sign up, then come back to this page.",
                                  "Halvik for Teams: Create sync account.")
                                    .arg(siteLink(QStringLiteral("/syncPreferences")))));
        break;
    case PageCase::signedInWithoutTeam:
        elements.push_back(body(description));
        elements.push_back(SpacerElement::small());
        elements.push_back(body(L("You can create your first team in the [Halvik web app](%1).",
                                  "Halvik for Teams: Create first team.")
                                    .arg(webAppLink(QStringLiteral("/teams")))));
        elements.push_back(SpacerElement::small());
        elements.push_back(body(managerGuide));
        break;
    case PageCase::manager:
        elements.push_back(heading(L("Your team is ready to go!", "Halvik for Teams: Managing your teams (1).")));
        elements.push_back(SpacerElement::normal());
        elements.push_back(body(L("Use the sidebar to manage your team\u2019s projects as usual. Then, invite team "
                                  "members or view their reports in the [Halvik web app](%1).",
                                  "Halvik for Teams: Managing your teams (2).")
                                    .arg(webAppLink(QStringLiteral("/teams")))));
        elements.push_back(SpacerElement::small());
        elements.push_back(body(managerGuide));
        break;
    case PageCase::member:
        elements.push_back(heading(L("You are all set!", "Halvik for Teams: How to use as a member (1).")));
        elements.push_back(SpacerElement::normal());
        elements.push_back(body(L("Simply use your new team projects in the sidebar as usual. And to share times with "
                                  "your team\u2019s manager, make sure to [create time entries](%1) in those projects.",
                                  "Halvik for Teams: How to use as a member (2).")
                                    .arg(siteLink(QStringLiteral("/appHelp/teamsCreateTimeEntries")))));
        elements.push_back(SpacerElement::small());
        elements.push_back(body(L("We have also prepared a short guide on using Halvik as a team member [here](%1).",
                                  "Halvik for Teams: How to use as a member (3).")
                                    .arg(siteLink(QStringLiteral("/appHelp/teamsMember")))));
        break;
    }
    setElements(std::move(elements));
    buildViews(0);
    if (StackView* stack = stackView()) stack->setHuggingPriority(LayoutPriority(750), LayoutOrientation::horizontal);
    m_shownCase = shown;
    ++m_buildCount;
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
    auto* card = new TeamsCardView;
    card->setFixedWidth(cardWidth + 2 * shadowMargin);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin);
    auto* background = new MainWindowBackgroundView(false);
    background->setCornerRadius(cornerRadius);
    auto* backgroundLayout = new QVBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    backgroundLayout->addWidget(m_teamsLayoutController->view());
    cardLayout->addWidget(background);
    // Centred both ways; its top stays inside the view; its height follows the page.
    grid->addWidget(card, 0, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    grid->setRowStretch(0, 1);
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
