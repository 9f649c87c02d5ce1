#pragma once

// The integrations engine: its notifications to the preferences, the
// permission answers, the set-up sheet and configuration form of a kind,
// bringing integrations up to date after a sync, and the sample data of the
// integrations.
//
// No integration kind has a data source on this system and none talks to an
// outside service: a set-up records the integration, a form changes only
// which of its projects show, and an update reads the integrations through
// the database adapter and reports success.

#include "HalvikDatabase/Integrations.h"
#include "HalvikUI/SampleData.h"
#include "appkit/ViewController.h"
#include "foundation/NotificationCenter.h"

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

// MARK: Notifications

// What the engine tells the preferences: a set-up finished (with the
// writes that record it), a configuration changed (one write), a set-up
// failed, or the state of the integrations changed.
struct IntegrationCreationCompleted {
    static inline const QString name = QStringLiteral("IntegrationCreationCompleted");
    IntegrationDescriptor descriptor;
    std::vector<AnyEntityMutation> mutations;
};

struct IntegrationConfigurationChanged {
    static inline const QString name = QStringLiteral("IntegrationConfigurationChanged");
    AnyEntityMutation mutation;
};

struct IntegrationCreationFailed {
    static inline const QString name = QStringLiteral("IntegrationCreationFailed");
    QString error;  // a sentence the user can read
};

struct IntegrationStatusChanged {
    static inline const QString name = QStringLiteral("IntegrationStatusChanged");
};

// Posting and observing the engine's notifications on the default centre,
// with their payloads typed. Observers always run on the main queue, also
// for a post from another thread (which is forwarded there); releasing the
// token ends the observation, and a delivery still queued is then dropped.
namespace IntegrationNotifications {

namespace detail {
template <class T>
struct Payload {
    std::shared_ptr<const T> value;
};
inline const QString payloadKey = QStringLiteral("payload");
}  // namespace detail

template <class T>
void post(T notification)
{
    QVariantMap userInfo;
    userInfo.insert(detail::payloadKey,
                    QVariant::fromValue(detail::Payload<T>{std::make_shared<const T>(std::move(notification))}));
    NotificationCenter::defaultCenter().post(T::name, nullptr, userInfo);
}

template <class T>
[[nodiscard]] NotificationToken observe(std::function<void(const T&)> block)
{
    return NotificationCenter::defaultCenter().addObserver(
        T::name, nullptr, DispatchQueue::main(), [block = std::move(block)](const Notification& notification) {
            const auto payload = notification.userInfo.value(detail::payloadKey).template value<detail::Payload<T>>();
            if (payload.value && block) block(*payload.value);
        });
}

}  // namespace IntegrationNotifications

// What a set-up of one kind amounts to here, where no kind has a data
// source: recording the integration.
class IntegrationCreation {
public:
    // Whether a kind that allows one integration already has it among
    // `existing` (compared by matching identifier); then only closing is
    // offered.
    static bool isAlreadySetUp(const IntegrationDescriptor& descriptor, const std::vector<Integration>& existing);
    // The notification that records a new integration of this kind: one
    // creation with the kind's raw value, matching identifier and title.
    static IntegrationCreationCompleted completion(const IntegrationDescriptor& descriptor);
};

// MARK: Permissions

// The system permissions an integration needs. No integration kind has a
// data source on this system, so none is ever granted here; tests set the
// answers.
class IntegrationPermissionService {
public:
    using Answer = std::function<bool(const IntegrationDescriptor& descriptor)>;

    bool arePermissionsGranted(const IntegrationDescriptor& descriptor) const;

    // Tests: answers in place of the system's; none restores them.
    void setAnswerForTesting(Answer answer);

private:
    mutable std::mutex m_mutex;
    Answer m_answer;
};

// IntegrationServiceLocator.default ("default" is a keyword here).
class IntegrationServiceLocator {
public:
    static IntegrationServiceLocator& defaultLocator();
    // Tests: forgets injected answers.
    static void resetForTesting();

    IntegrationPermissionService& permissionService() { return m_permissionService; }

private:
    IntegrationPermissionService m_permissionService;
};

class IntegrationsUpdater {
public:
    // none: success; else the error's text.
    using Result = std::optional<QString>;
    using Completion = std::function<void(Result result)>;

    explicit IntegrationsUpdater(HalvikIntegrationsDatabaseAdapter halvikIntegrationsDatabaseAdapter);
    virtual ~IntegrationsUpdater() = default;

    using Identifiers = std::set<Identifier<Integration>>;

    // Updates the integrations with these identifiers (none: all of them)
    // and calls `completion` once with the result. Unknown identifiers are
    // skipped.
    virtual void updateIntegrations(const std::optional<Identifiers>& identifiers, Completion completion);

    const HalvikIntegrationsDatabaseAdapter& adapter() const { return m_adapter; }
    // Updates run so far (diagnostics and tests).
    int updateCount() const { return m_updateCount; }
    // The integrations the last update reached (diagnostics and tests).
    const Identifiers& lastUpdatedIdentifiers() const { return m_lastUpdatedIdentifiers; }

private:
    HalvikIntegrationsDatabaseAdapter m_adapter;
    int m_updateCount = 0;
    Identifiers m_lastUpdatedIdentifiers;
};

// The integrations' part of the sample data. Nothing is recorded for the
// integrations of this build (none of them has a data source here); the
// source keeps its configuration for those that will.
class IntegrationsSampleDataSource final : public SampleDataSource {
public:
    explicit IntegrationsSampleDataSource(SampleDataGeneratorConfig::Integrations configuration);

    QString name() const override { return QStringLiteral("Integrations"); }
    void generate(DatabaseMutator& mutator, const SampleDataContext& context) const override;

    const SampleDataGeneratorConfig::Integrations& configuration() const { return m_configuration; }

private:
    SampleDataGeneratorConfig::Integrations m_configuration;
};

// MARK: Views

// IntegrationDescriptor.imageView(icon:) and titleLabel(text:bold:): the
// icon and title of an integration kind as the catalogue rows show them.
namespace IntegrationDescriptorViews {
inline constexpr int iconSize = 32;
QLabel* imageView(const QIcon& icon);
QLabel* titleLabel(const QString& text, bool bold);
}  // namespace IntegrationDescriptorViews

// IntegrationCreationViewController(_:integrationDescriptor:): the set-up
// sheet of one kind. It names the kind and says that this system gives it
// no data. Create closes the sheet and posts IntegrationCreationCompleted
// (or IntegrationCreationFailed when the integration cannot be made); a
// single-instance kind that is already set up offers only Close; Cancel and
// Close post nothing.
class IntegrationCreationViewController : public ViewController {
    Q_OBJECT

public:
    IntegrationCreationViewController(std::shared_ptr<PotentiallyMutableDatabase> db,
                                      IntegrationDescriptor integrationDescriptor);

    const IntegrationDescriptor& integrationDescriptor() const { return m_descriptor; }
    // Whether the sheet offers only Close (decided when the view loads).
    bool offersOnlyClose() const { return m_onlyClose; }

    void loadView() override;

    // The buttons' actions.
    void create();
    void cancel();

    // Outlets (null until the view loads).
    QPointer<QLabel> messageLabel;
    QPointer<QPushButton> createButton;
    QPointer<QPushButton> cancelButton;

private:
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    IntegrationDescriptor m_descriptor;
    bool m_onlyClose = false;
};

// IntegrationEditingForm: an integration's configuration. It states the
// integration's status in words and shows one visibility box per project
// (hidden ones included); changing a box posts IntegrationConfigurationChanged
// with the project's IntegrationProject::SetIsHidden. An outdated
// integration's boxes cannot be changed.
class IntegrationEditingForm {
public:
    IntegrationEditingForm(std::shared_ptr<PotentiallyMutableDatabase> db, IntegrationDescriptor descriptor,
                           std::vector<IntegrationProject> integrationProjects, IntegrationStatus status);
    ~IntegrationEditingForm();
    IntegrationEditingForm(const IntegrationEditingForm&) = delete;
    IntegrationEditingForm& operator=(const IntegrationEditingForm&) = delete;

    // The form's view, made on first use; whoever places it owns it.
    QWidget* view();

    // The status as the form words it.
    static QString statusText(const IntegrationDescriptor& descriptor, const IntegrationStatus& status);

    const IntegrationStatus& status() const { return m_status; }
    const std::vector<IntegrationProject>& integrationProjects() const { return m_projects; }
    // The boxes, in project order (empty until the view is made).
    std::vector<QCheckBox*> visibilityBoxes() const;
    QLabel* statusLabel() const { return m_statusLabel.data(); }

private:
    std::shared_ptr<PotentiallyMutableDatabase> m_db;
    IntegrationDescriptor m_descriptor;
    std::vector<IntegrationProject> m_projects;
    IntegrationStatus m_status;
    QPointer<QWidget> m_view;
    QPointer<QLabel> m_statusLabel;
    std::vector<QPointer<QCheckBox>> m_boxes;
};

// IntegrationDescriptor.editingForm(_:integrationProjects:status:)
std::unique_ptr<IntegrationEditingForm> editingForm(const IntegrationDescriptor& descriptor,
                                                    std::shared_ptr<PotentiallyMutableDatabase> db,
                                                    std::vector<IntegrationProject> integrationProjects,
                                                    IntegrationStatus status);

class DatabaseWrapper;

// The sample data both programs create on an empty database: the default
// sources and the integrations' source. A failure is logged and dropped
// (the program goes on without sample data).
void generateAllSampleDataIfNeeded(DatabaseWrapper& wrapper);
