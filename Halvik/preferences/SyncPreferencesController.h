#pragma once

// The Account pane: whether the user is signed in to the sync service and
// what the service reports, signing in (the application's sign-in form)
// and out, the web app, and the two privacy check boxes stored with the
// account (data-analysis consent and AI approval).
//
// It keeps no account data: the coordinator and its account answer every
// question. The mode (signed in or out) is read when the pane is made, on
// every appearance and after a sign-out; each time the pane rebuilds its
// stacked elements. Its controls are its own: the base detaches them at a
// rebuild and the next content places them again.
//
// There is no sync service in this build, so users only ever see the
// signed-out content, which says so. The signed-in content works on any
// installed `SyncService` (tests, the screenshot mode).
//
// Main thread only; the user name and the consent values are read off the
// main thread and applied on the main queue.

#include "HalvikDatabase/Sync.h"
#include "HalvikUI/AttributedString.h"
#include "HalvikUI/StackedElementsViewController.h"
#include "HalvikUI/TextFieldWithLinkSupport.h"
#include "appkit/AppKitTypes.h"
#include "appkit/Bindings.h"
#include "appkit/Button.h"
#include "appkit/StackView.h"
#include "kits/PreferencesWindowController.h"

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

// A check box whose click goes from off or mixed to on and from on to off:
// only code sets the mixed state.
class MixedButNotOnClickCell : public QCheckBox {
    Q_OBJECT

public:
    explicit MixedButNotOnClickCell(const QString& title = QString(), QWidget* parent = nullptr);

    // The state a click moves to.
    static ControlStateValue nextState(ControlStateValue current);

    ControlStateValue state() const;
    void setState(ControlStateValue state);
    void setAllowsMixedState(bool allows) { setTristate(allows); }

protected:
    void nextCheckState() override;
};

// Asked by the Account pane to show the sign-in form.
class SyncPreferencesControllerDelegate {
public:
    virtual ~SyncPreferencesControllerDelegate() = default;
    virtual void showSyncLoginForm(const QString& analyticsContext) = 0;

    std::weak_ptr<const void> syncPreferencesDelegateLifetime() const { return m_lifetime.watch(); }

private:
    LifetimeToken m_lifetime;
};

class SyncPreferencesController final : public StackedElementsViewController, public PreferencePane {
    Q_OBJECT

public:
    enum class Mode : int { notLoggedIn = 0, loggedIn = 1 };

    // `syncCoordinator` must outlive the pane (the shared wrapper's); none:
    // a coordinator of the pane's own, without a service like every other.
    // The delegate is held weakly.
    SyncPreferencesController(SyncCoordinator* syncCoordinator, SyncPreferencesControllerDelegate* delegate);
    ~SyncPreferencesController() override;

    QString preferencePaneIdentifier() const override;
    QString preferencePaneTitle() const override;
    QIcon toolbarItemImage() const override;

    bool buildsViewsImmediately() const override { return true; }
    EdgeInsets stackInsets() const override { return {20, 0, 20, 20}; }
    void addStackViewConstraints() override;

    void loadView() override;
    void viewWillAppear() override;

    SyncCoordinator* syncCoordinator() const { return m_syncCoordinator; }
    SyncPreferencesControllerDelegate* delegate() const { return m_delegate.get(); }

    // Actions.
    void signInOutButtonPressed();
    void openWebAppButtonPressed();
    void aiApprovalCheckboxChanged();
    void dataAnalysisConsentCheckboxChanged();

    void setControlsEnabled(bool enabled);
    void rebuildElements();
    void loadSyncAccountUsername();
    void loadDataAnalysisConsent();
    void sendDataAnalysisConsent();

    // A new check box with the cell that never turns mixed on a click.
    static MixedButNotOnClickCell* makeCheckbox(const QString& title);

    Mode mode() const { return m_mode; }
    int modeIntValue() const { return m_modeIntValue; }
    std::optional<QString> syncAccountUsername() const { return m_syncAccountUsername; }
    void setSyncAccountUsername(const std::optional<QString>& name);
    const AttributedString& syncStatusDescription() const { return m_syncStatusDescription; }
    void setSyncStatusDescription(const AttributedString& description);
    // The result label's text from the user name and the status text.
    AttributedString syncResultLabelText() const;

    // The text attributes a label's current look gives.
    struct TextAttributes {
        QFont font;
        QColor color;
        Qt::Alignment alignment = Qt::AlignLeft;
    };
    static TextAttributes currentTextAttributes(const QLabel& label);

    // The pane's own views.
    MixedButNotOnClickCell* aiApprovalCheckbox() const { return m_aiApprovalCheckbox.data(); }
    TextFieldWithLinkSupport* aiApprovalLabel() const { return m_aiApprovalLabel.data(); }
    MixedButNotOnClickCell* dataAnalysisConsentCheckbox() const { return m_dataAnalysisConsentCheckbox.data(); }
    TextFieldWithLinkSupport* dataAnalysisConsentLabel() const { return m_dataAnalysisConsentLabel.data(); }
    StackView* buttonStack() const { return m_buttonStack.data(); }
    Button* signInOutButton() const { return m_signInOutButton.data(); }
    Button* openWebAppButton() const { return m_openWebAppButton.data(); }
    TextFieldWithLinkSupport* resultLabel() const { return m_resultLabel.data(); }
    QLabel* iconImageView() const { return m_iconImageView.data(); }
    // The named image the icon shows.
    QString iconImageName() const { return m_iconImageName; }

private:
    void determineMode();
    void setMode(Mode mode);
    void refreshResultLabel();
    void showIconAndLayOut();
    const SyncAccount& account() const { return m_syncCoordinator->syncAccount(); }
    // Applies a store's answer (none: the store failed).
    void applyConsent(const std::optional<Halvik_UpdateDataAnalysisConsentResponse>& response);

    std::unique_ptr<SyncCoordinator> m_ownCoordinator;
    SyncCoordinator* m_syncCoordinator;
    QPointer<MixedButNotOnClickCell> m_aiApprovalCheckbox;
    QPointer<TextFieldWithLinkSupport> m_aiApprovalLabel;
    QPointer<MixedButNotOnClickCell> m_dataAnalysisConsentCheckbox;
    QPointer<TextFieldWithLinkSupport> m_dataAnalysisConsentLabel;
    QPointer<StackView> m_buttonStack;
    QPointer<Button> m_signInOutButton;
    QPointer<Button> m_openWebAppButton;
    QPointer<TextFieldWithLinkSupport> m_resultLabel;
    QPointer<QLabel> m_iconImageView;
    QString m_iconImageName;
    std::optional<QString> m_syncAccountUsername;
    AttributedString m_syncStatusDescription;
    Mode m_mode = Mode::notLoggedIn;
    int m_modeIntValue = 0;
    WeakRef<SyncPreferencesControllerDelegate> m_delegate;
    BindingController m_bindings;
};
