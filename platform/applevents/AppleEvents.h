#pragma once

// Everything of the Apple Events stand-in: four-character codes, the object
// model's values, descriptors and the permission check, the bridge to other
// applications, the providers, and the table of incoming-event handlers.

#include "applevents/AEDescriptor.h"
#include "applevents/AEObjectModel.h"
#include "applevents/AppleEventManager.h"
#include "applevents/AppleEventProvider.h"
#include "applevents/FourCharCode.h"
#include "applevents/ScriptingBridge.h"
#include "applevents/SimulatedScripting.h"
