#pragma once

// An integration set-up the user started and that was interrupted (the
// application quit while the set-up waited for a permission): remembered in
// the main application's preferences and resumed at the next launch by
// opening the Integrations pane on that integration.

#include "HalvikDatabase/Integrations.h"

#include <optional>

class PotentiallyMutableDatabase;

class ResumableIntegrationSetup {
public:
    struct Effect {
        IntegrationDescriptor integration;
    };

    static bool hasPendingResumableIntegration();
    // Remembers a set-up to resume (none forgets it).
    static void setPending(const std::optional<IntegrationDescriptor>& integration);
    // Takes the pending set-up: its effect names the integration to show;
    // none when nothing is pending or the stored kind is unknown. Throws
    // DatabaseError.
    static std::optional<Effect> process(PotentiallyMutableDatabase& db);
};
