#include "kits/ShortcutBinder.h"

#include "kits/KitsState.h"

#include "foundation/Dispatch.h"
#include "foundation/UserDefaults.h"

#include <map>

struct ShortcutBinder::Impl : std::enable_shared_from_this<Impl> {
    struct Binding {
        UserDefaults* defaults = nullptr;
        std::shared_ptr<Action> action;
        std::shared_ptr<const ShortcutValueTransformer> transformer;
        std::optional<KeyboardShortcut> registered;
        UserDefaults::ObservationToken observation;
    };

    ShortcutMonitor* monitor = nullptr;
    UserDefaults* defaults = nullptr;
    ShortcutBindingOptions options;
    std::map<QString, Binding> bindings;

    ShortcutMonitor& theMonitor() { return monitor ? *monitor : ShortcutMonitor::sharedMonitor(); }
    UserDefaults& theDefaults() { return defaults ? *defaults : UserDefaults::standard(); }

    std::optional<KeyboardShortcut> shortcutFor(const Binding& binding, const QVariant& stored) const
    {
        if (!stored.isValid() || stored.isNull()) return std::nullopt;
        return binding.transformer->transformedValue(stored);
    }

    // Registers what `stored` stands for, replacing what the binding had.
    void apply(const QString& key, const QVariant& stored)
    {
        const auto found = bindings.find(key);
        if (found == bindings.end()) return;
        Binding& binding = found->second;
        const std::optional<KeyboardShortcut> wanted = shortcutFor(binding, stored);
        if (binding.registered && wanted && *binding.registered == *wanted) return;
        if (binding.registered) {
            theMonitor().unregisterShortcut(*binding.registered);
            binding.registered.reset();
        }
        if (!wanted) return;
        std::weak_ptr<Action> action = binding.action;
        const bool registered = theMonitor().registerShortcut(*wanted, [action] {
            if (auto run = action.lock()) (*run)();
        });
        if (registered) binding.registered = wanted;
    }

    void unbind(const QString& key)
    {
        const auto found = bindings.find(key);
        if (found == bindings.end()) return;
        Binding binding = std::move(found->second);
        bindings.erase(found);
        if (binding.observation) binding.observation->invalidate();
        if (binding.registered) theMonitor().unregisterShortcut(*binding.registered);
    }
};

ShortcutBinder& ShortcutBinder::sharedBinder()
{
    auto& s = Kits::detail::state();
    {
        std::lock_guard lock(s.mutex);
        if (s.binder) return *s.binder;
    }
    // Made outside the lock: the shared monitor takes it too.
    auto binder = std::make_unique<ShortcutBinder>(&ShortcutMonitor::sharedMonitor());
    std::lock_guard lock(s.mutex);
    if (!s.binder) s.binder = std::move(binder);
    return *s.binder;
}

ShortcutBinder::ShortcutBinder(ShortcutMonitor* monitor, UserDefaults* defaults) : d(std::make_shared<Impl>())
{
    d->monitor = monitor;
    d->defaults = defaults;
}

ShortcutBinder::~ShortcutBinder()
{
    while (!d->bindings.empty()) d->unbind(d->bindings.begin()->first);
}

void ShortcutBinder::setUserDefaults(UserDefaults* defaults)
{
    d->defaults = defaults;
}

ShortcutBindingOptions ShortcutBinder::bindingOptions() const
{
    return d->options;
}

void ShortcutBinder::setBindingOptions(const ShortcutBindingOptions& options)
{
    d->options = options;
}

void ShortcutBinder::setValueTransformer(std::shared_ptr<const ShortcutValueTransformer> transformer)
{
    d->options.valueTransformer = std::move(transformer);
}

void ShortcutBinder::bindShortcutWithDefaultsKey(const QString& defaultsKey, Action action)
{
    d->unbind(defaultsKey);
    if (defaultsKey.isEmpty() || !action) return;

    Impl::Binding binding;
    binding.action = std::make_shared<Action>(std::move(action));
    binding.transformer = d->options.valueTransformer;
    if (!binding.transformer) binding.transformer = FakeShortcutTransformer::sharedInstance();

    std::weak_ptr<Impl> weak = d;
    const std::weak_ptr<Action> bound = binding.action;
    auto onChange = [weak, bound, defaultsKey](const QVariant& newValue) {
        auto impl = weak.lock();
        if (!impl) return;
        const auto found = impl->bindings.find(defaultsKey);
        // A later binding of the same key has its own observation.
        if (found == impl->bindings.end() || found->second.action != bound.lock()) return;
        impl->apply(defaultsKey, newValue);
    };
    binding.defaults = &d->theDefaults();
    binding.observation = binding.defaults->observe(
        defaultsKey, [onChange](const QString&, const QVariant&, const QVariant& newValue) {
            if (DispatchQueue::isMainQueue()) {
                onChange(newValue);
            } else {
                DispatchQueue::main().async([onChange, newValue] { onChange(newValue); });
            }
        });
    UserDefaults* defaults = binding.defaults;
    d->bindings.emplace(defaultsKey, std::move(binding));
    d->apply(defaultsKey, defaults->objectForKey(defaultsKey).value_or(QVariant()));
}

void ShortcutBinder::breakBindingWithDefaultsKey(const QString& defaultsKey)
{
    d->unbind(defaultsKey);
}

void ShortcutBinder::registerDefaultShortcuts(const QMap<QString, KeyboardShortcut>& shortcuts)
{
    auto transformer = d->options.valueTransformer;
    QVariantMap values;
    for (auto it = shortcuts.cbegin(); it != shortcuts.cend(); ++it) {
        if (transformer && transformer->allowsReverseTransformation())
            values.insert(it.key(), transformer->reverseTransformedValue(it.value()));
        else
            values.insert(it.key(), ShortcutCodec::encode(it.value()));
    }
    d->theDefaults().registerDefaults(values);
}

bool ShortcutBinder::isBound(const QString& defaultsKey) const
{
    return d->bindings.count(defaultsKey) != 0;
}

std::optional<KeyboardShortcut> ShortcutBinder::registeredShortcut(const QString& defaultsKey) const
{
    const auto found = d->bindings.find(defaultsKey);
    if (found == d->bindings.end()) return std::nullopt;
    return found->second.registered;
}
