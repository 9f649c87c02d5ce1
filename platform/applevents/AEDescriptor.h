#pragma once

// The event manager's C calls: result codes, address descriptors and the
// automation-permission check. They forward to the installed provider
// (applevents/AppleEventProvider.h).

#include "applevents/FourCharCode.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>

using OSStatus = std::int32_t;
using OSErr = std::int16_t;

// Result codes.
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus paramErr = -50;
inline constexpr OSStatus memFullErr = -108;
inline constexpr OSStatus procNotFound = -600;          // the target does not run
inline constexpr OSStatus connectionInvalid = -609;     // nothing to talk to
inline constexpr OSStatus errAECoercionFail = -1700;    // the reply is not of the kind asked for
inline constexpr OSStatus errAEEventNotHandled = -1708; // the target does not know the event
inline constexpr OSStatus errAETimeout = -1712;         // no reply within the time-out
inline constexpr OSStatus errAENoSuchObject = -1728;    // the reference designates nothing
inline constexpr OSStatus errAEEventNotPermitted = -1743;            // the user refused automation
inline constexpr OSStatus errAEEventWouldRequireUserConsent = -1744; // the user was never asked
inline constexpr OSStatus errAEEventFailed = -10000;    // the target answered with an error

// Descriptor types of address descriptors.
inline constexpr DescType typeNull{"null"};
inline constexpr DescType typeApplicationBundleID{"bund"};  // UTF-8 bundle identifier
inline constexpr DescType typeKernelProcessID{"kpid"};      // pid_t, native byte order
inline constexpr FourCharCode typeWildCard{"****"};         // any event class / id

// A descriptor: a type and its data (none when the data could not be made
// or the descriptor was disposed).
struct AEDesc {
    DescType descriptorType = typeNull;
    std::optional<QByteArray> dataHandle;
};
using AEAddressDesc = AEDesc;

// Makes a descriptor of `typeCode` holding a copy of `size` bytes. With no
// bytes (size 0 or no pointer) the descriptor has no data; answers noErr
// (paramErr when `result` is null).
OSErr AECreateDesc(DescType typeCode, const void* dataPtr, std::size_t dataSize, AEDesc* result);
// Releases the data; the descriptor becomes typeNull without data.
OSErr AEDisposeDesc(AEDesc* desc);
// Size of the data, 0 without data.
std::size_t AEGetDescDataSize(const AEDesc* desc);

// Whether this process may send `eventClass`/`eventID` ('****' for any) to
// the target, asking the user first when `askUserIfNeeded` and the user was
// never asked. Answers noErr (allowed), errAEEventNotPermitted (refused),
// errAEEventWouldRequireUserConsent (never asked, and not asking now),
// procNotFound (the target does not run) or another error (paramErr for a
// target without data or of an unknown type). Blocks while the provider
// takes its time (on the virtual scheduler: moves virtual time).
OSStatus AEDeterminePermissionToAutomateTarget(const AEAddressDesc* target, AEEventClass eventClass,
                                               AEEventID eventID, bool askUserIfNeeded);
