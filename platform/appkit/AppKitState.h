#pragma once

// The process-wide objects of this module in one place: the shared
// application, the system status bar, the alert presenter and the test
// override of the modifier keys. Made on first use under one lock; the
// reset is for tests (main thread, nothing of this module in use).

#include <cstdint>
#include <memory>
#include <optional>

class NSApplication;
class AlertPresenter;
class StatusBar;
struct InterfaceRegistry;  // storyboards and nibs (Storyboard.cpp)

namespace AppKitState {

NSApplication& application();
StatusBar& statusBar();

// The presenter alerts go through; null means the built-in message box.
std::shared_ptr<AlertPresenter> alertPresenter();
void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter);

// The registered storyboards and nibs (main thread only).
InterfaceRegistry& interfaceRegistry();
void resetInterfaceRegistry();

std::optional<std::uint64_t> modifierFlagsOverride();
void setModifierFlagsOverride(std::optional<std::uint64_t> flags);

// Drops the shared application (after removing its signal handlers), the
// status bar with its items, the presenter and the override.
void resetForTesting();
void resetApplication();
void resetStatusBar();

}  // namespace AppKitState
