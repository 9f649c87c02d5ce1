#pragma once

// HalvikUI's tracking side: the tracking loop, the activity writer, the
// running timer and the helper's status texts, housekeeping, updates and
// URL handling.

#include "HalvikUI/ActivityStore.h"
#include "HalvikUI/AddOrEditTaskActivityController.h"
#include "HalvikUI/ActivityWriter.h"
#include "HalvikUI/HelperHelper.h"
#include "HalvikUI/InfoLogger.h"
#include "HalvikUI/OngoingTaskActivityManager.h"
#include "HalvikUI/StatusItemInfoProvider.h"
#include "HalvikUI/TaskActivityQuickStartProvider.h"
#include "HalvikUI/UpdateHandler.h"
#include "HalvikUI/URLHandler.h"
