#pragma once

// The onboarding window and the screens that share it: a window of pages
// (each an `OnboardingWindowControllerV2Element`, which every
// StackedElementsViewController is) with a button row that goes to the next
// page, and "Done" on the last.
//
// The delegate (weak) is told `onboardingWindowControllerDidFinish` once:
// completed by the last page's button, not completed when the window is
// closed any other way. The close button can be hidden.
//
// Also here: what's-new content (none ships), the later-launch pages (no
// such services here; tests supply values), and the pages of the newsletter
// and sign-in menu items, which say that this build has no such service.

#include "HalvikUI/StackedElementsViewController.h"
#include "appkit/Window.h"
#include "appkit/WindowController.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QLabel;
class QPushButton;
class SyncCoordinator;

using OnboardingWindowControllerV2Element = StackedElementsViewController;

class OnboardingWindowControllerV2Delegate {
public:
    virtual ~OnboardingWindowControllerV2Delegate() = default;
    virtual void onboardingWindowControllerDidFinish(bool completed, const QVariantMap& attributes) = 0;
};

class OnboardingWindowControllerV2 : public WindowController, public WindowDelegate {
    Q_OBJECT

public:
    explicit OnboardingWindowControllerV2(const QString& invocationPoint);
    ~OnboardingWindowControllerV2() override;

    QString invocationPoint() const { return m_invocationPoint; }

    // The pages; by default welcome, the helper, launch at login, done.
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_pages; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> pages);
    static std::vector<std::shared_ptr<ViewController>> defaultPages();

    void setDelegate(OnboardingWindowControllerV2Delegate* delegate) { m_delegate = delegate; }
    OnboardingWindowControllerV2Delegate* delegate() const { return m_delegate; }

    int currentPageIndex() const { return m_index; }
    // The button row's action: the next page, or the end on the last one.
    void advance();
    bool hasFinished() const { return m_finished; }

    void loadWindow() override;
    void windowWillClose(const Notification& notification) override;

private:
    void showPage(int index);
    void finish(bool completed);

    QString m_invocationPoint;
    std::vector<std::shared_ptr<ViewController>> m_pages;
    OnboardingWindowControllerV2Delegate* m_delegate = nullptr;
    int m_index = 0;
    bool m_finished = false;
    QPointer<QWidget> m_pageHost;
    QPointer<QPushButton> m_nextButton;
};

// A screen that is not a page: a window controller the caller closes with
// `closeAction`.
class ClosableWindowController : public WindowController, public WindowDelegate {
    Q_OBJECT
public:
    ClosableWindowController() = default;
    ~ClosableWindowController() override;
    // Run once, when the window closes.
    std::function<void()> closeAction;
    void loadWindow() override;
    void windowWillClose(const Notification& notification) override;
};

// What's-new content: pages for an onboarding window, or a closable window.
class WhatsNewController {
public:
    using Pages = std::vector<std::shared_ptr<ViewController>>;
    std::variant<Pages, std::shared_ptr<ClosableWindowController>> content;

    static WhatsNewController pages(Pages pages) { return {std::move(pages)}; }
    static WhatsNewController windowController(std::shared_ptr<ClosableWindowController> controller)
    {
        return {std::move(controller)};
    }
    bool carriesWindowController() const { return content.index() == 1; }
    // Names the kind and what it holds (for usage events).
    QString description() const;
};

class WhatsNewScreenHandler {
public:
    static WhatsNewScreenHandler& sharedInstance();
    static void resetForTesting();

    // None: no what's-new content ships (tests supply one).
    std::optional<WhatsNewController> whatsNewController() const;
    void setWhatsNewControllerForTesting(std::optional<WhatsNewController> controller);
    // Remembers the running version as the last launched one.
    void updateLastLaunchedVersionNumbers();
    int updateCount() const { return m_updates; }

private:
    std::optional<WhatsNewController> m_testController;
    int m_updates = 0;
};

class ScreenTimeOnboardingController {
public:
    // None here (no Screen Time service); tests supply a maker.
    static std::shared_ptr<ViewController> make(bool forWhatsNewScreen);
    static void setMakerForTesting(std::function<std::shared_ptr<ViewController>(bool forWhatsNewScreen)> maker);
};

class AIOnboardingWindowController {
public:
    // None here (no such service); tests supply a maker.
    static std::shared_ptr<ClosableWindowController> make();
    static void setMakerForTesting(std::function<std::shared_ptr<ClosableWindowController>()> maker);
};

// The newsletter page: this build signs nobody up.
class NewsletterOnboardingController : public StackedElementsViewController {
    Q_OBJECT
public:
    NewsletterOnboardingController();
    // The quick-start guide on the maker's site (an https address; the
    // application, which holds the site's setting, defines it).
    static QString quickStartGuideURL();
};

// The sync sign-in page: this build has no sync service.
class SyncLoginController : public StackedElementsViewController {
    Q_OBJECT
public:
    SyncLoginController(SyncCoordinator* syncCoordinator, const QString& analyticsContext,
                        const std::optional<QString>& title);
    QString analyticsContext() const { return m_analyticsContext; }

    // Shows `error` after the leading `explainerText` ("Could not sign
    // out:") as an alert on the window of `view` (modal without one).
    static void showErrorMessage(const std::exception& error, const QString& explainerText, QWidget* view);

private:
    QString m_analyticsContext;
};

// Resets the test hooks above.
void resetOnboardingHooksForTesting();
