#pragma once

// The time database: entities, holders, the handle and its writes, rules and
// value types.

#include "HalvikDatabase/Database.h"
#include "HalvikDatabase/DatabaseError.h"
#include "HalvikDatabase/DatabaseMutator.h"
#include "HalvikDatabase/Entities.h"
#include "HalvikDatabase/EntityMutation.h"
#include "HalvikDatabase/Holders.h"
#include "HalvikDatabase/Integrations.h"
#include "HalvikDatabase/Mutations.h"
#include "HalvikDatabase/ApplicationList.h"
#include "HalvikDatabase/BackupPackage.h"
#include "HalvikDatabase/Support.h"
#include "HalvikDatabase/Sync.h"
#include "HalvikDatabase/UndoManager.h"
#include "usernotifications/UserNotificationCenter.h"
#include "HalvikDatabase/rules/Predicate.h"
#include "HalvikDatabase/values/DateRange.h"
#include "HalvikDatabase/values/DurationFormatter.h"
#include "HalvikDatabase/values/Identifier.h"
#include "HalvikDatabase/values/ItemDurations.h"
#include "HalvikDatabase/values/SortedArray.h"
