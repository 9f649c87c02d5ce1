#include "HalvikUI/OnboardingWindowControllerV2.h"

#include "HalvikDatabase/DatabaseError.h"
#include "appkit/Alert.h"
#include "foundation/Localization.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

namespace {

struct Hooks {
    std::mutex mutex;
    std::function<std::shared_ptr<ViewController>(bool)> screenTimeMaker;
    std::function<std::shared_ptr<ClosableWindowController>()> aiMaker;
    std::unique_ptr<WhatsNewScreenHandler> whatsNew;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}

std::vector<StackedElementPointer> textPage(const QString& title, const QString& body)
{
    std::vector<StackedElementPointer> elements{
        std::make_shared<TextElement>(title, 24, QFont::Bold, std::nullopt, Qt::AlignHCenter, std::nullopt, StackViewGravity::center),
        std::make_shared<TextElement>(body, 14, QFont::Normal, std::nullopt, Qt::AlignHCenter, 1.2, StackViewGravity::center),
    };
    return elements;
}

}  // namespace

// ---- OnboardingWindowControllerV2 ----

OnboardingWindowControllerV2::OnboardingWindowControllerV2(const QString& invocationPoint)
    : m_invocationPoint(invocationPoint), m_pages(defaultPages())
{
}

OnboardingWindowControllerV2::~OnboardingWindowControllerV2()
{
    if (Window* window = windowIfLoaded()) window->setDelegate(nullptr);
}

std::vector<std::shared_ptr<ViewController>> OnboardingWindowControllerV2::defaultPages()
{
    auto page = [](const QString& title, const QString& body) -> std::shared_ptr<ViewController> {
        return std::make_shared<StackedElementsViewController>(textPage(title, body));
    };
    return {
        page(Localization::localizedString("Welcome to Halvik", "Onboarding: Title of the welcome page."),
                 Localization::localizedString("Halvik records what you work on, so you can see where your time goes.",
                                               "Onboarding: Text of the welcome page.")),
        page(Localization::localizedString("The Tracking Helper", "Onboarding: Title of the helper page."),
                 Localization::localizedString("A small helper runs in the background and records your activities on this computer only.",
                                               "Onboarding: Text of the helper page.")),
        page(Localization::localizedString("Launch at Login", "Onboarding: Title of the launch-at-login page."),
                 Localization::localizedString("Let the helper start when you log in, so no time goes unrecorded. You can change this in Preferences.",
                                               "Onboarding: Text of the launch-at-login page.")),
        page(Localization::localizedString("You're All Set", "Onboarding: Title of the last page."),
                 Localization::localizedString("Your activities appear in the main window as you work.",
                                               "Onboarding: Text of the last page.")),
    };
}

void OnboardingWindowControllerV2::setViewControllers(std::vector<std::shared_ptr<ViewController>> pages)
{
    m_pages = std::move(pages);
    m_index = 0;
    if (isWindowLoaded()) showPage(0);
}

void OnboardingWindowControllerV2::loadWindow()
{
    auto* window = new Window();
    window->setStyleMask(WindowStyleMask::titled | WindowStyleMask::closable);
    window->setTitle(Localization::localizedString("Welcome to Halvik", "Onboarding: Title of the onboarding window."));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 20);
    m_pageHost = new QWidget(content);
    auto* hostLayout = new QVBoxLayout(m_pageHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pageHost, 1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    m_nextButton = new QPushButton(content);
    m_nextButton->setDefault(true);
    connect(m_nextButton, &QPushButton::clicked, this, [this] { advance(); });
    row->addWidget(m_nextButton);
    column->addLayout(row);
    window->setContentView(content);
    window->setMinimumSize(QSize(520, 400));
    window->resize(560, 440);
    window->setDelegate(this);
    setWindow(window);
    showPage(0);
}

void OnboardingWindowControllerV2::showPage(int index)
{
    if (!m_pageHost) return;
    auto* layout = m_pageHost->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->setParent(nullptr);
        delete item;
    }
    m_index = index;
    if (index >= 0 && index < int(m_pages.size())) {
        QWidget* view = m_pages[std::size_t(index)]->view();
        view->setParent(m_pageHost);
        layout->addWidget(view);
        view->show();
    }
    const bool last = index + 1 >= int(m_pages.size());
    m_nextButton->setText(last ? Localization::localizedString("Done", "Onboarding: Button of the last page.")
                               : Localization::localizedString("Continue", "Onboarding: Button that shows the next page."));
}

void OnboardingWindowControllerV2::advance()
{
    if (m_finished) return;
    if (m_index + 1 < int(m_pages.size())) {
        showPage(m_index + 1);
        return;
    }
    // The delegate may drop its reference to this controller.
    auto keepAlive = weak_from_this().lock();
    finish(true);
    if (Window* window = windowIfLoaded()) window->close();
}

void OnboardingWindowControllerV2::windowWillClose(const Notification&)
{
    finish(false);
}

void OnboardingWindowControllerV2::finish(bool completed)
{
    if (m_finished) return;
    m_finished = true;
    // The delegate may drop its reference to this controller.
    auto keepAlive = weak_from_this().lock();
    QVariantMap attributes{{QStringLiteral("invocationPoint"), m_invocationPoint},
                           {QStringLiteral("pageIndex"), m_index},
                           {QStringLiteral("pageCount"), int(m_pages.size())}};
    if (m_delegate) m_delegate->onboardingWindowControllerDidFinish(completed, attributes);
}

// ---- ClosableWindowController ----

ClosableWindowController::~ClosableWindowController()
{
    if (Window* window = windowIfLoaded()) window->setDelegate(nullptr);
}

void ClosableWindowController::loadWindow()
{
    WindowController::loadWindow();
    if (Window* window = windowIfLoaded()) window->setDelegate(this);
}

void ClosableWindowController::windowWillClose(const Notification&)
{
    auto keepAlive = weak_from_this().lock();
    auto action = std::move(closeAction);
    closeAction = {};
    if (action) action();
}

// ---- What's new ----

QString WhatsNewController::description() const
{
    if (const auto* pages = std::get_if<Pages>(&content))
        return QStringLiteral("WhatsNewController.pages(%1)").arg(pages->size());
    return QStringLiteral("WhatsNewController.windowController");
}

WhatsNewScreenHandler& WhatsNewScreenHandler::sharedInstance()
{
    std::lock_guard lock(hooks().mutex);
    if (!hooks().whatsNew) hooks().whatsNew = std::make_unique<WhatsNewScreenHandler>();
    return *hooks().whatsNew;
}

void WhatsNewScreenHandler::resetForTesting()
{
    std::lock_guard lock(hooks().mutex);
    hooks().whatsNew.reset();
}

std::optional<WhatsNewController> WhatsNewScreenHandler::whatsNewController() const
{
    return m_testController;
}

void WhatsNewScreenHandler::setWhatsNewControllerForTesting(std::optional<WhatsNewController> controller)
{
    m_testController = std::move(controller);
}

void WhatsNewScreenHandler::updateLastLaunchedVersionNumbers()
{
    ++m_updates;
}

// ---- Later-launch screens ----

std::shared_ptr<ViewController> ScreenTimeOnboardingController::make(bool forWhatsNewScreen)
{
    std::function<std::shared_ptr<ViewController>(bool)> maker;
    {
        std::lock_guard lock(hooks().mutex);
        maker = hooks().screenTimeMaker;
    }
    return maker ? maker(forWhatsNewScreen) : nullptr;
}

void ScreenTimeOnboardingController::setMakerForTesting(std::function<std::shared_ptr<ViewController>(bool)> maker)
{
    std::lock_guard lock(hooks().mutex);
    hooks().screenTimeMaker = std::move(maker);
}

std::shared_ptr<ClosableWindowController> AIOnboardingWindowController::make()
{
    std::function<std::shared_ptr<ClosableWindowController>()> maker;
    {
        std::lock_guard lock(hooks().mutex);
        maker = hooks().aiMaker;
    }
    return maker ? maker() : nullptr;
}

void AIOnboardingWindowController::setMakerForTesting(std::function<std::shared_ptr<ClosableWindowController>()> maker)
{
    std::lock_guard lock(hooks().mutex);
    hooks().aiMaker = std::move(maker);
}

void resetOnboardingHooksForTesting()
{
    std::lock_guard lock(hooks().mutex);
    hooks().screenTimeMaker = {};
    hooks().aiMaker = {};
    hooks().whatsNew.reset();
}

// ---- Newsletter and sign-in pages ----

NewsletterOnboardingController::NewsletterOnboardingController()
    : StackedElementsViewController({
          TextElement::system(Localization::localizedString("Newsletter", "Onboarding: Newsletter: Title of the page."),
                              QFont::Bold, std::nullopt, Qt::AlignHCenter, StackViewGravity::top),
          TextElement::infoLabel(Localization::localizedString("This build of Halvik has no newsletter service.",
                                                               "Onboarding: Newsletter: Text saying that no newsletter service exists."),
                                 QFont::Normal, std::nullopt, StackViewGravity::top),
      })
{
}

SyncLoginController::SyncLoginController(SyncCoordinator*, const QString& analyticsContext, const std::optional<QString>& title)
    : StackedElementsViewController(
          textPage(title.value_or(Localization::localizedString("Sign In", "Sync Login: Title of the sign-in page.")),
                   Localization::localizedString("This build of Halvik has no sync service: your data stays on this computer.",
                                                 "Sync Login: Text saying that no sync service exists."))),
      m_analyticsContext(analyticsContext)
{
}

void SyncLoginController::showErrorMessage(const std::exception& error, const QString& explainerText, QWidget* view)
{
    auto alert = std::make_shared<Alert>();
    alert->setAlertStyle(AlertStyle::warning);
    alert->setMessageText(explainerText);
    const auto* known = dynamic_cast<const DatabaseError*>(&error);
    alert->setInformativeText(known ? known->message() : QString::fromUtf8(error.what()));
    Alert::beginSheet(alert, view ? view->window() : nullptr);
}
