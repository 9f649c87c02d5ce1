#include "WelcomeView.h"


#include "HalvikDatabase/Mutations.h"
#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikUI/Appearance.h"
#include "HalvikUI/DatabaseWrapper.h"
#include "HalvikUI/ProjectHelpers.h"
#include "appkit/Application.h"
#include "appkit/Button.h"
#include "appkit/Layout.h"
#include "appkit/Panels.h"
#include "appkit/StackView.h"
#include "appkit/SystemColors.h"
#include "appkit/SystemSymbols.h"
#include "foundation/Localization.h"
#include "foundation/ProcessInfo.h"
#include "rx/FoundationObservables.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>

#include <mutex>
#include <optional>

namespace {

const QString hiddenKey = QStringLiteral("WelcomeView_hasHiddenWelcomeLayout");

// An image view that scales its icon proportionally up or down.
class ScalingImageView : public QWidget {
public:
    ScalingImageView(QIcon icon, QSize natural, QWidget* parent = nullptr)
        : QWidget(parent), m_icon(std::move(icon)), m_natural(natural)
    {
    }
    QSize sizeHint() const override { return m_natural; }
    QSize minimumSizeHint() const override { return QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const int side = std::min(width(), height());
        if (side <= 0 || m_icon.isNull()) return;
        QPainter painter(this);
        const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
        m_icon.paint(&painter, target, Qt::AlignCenter);
    }

private:
    QIcon m_icon;
    QSize m_natural;
};

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    convertToLabelStyle(label);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

struct WelcomeLayoutState {
    std::mutex mutex;
    std::optional<rx::Observable<std::shared_ptr<WelcomeView>>> observable;
    std::optional<double> cornerRadius;
};

WelcomeLayoutState& state()
{
    static WelcomeLayoutState s;
    return s;
}

void activate(const LayoutConstraint::Pointer& constraint, LayoutPriority priority = LayoutPriorities::required)
{
    constraint->setPriority(priority);
    constraint->setActive(true);
}

}  // namespace

// ---- ProjectCreationArea ----

double ProjectCreationArea::cornerRadius()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.cornerRadius) s.cornerRadius = ProcessInfo::isOperatingSystemAtLeastVersion(26) ? 18.0 : 8.0;
    return *s.cornerRadius;
}

void ProjectCreationArea::resetCornerRadiusForTesting()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.cornerRadius.reset();
}

ProjectCreationArea::ProjectCreationArea(QWidget* parent) : QWidget(parent)
{
    registerAction("createProjectManuallyClicked", [this](QObject*) { createProjectManuallyClicked(); });
    registerAction("chooseFoldersClicked", [this](QObject*) { chooseFoldersClicked(); });

    ::registerForDraggedTypes(this, {PasteboardTypes::fileURL}, this);

    const QColor accent = SystemColors::controlAccentColor();
    auto* stack = new StackView(this);
    stack->setOrientation(UserInterfaceLayoutOrientation::vertical);
    stack->setAlignment(LayoutAttribute::centerX);
    stack->setSpacing(8);
    pinEdges(stack, this, EdgeMask::all, EdgeInsets{20, 0, 20, 0});

    const int symbolSize = NSImageExtensions::symbolPixelSize(24, SymbolScale::small);
    auto symbol = NSImageExtensions::fromSystemSymbolName(QStringLiteral("folder.badge.plus"), QString(), 24, QFont::Normal,
                                                          SymbolScale::small, false);
    QIcon tinted = symbol ? SystemSymbols::image(QStringLiteral("folder.badge.plus"), QString(), accent) : QIcon();
    auto* image = new ScalingImageView(tinted, QSize(symbolSize, symbolSize), stack);
    setContentCompressionResistancePriority(image, LayoutOrientation::vertical, 1000);

    auto* title = makeLabel(L("Drop folders here", "Welcome layout: Drop area title"),
                            TextStyles::systemFont(16, QFont::Medium), accent, stack);
    title->setWordWrap(false);
    auto* orLabel = makeLabel(L("or", "Welcome layout: 'or' separator text"), TextStyles::systemFont(13),
                              SystemColors::secondaryLabelColor(), stack);
    orLabel->setWordWrap(false);

    m_manualButton = Button::buttonWithTitle(L("Create Project Manually", "Welcome layout: Create project manually button"),
                                             this, "createProjectManuallyClicked", stack);
    m_manualButton->setBezelStyle(BezelStyle::rounded);
    m_manualButton->setControlSize(extraLargeIfSupported);
    m_manualButton->setFont(TextStyles::systemFont(13, QFont::Medium));
    m_manualButton->setKeyEquivalent(QStringLiteral("\r"), 0);

    for (QWidget* view : {static_cast<QWidget*>(image), static_cast<QWidget*>(title), static_cast<QWidget*>(orLabel),
                          static_cast<QWidget*>(m_manualButton)})
        stack->addArrangedSubview(view);
    updateAppearance();
}

ProjectCreationArea::~ProjectCreationArea()
{
    unregisterDraggedTypes(this);
}

void ProjectCreationArea::setDelegate(ProjectCreationAreaDelegate* delegate)
{
    m_delegate = delegate ? delegate->weakDelegate() : WeakRef<ProjectCreationAreaDelegate>();
}

QPainterPath ProjectCreationArea::borderPath() const
{
    QPainterPath path;
    const double radius = cornerRadius();
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
    return path;
}

QColor ProjectCreationArea::borderStrokeColor() const
{
    const QColor accent = SystemColors::controlAccentColor();
    return m_dragging ? accent : withAlpha(accent, 0.7);
}

QColor ProjectCreationArea::backgroundColor() const
{
    return withAlpha(SystemColors::controlAccentColor(), m_dragging ? 0.1 : 0.05);
}

void ProjectCreationArea::updateAppearance()
{
    update();
}

void ProjectCreationArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = cornerRadius();
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(background, backgroundColor());
    QPen pen(borderStrokeColor(), 2);
    pen.setDashPattern({4, 4});  // in pen widths: 8 points on, 8 off
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(borderPath());
}

QList<QUrl> ProjectCreationArea::folderURLs(const Pasteboard& pasteboard)
{
    QList<QUrl> folders;
    for (const QUrl& url : pasteboard.readFileURLs())
        if (isDirectory(url)) folders.append(url);
    return folders;
}

DragOperation ProjectCreationArea::draggingEntered(const DraggingInfo& info)
{
    if (folderURLs(info.draggingPasteboard()).isEmpty()) return DragOperations::none;
    m_dragging = true;
    updateAppearance();
    return DragOperations::copy;
}

DragOperation ProjectCreationArea::draggingUpdated(const DraggingInfo& info)
{
    return folderURLs(info.draggingPasteboard()).isEmpty() ? DragOperations::none : DragOperations::copy;
}

void ProjectCreationArea::draggingExited()
{
    m_dragging = false;
    updateAppearance();
}

bool ProjectCreationArea::performDragOperation(const DraggingInfo& info)
{
    m_dragging = false;
    updateAppearance();
    const QList<QUrl> folders = folderURLs(info.draggingPasteboard());
    if (folders.isEmpty()) return false;
    if (auto* delegate = m_delegate.get()) delegate->createProjects(folders);
    return true;
}

void ProjectCreationArea::createProjectManuallyClicked()
{
    if (auto* delegate = m_delegate.get()) delegate->createProjectManually();
}

void ProjectCreationArea::chooseFoldersClicked()
{
    OpenPanel panel;
    panel.setCanChooseFiles(false);
    panel.setCanChooseDirectories(true);
    panel.setAllowsMultipleSelection(true);
    panel.setMessage(L("Choose folders to create projects from", "Welcome layout: Open panel message"));
    if (panel.runModal() != NSModalResponseOK) return;
    if (auto* delegate = m_delegate.get()) delegate->createProjects(panel.URLs());
}

// ---- WelcomeView ----

WelcomeView::WelcomeView()
{
    registerAction("noThanksClicked", [this](QObject*) { noThanksClicked(); });

    auto* stack = new StackView(this);
    stack->setOrientation(UserInterfaceLayoutOrientation::vertical);
    stack->setAlignment(LayoutAttribute::centerX);
    stack->setDistribution(StackViewDistribution::equalSpacing);
    stack->setSpacing(16);
    setTranslatesAutoresizingMaskIntoConstraints(stack, false);

    auto* icon = new ScalingImageView(SystemSymbols::applicationIcon(), QSize(240, 240), stack);
    setTranslatesAutoresizingMaskIntoConstraints(icon, false);
    // 200 wide where there is room: below the texts' compression resistance,
    // so that in a short window the icon shrinks (to 64 at least) instead of
    // the drop area's content.
    activate(widthAnchor(icon).constraintEqualToConstant(200), 700);

    const QColor color = Appearance::colors::mainViewNoData();
    auto* title = makeLabel(L("Welcome to Halvik!", "Welcome layout: Title of the screen shown when the app is first launched."),
                            Appearance::fonts::noDataTitle(), color, stack);
    title->setWordWrap(false);
    auto* message = makeLabel(
        L("We don\u2019t have much data to show you yet.\n\nIn the meantime, why not set up your first project to start categorizing your time?",
          "Welcome layout: Main text when the app is first launched"),
        Appearance::fonts::noDataSubtitle(), color, stack);
    setPreferredMaxLayoutWidth(message, 400);
    setTranslatesAutoresizingMaskIntoConstraints(title, false);
    setTranslatesAutoresizingMaskIntoConstraints(message, false);

    m_area = new ProjectCreationArea(stack);
    m_area->setDelegate(this);
    setTranslatesAutoresizingMaskIntoConstraints(m_area, false);

    m_dismiss = cancelButton(L("Proceed to my tracked data", "Welcome layout: Button title to dismiss the screen without creating a project."),
                             this, "noThanksClicked", stack);
    m_dismiss->setBezelStyle(BezelStyle::rounded);
    m_dismiss->setControlSize(ControlSize::large);

    for (QWidget* view : {static_cast<QWidget*>(icon), static_cast<QWidget*>(title), static_cast<QWidget*>(message),
                          static_cast<QWidget*>(m_area), static_cast<QWidget*>(m_dismiss)})
        stack->addArrangedSubview(view);

    // The stack in the middle, at least 20 from every edge.
    activate(centerXAnchor(stack).constraintEqualTo(centerXAnchor(this)));
    activate(centerYAnchor(stack).constraintEqualTo(centerYAnchor(this)));
    activate(leadingAnchor(stack).constraintGreaterThanOrEqualTo(leadingAnchor(this), 20));
    activate(topAnchor(stack).constraintGreaterThanOrEqualTo(topAnchor(this), 20));
    activate(trailingAnchor(this).constraintGreaterThanOrEqualTo(trailingAnchor(stack), 20));
    activate(bottomAnchor(this).constraintGreaterThanOrEqualTo(bottomAnchor(stack), 20));
    // The icon: square, 240 high where there is room, never below 64.
    activate(widthAnchor(icon).constraintEqualTo(heightAnchor(icon), 1, 0));
    activate(heightAnchor(icon).constraintEqualToConstant(240), 200);
    activate(heightAnchor(icon).constraintGreaterThanOrEqualToConstant(64));
    setContentCompressionResistancePriority(icon, LayoutOrientation::horizontal, 200);
    setContentCompressionResistancePriority(icon, LayoutOrientation::vertical, 200);
    // The area: 400 wide where the view leaves 80 to spare.
    activate(widthAnchor(m_area).constraintLessThanOrEqualTo(widthAnchor(this), -80));
    activate(widthAnchor(m_area).constraintEqualToConstant(400), 900);
    // The dismiss button below the area.
    activate(widthAnchor(m_dismiss).constraintGreaterThanOrEqualToConstant(140));
    activate(topAnchor(m_dismiss).constraintGreaterThanOrEqualTo(bottomAnchor(m_area), 16));
    activate(topAnchor(m_dismiss).constraintGreaterThanOrEqualTo(bottomAnchor(m_area), 32), 200);
}

WelcomeView::~WelcomeView() = default;

QString WelcomeView::projectTitle(const QUrl& folder)
{
    QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    if (path == QLatin1String("/")) return path;
    return QFileInfo(path).fileName();
}

void WelcomeView::noThanksClicked()
{
    AnalyticsWrapper::logEvent(QStringLiteral("MainWindowController.WelcomeLayout.hide"),
                               {{QStringLiteral("action"), QStringLiteral("dismiss")}},
                               AnalyticsWrapper::SamplingFrequency::always, AnalyticsWrapper::Flags::none);
    MainAppPreferences::sharedInstance().setBool(true, hiddenKey);
}

void WelcomeView::createProjects(const QList<QUrl>& fromFolders)
{
    for (const QUrl& folder : fromFolders) {
        auto wrapper = DatabaseWrapper::sharedInstance();
        auto db = wrapper ? wrapper->db() : nullptr;
        if (!db) continue;
        const QString title = projectTitle(folder);
        const QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.path();
        const QColor color = MainAppPreferencesProjects::getNextProjectColor(db.get(), std::nullopt);
        std::optional<Project> created;
        db->mutateOrPresentError(QStringLiteral(__FILE__), __LINE__, [&](DatabaseMutator& mutator) {
            created = Project::Create{std::nullopt, title, std::nullopt, std::nullopt, color, 1.0, false,
                                      predicateForFilePath(path), {}}
                          .enforcePermissionsAndApply(mutator);
        });
        if (created) AnalyticsWrapper::logEvent(QStringLiteral("MainWindowController.WelcomeLayout.projectCreated.fromFolder"));
    }
}

void WelcomeView::createProjectManually()
{
    AnalyticsWrapper::logEvent(QStringLiteral("MainWindowController.WelcomeLayout.projectCreated"));
    // The controller of the window showing the screen (the main window's)
    // creates the project: the chain from this view up to its window and
    // the window's controller, then the main window.
    NSApplication::shared().sendActionFromWidget("addProject:", this, this);
}

// ---- WelcomeLayout ----

void WelcomeLayout::ViewDeleter::operator()(WelcomeView*) const
{
    if (alive) alive->deleteLater();
}

bool WelcomeLayout::isAlive(const std::shared_ptr<WelcomeView>& view)
{
    if (!view) return false;
    const auto* deleter = std::get_deleter<ViewDeleter>(view);
    return !deleter || deleter->alive;
}

rx::Observable<std::shared_ptr<WelcomeView>> WelcomeLayout::observable()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.observable) return *s.observable;
    auto& preferences = MainAppPreferences::sharedInstance();
    const auto runCount = preferences.getInt(PreferenceKeys::runCount);
    UserDefaults* defaults = preferences.defaultsObject();
    if ((runCount && *runCount > 3) || !defaults) {
        s.observable = rx::Observable<std::shared_ptr<WelcomeView>>::just(nullptr);
        return *s.observable;
    }
    s.observable = rx::fromPreference(*defaults, hiddenKey)
                       .map([](const std::optional<QVariant>& value) -> std::optional<bool> {
                           if (!value || !value->isValid()) return std::nullopt;
                           return value->toBool();
                       })
                       .distinctUntilChanged()
                       .map([](const std::optional<bool>& hidden) -> std::shared_ptr<WelcomeView> {
                           if (hidden.value_or(false)) return nullptr;
                           AnalyticsWrapper::logEvent(QStringLiteral("MainWindowController.WelcomeLayout.show"));
                           // The view may end with the window showing it: deleted only while it lives.
                           auto* view = new WelcomeView;
                           return std::shared_ptr<WelcomeView>(view, WelcomeLayout::ViewDeleter{QPointer<WelcomeView>(view)});
                       })
                       .share(1, rx::ShareScope::whileConnected);
    return *s.observable;
}

void WelcomeLayout::resetForTesting()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.observable.reset();
}

// ---- WelcomeViewPresenter ----

WelcomeViewPresenter::WelcomeViewPresenter(QWidget* host) : m_host(host), m_bag(std::make_unique<rx::DisposeBag>())
{
    if (m_host) m_host->installEventFilter(this);
    WelcomeLayout::observable()
        .subscribe([this](const std::shared_ptr<WelcomeView>& view) { show(view); })
        .disposed(*m_bag);
}

WelcomeViewPresenter::~WelcomeViewPresenter()
{
    m_bag.reset();
    show(nullptr);
}

void WelcomeViewPresenter::show(std::shared_ptr<WelcomeView> view)
{
    if (view == m_view) return;
    if (m_shown) {
        m_shown->hide();
        m_shown->setParent(nullptr);
    }
    m_view = std::move(view);
    m_shown = nullptr;
    if (!m_view || !m_host) return;
    // A view whose earlier window is gone was deleted with it: it stays
    // unset (the guard in its deleter knows).
    if (!WelcomeLayout::isAlive(m_view)) return;
    m_shown = QPointer<WelcomeView>(m_view.get());
    m_shown->setParent(m_host);
    m_shown->setAutoFillBackground(true);
    m_shown->setGeometry(m_host->rect());
    m_shown->raise();
    m_shown->show();
}

bool WelcomeViewPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize && m_shown) m_shown->setGeometry(m_host->rect());
    return QObject::eventFilter(watched, event);
}
