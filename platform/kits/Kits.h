#pragma once

// Process-wide state of the kits module, kept in one place: the shared
// shortcut monitor and binder, the shared path watcher, the date error
// logger (DateErrorLogger.h), and the once-only
// log flags.

namespace Kits {

// Drops the shared instances (binder first, so its shortcuts are released)
// and clears the once-only flags. Tests only, on the main thread, while
// nobody holds a shared instance.
void resetForTesting();

}  // namespace Kits
