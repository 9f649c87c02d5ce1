#include "HalvikUI/UpdateHandler.h"

#include "HalvikUI/TrackingState.h"

UpdateHandler& UpdateHandler::sharedInstance()
{
    return TrackingState::updateHandler();
}

void UpdateHandler::resetSharedInstanceForTesting()
{
    TrackingState::resetUpdateHandler();
}
