#pragma once

// Bindings between controls and values reached by key path, in the manner
// of key-value bindings: a control is bound to a getter and a setter under a
// key path ("mainAppPreferences.automaticUpdatesEnabled"); the getter fills
// the control, the user's edit goes through the setter.
//
//   BindingController bindings;
//   bindings.bindChecked(box, "mainAppPreferences.automaticUpdatesEnabled",
//                        [] { return prefs.automaticUpdatesEnabled(); },
//                        [](bool on) { prefs.setAutomaticUpdatesEnabled(on); });
//   bindings.setKeyPathsAffecting("mayConfigureUpdateChannel",
//                                 {"mainAppPreferences.automaticUpdatesEnabled"});
//   bindings.announceChange("mainAppPreferences");  // every control below reads again
//
// A change announced for a key path refreshes every binding at or below it
// and every binding above it (a key path's value contains its parts); keys
// declared dependent on a changed key path refresh with it. Writing through
// a bound control announces the control's key path. Changes made elsewhere
// (another process's writes) reach the controls through `announceChange`,
// usually from an observation kept with `keepObservation`.
//
// Main thread only. Bindings end with their control or with the controller.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QComboBox;
class QWidget;

class BindingController : public QObject {
    Q_OBJECT

public:
    explicit BindingController(QObject* parent = nullptr);
    ~BindingController() override;

    // A generic binding: `refresh` is called now and on every change of the
    // key path (or of the keys it depends on) while `owner` lives.
    void bind(QObject* owner, const QString& keyPath, std::function<void()> refresh);

    // A check box or switch showing a Boolean.
    void bindChecked(QAbstractButton* button, const QString& keyPath, std::function<bool()> get,
                     std::function<void(bool)> set);
    // A pop-up whose selected index is the value (-1 selects nothing).
    void bindSelectedIndex(QComboBox* popUp, const QString& keyPath, std::function<int()> get,
                           std::function<void(int)> set);
    // A pop-up whose selected item's data is the value (an integer).
    void bindSelectedTag(QComboBox* popUp, const QString& keyPath, std::function<qint64()> get,
                         std::function<void(qint64)> set);
    // Read-only: whether the widget is enabled, or hidden.
    void bindEnabled(QWidget* widget, const QString& keyPath, std::function<bool()> get);
    void bindHidden(QWidget* widget, const QString& keyPath, std::function<bool()> get);

    // Declares that `key` changes whenever one of `affecting` does.
    void setKeyPathsAffecting(const QString& key, const QStringList& affecting);
    QStringList keyPathsAffecting(const QString& key) const;

    // Will-change then did-change of `keyPath`: the bindings concerned read
    // their values again. Every announcement is reported to the observer.
    void announceChange(const QString& keyPath);
    std::function<void(const QString& keyPath)> onAnnounce;

    // Keeps an observation (a token whose release ends it) as long as the
    // controller lives, or until `dropObservations`.
    void keepObservation(std::shared_ptr<void> token);
    void dropObservations();

    // How many bindings are alive (tests).
    int bindingCount() const;

    // Whether a change of `changed` concerns a binding at `bound`: the same
    // path, one below the other.
    static bool concerns(const QString& changed, const QString& bound);

private:
    struct Binding {
        QPointer<QObject> owner;
        QString keyPath;
        std::function<void()> refresh;
    };
    void prune();

    std::vector<std::shared_ptr<Binding>> m_bindings;
    std::vector<std::pair<QString, QStringList>> m_dependencies;
    std::vector<std::shared_ptr<void>> m_observations;
    int m_announcing = 0;
};
