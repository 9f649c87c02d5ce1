#include "applevents/AEDescriptor.h"

#include "applevents/AppleEventProvider.h"

OSErr AECreateDesc(DescType typeCode, const void* dataPtr, std::size_t dataSize, AEDesc* result)
{
    if (!result) return OSErr(paramErr);
    result->descriptorType = typeCode;
    if (!dataPtr || dataSize == 0) {
        result->dataHandle.reset();
    } else {
        result->dataHandle = QByteArray(static_cast<const char*>(dataPtr), qsizetype(dataSize));
    }
    return OSErr(noErr);
}

OSErr AEDisposeDesc(AEDesc* desc)
{
    if (!desc) return OSErr(noErr);
    desc->descriptorType = typeNull;
    desc->dataHandle.reset();
    return OSErr(noErr);
}

std::size_t AEGetDescDataSize(const AEDesc* desc)
{
    if (!desc || !desc->dataHandle) return 0;
    return std::size_t(desc->dataHandle->size());
}

OSStatus AEDeterminePermissionToAutomateTarget(const AEAddressDesc* target, AEEventClass eventClass,
                                               AEEventID eventID, bool askUserIfNeeded)
{
    if (!target || !target->dataHandle || target->dataHandle->isEmpty()) return paramErr;
    return AppleEvents::current()->determinePermission(*target, eventClass, eventID, askUserIfNeeded);
}
