#include "appkit/Bindings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSignalBlocker>
#include <QWidget>

#include <algorithm>

BindingController::BindingController(QObject* parent)
    : QObject(parent)
{
}

BindingController::~BindingController() = default;

bool BindingController::concerns(const QString& changed, const QString& bound)
{
    if (changed == bound) return true;
    if (bound.startsWith(changed) && bound.at(changed.size()) == QLatin1Char('.')) return true;
    return changed.startsWith(bound) && changed.at(bound.size()) == QLatin1Char('.');
}

void BindingController::prune()
{
    if (m_announcing) return;
    m_bindings.erase(std::remove_if(m_bindings.begin(), m_bindings.end(), [](const auto& b) { return !b->owner; }),
                     m_bindings.end());
}

int BindingController::bindingCount() const
{
    return int(std::count_if(m_bindings.begin(), m_bindings.end(), [](const auto& b) { return bool(b->owner); }));
}

void BindingController::bind(QObject* owner, const QString& keyPath, std::function<void()> refresh)
{
    if (!owner || !refresh) return;
    prune();
    auto binding = std::make_shared<Binding>(Binding{owner, keyPath, std::move(refresh)});
    m_bindings.push_back(binding);
    binding->refresh();
}

void BindingController::bindChecked(QAbstractButton* button, const QString& keyPath, std::function<bool()> get,
                                    std::function<void(bool)> set)
{
    if (!button) return;
    button->setCheckable(true);
    QPointer<QAbstractButton> guarded(button);
    bind(button, keyPath, [guarded, get] {
        if (!guarded) return;
        const QSignalBlocker blocker(guarded.data());
        guarded->setChecked(get());
    });
    if (set)
        connect(button, &QAbstractButton::toggled, this, [this, keyPath, set](bool on) {
            set(on);
            announceChange(keyPath);
        });
}

void BindingController::bindSelectedIndex(QComboBox* popUp, const QString& keyPath, std::function<int()> get,
                                          std::function<void(int)> set)
{
    if (!popUp) return;
    QPointer<QComboBox> guarded(popUp);
    bind(popUp, keyPath, [guarded, get] {
        if (!guarded) return;
        const QSignalBlocker blocker(guarded.data());
        guarded->setCurrentIndex(get());
    });
    if (set)
        connect(popUp, qOverload<int>(&QComboBox::activated), this, [this, keyPath, set](int index) {
            set(index);
            announceChange(keyPath);
        });
}

void BindingController::bindSelectedTag(QComboBox* popUp, const QString& keyPath, std::function<qint64()> get,
                                        std::function<void(qint64)> set)
{
    if (!popUp) return;
    QPointer<QComboBox> guarded(popUp);
    bind(popUp, keyPath, [guarded, get] {
        if (!guarded) return;
        const QSignalBlocker blocker(guarded.data());
        guarded->setCurrentIndex(guarded->findData(QVariant::fromValue(get())));
    });
    if (set)
        connect(popUp, qOverload<int>(&QComboBox::activated), this, [this, guarded, keyPath, set](int index) {
            if (!guarded || index < 0) return;
            set(guarded->itemData(index).toLongLong());
            announceChange(keyPath);
        });
}

void BindingController::bindEnabled(QWidget* widget, const QString& keyPath, std::function<bool()> get)
{
    QPointer<QWidget> guarded(widget);
    bind(widget, keyPath, [guarded, get] {
        if (guarded) guarded->setEnabled(get());
    });
}

void BindingController::bindHidden(QWidget* widget, const QString& keyPath, std::function<bool()> get)
{
    QPointer<QWidget> guarded(widget);
    bind(widget, keyPath, [guarded, get] {
        if (guarded) guarded->setHidden(get());
    });
}

void BindingController::setKeyPathsAffecting(const QString& key, const QStringList& affecting)
{
    for (auto& entry : m_dependencies) {
        if (entry.first == key) {
            entry.second = affecting;
            return;
        }
    }
    m_dependencies.emplace_back(key, affecting);
}

QStringList BindingController::keyPathsAffecting(const QString& key) const
{
    for (const auto& entry : m_dependencies)
        if (entry.first == key) return entry.second;
    return {};
}

void BindingController::announceChange(const QString& keyPath)
{
    if (onAnnounce) onAnnounce(keyPath);
    QStringList changed{keyPath};
    for (const auto& [key, affecting] : m_dependencies) {
        const bool affected = std::any_of(affecting.begin(), affecting.end(),
                                          [&](const QString& path) { return concerns(keyPath, path); });
        if (affected && !changed.contains(key)) changed << key;
    }
    // A copy: a refresh may add or end bindings.
    const auto bindings = m_bindings;
    ++m_announcing;
    for (const auto& binding : bindings) {
        if (!binding->owner) continue;
        const bool concerned = std::any_of(changed.begin(), changed.end(),
                                           [&](const QString& path) { return concerns(path, binding->keyPath); });
        if (concerned) binding->refresh();
    }
    --m_announcing;
    prune();
}

void BindingController::keepObservation(std::shared_ptr<void> token)
{
    if (token) m_observations.push_back(std::move(token));
}

void BindingController::dropObservations()
{
    m_observations.clear();
}
