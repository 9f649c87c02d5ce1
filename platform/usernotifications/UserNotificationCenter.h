#pragma once

// User notifications: categories with ordered actions and a delegate that
// hears the user's responses, a permission question, and delivery.
//
// The shared centre (`UserNotificationCenter::sharedInstance()`) delivers
// through org.freedesktop.Notifications on the session bus
// (`FreedesktopUserNotificationCenter`); tests install the recording centre
// (`RecordingUserNotificationCenter`). A notification's user info never
// leaves the process: it is kept beside the id the notification daemon gave
// the notification and handed to the category's delegate with a response.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// What the user did with a delivered notification.
class UserNotificationActionResponse {
public:
    enum class Kind {
        customAction,   // one of the category's actions (`actionIdentifier`)
        defaultAction,  // clicked the notification itself
        dismiss,        // closed it
    };

    static UserNotificationActionResponse customAction(const QString& identifier)
    {
        return UserNotificationActionResponse(Kind::customAction, identifier);
    }
    static UserNotificationActionResponse defaultAction() { return UserNotificationActionResponse(Kind::defaultAction, {}); }
    static UserNotificationActionResponse dismiss() { return UserNotificationActionResponse(Kind::dismiss, {}); }

    Kind kind() const { return m_kind; }
    // The action's identifier (custom actions only; empty otherwise).
    const QString& actionIdentifier() const { return m_identifier; }
    bool isCustomAction(const QString& identifier) const
    {
        return m_kind == Kind::customAction && m_identifier == identifier;
    }

    // "customAction(createTaskForCall)", "defaultAction", "dismiss".
    QString description() const;

    friend bool operator==(const UserNotificationActionResponse&, const UserNotificationActionResponse&) = default;

private:
    UserNotificationActionResponse(Kind kind, QString identifier) : m_kind(kind), m_identifier(std::move(identifier)) {}
    Kind m_kind;
    QString m_identifier;
};

// Hears the responses to the notifications of the categories it was
// registered for. Called on the main thread by the bus centre, on the
// calling thread by the recording centre.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    virtual void userNotificationCenterDidReceive(const QString& categoryIdentifier,
                                                  const UserNotificationActionResponse& response,
                                                  const QVariantMap& userInfo) = 0;
};

struct UserNotificationAction {
    QString identifier;
    QString title;  // localised
};

// A category: its actions in the order they are shown, and who hears the
// responses (weak: the centre never keeps the delegate alive).
struct UserNotificationCategoryMetadata {
    std::vector<UserNotificationAction> actions;
    std::weak_ptr<UserNotificationCenterDelegate> delegate;
};

struct UserNotification {
    enum class Sound { none, defaultSound };

    QString title;
    QString body;
    Sound sound = Sound::none;
    QString categoryIdentifier;
    // Stays in this process; handed back with the response.
    QVariantMap userInfo;
};

class UserNotificationCenter {
public:
    // none: delivered; else what went wrong.
    using CompletionHandler = std::function<void(const std::optional<QString>& error)>;

    virtual ~UserNotificationCenter();

    // The process-wide centre: the bus centre unless one was installed.
    static std::shared_ptr<UserNotificationCenter> sharedInstance();
    static void setSharedInstance(std::shared_ptr<UserNotificationCenter> center);
    static void resetForTesting();

    // register(metadata:for:). A later registration for the same category
    // replaces the earlier one.
    void registerMetadata(const UserNotificationCategoryMetadata& metadata, const QString& categoryIdentifier);
    std::optional<UserNotificationCategoryMetadata> metadata(const QString& categoryIdentifier) const;

    // Calls `callback` with whether notifications may be posted (once; on
    // no particular thread).
    virtual void withNotificationPermission(std::function<void(bool granted)> callback) = 0;

    // Posts `notification`. `removeExisting`: first withdraw the delivered
    // notifications of the same category.
    virtual void deliver(const UserNotification& notification, bool removeExisting,
                         CompletionHandler completionHandler = {}) = 0;

protected:
    // Hands a response to the delegate of `categoryIdentifier` (nothing when
    // the category is unknown or its delegate is gone).
    void route(const QString& categoryIdentifier, const UserNotificationActionResponse& response,
               const QVariantMap& userInfo) const;

private:
    mutable std::mutex m_mutex;
    std::map<QString, UserNotificationCategoryMetadata> m_categories;
};

// Delivery through the desktop's notification daemon
// (org.freedesktop.Notifications). Permission is granted while some
// process owns that name, and refused at once when none does (or there is
// no session bus). Action and close signals are believed only when they
// come from the name's current owner and name an id this centre was given;
// a user's close (reason 2) is the dismissal, an action key "default" the
// default action, any other key must be one of the category's actions.
class FreedesktopUserNotificationCenter final : public UserNotificationCenter {
public:
    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";
    static constexpr const char* interfaceName = "org.freedesktop.Notifications";
    // Delivered notifications remembered at most (the oldest are forgotten).
    static constexpr int maximumRememberedNotifications = 256;

    FreedesktopUserNotificationCenter();
    ~FreedesktopUserNotificationCenter() override;

    void withNotificationPermission(std::function<void(bool granted)> callback) override;
    void deliver(const UserNotification& notification, bool removeExisting,
                 CompletionHandler completionHandler = {}) override;

    // The ids of delivered notifications still remembered (tests).
    std::vector<quint32> rememberedNotificationIDs() const;

    struct State;  // internal

private:
    std::shared_ptr<State> m_state;
};

// A centre for tests: answers permission as told, records deliveries, and
// plays the user's responses.
class RecordingUserNotificationCenter final : public UserNotificationCenter {
public:
    struct Delivery {
        UserNotification notification;
        bool removeExisting = false;
    };

    void setPermissionGranted(bool granted);
    // Holds permission callbacks until answerPendingPermissionRequests.
    void setAnswersPermissionLater(bool later);
    void answerPendingPermissionRequests();
    int permissionRequestCount() const;

    void withNotificationPermission(std::function<void(bool granted)> callback) override;
    void deliver(const UserNotification& notification, bool removeExisting,
                 CompletionHandler completionHandler = {}) override;

    std::vector<Delivery> deliveries() const;
    // The user answers delivery `index` (with its category and user info).
    void respond(size_t index, const UserNotificationActionResponse& response);
    // A response with an arbitrary category and user info.
    void respond(const QString& categoryIdentifier, const UserNotificationActionResponse& response,
                 const QVariantMap& userInfo);

private:
    mutable std::mutex m_recordMutex;
    bool m_granted = true;
    bool m_later = false;
    int m_permissionRequests = 0;
    std::vector<std::function<void(bool)>> m_pending;
    std::vector<Delivery> m_deliveries;
};
