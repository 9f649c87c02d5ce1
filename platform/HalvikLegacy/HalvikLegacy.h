#pragma once

// The HalvikLegacy framework: the preference stores, usage events, helper
// control and launch at login, and string helpers.

#include "HalvikLegacy/AnalyticsWrapper.h"
#include "HalvikLegacy/HVHelper.h"
#include "HalvikLegacy/HVStartupManager.h"
#include "HalvikLegacy/HelperPreferences.h"
#include "HalvikLegacy/MainAppPreferences.h"
#include "HalvikLegacy/PreferenceKeys.h"
#include "HalvikLegacy/PreferencesHolder.h"
#include "HalvikLegacy/StartTaskShortcut.h"
#include "HalvikLegacy/StringHelpers.h"
