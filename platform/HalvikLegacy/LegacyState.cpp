#include "HalvikLegacy/LegacyState.h"

#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/MainAppPreferences.h"

namespace LegacyState {

State& state()
{
    // Never destroyed: the preference stores it holds must outlive every
    // other static that may still read them while the process exits.
    static State* instance = new State;
    return *instance;
}

}  // namespace LegacyState
