#pragma once

// Internal: the module's process-wide values (see Kits.h).

#include "kits/ShortcutValueTransformer.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class ShortcutMonitor;
class ShortcutBinder;
class PathWatcher;

namespace Kits::detail {

struct State {
    std::mutex mutex;
    std::unique_ptr<ShortcutMonitor> monitor;
    std::unique_ptr<ShortcutBinder> binder;
    std::unique_ptr<PathWatcher> pathWatcher;
    std::atomic<bool> loggedNoGlobalShortcuts{false};
    // DateErrorLogger's installed logger.
    std::function<void(const QString&, const QDateTime&)> dateErrorLogger;
    // Stateless, so never reset.
    const std::shared_ptr<const FakeShortcutTransformer> fakeShortcutTransformer =
        std::make_shared<const FakeShortcutTransformer>();
    const std::shared_ptr<const FakeShortcutWithExtraShiftTransformer> fakeShortcutWithExtraShiftTransformer =
        std::make_shared<const FakeShortcutWithExtraShiftTransformer>();
};

State& state();

}  // namespace Kits::detail
