#include "applevents/AppleEventProvider.h"

AppleEventProvider::~AppleEventProvider() = default;

QString aeErrorKindName(AEErrorKind kind)
{
    switch (kind) {
    case AEErrorKind::none: return QStringLiteral("none");
    case AEErrorKind::notRunning: return QStringLiteral("notRunning");
    case AEErrorKind::refused: return QStringLiteral("refused");
    case AEErrorKind::wouldRequireConsent: return QStringLiteral("wouldRequireConsent");
    case AEErrorKind::timedOut: return QStringLiteral("timedOut");
    case AEErrorKind::noSuchObject: return QStringLiteral("noSuchObject");
    case AEErrorKind::notHandled: return QStringLiteral("notHandled");
    case AEErrorKind::wrongKind: return QStringLiteral("wrongKind");
    case AEErrorKind::noProvider: return QStringLiteral("noProvider");
    case AEErrorKind::failed: return QStringLiteral("failed");
    }
    return {};
}

AEErrorKind aeErrorKindForStatus(OSStatus status)
{
    switch (status) {
    case noErr: return AEErrorKind::none;
    case procNotFound: return AEErrorKind::notRunning;
    case errAEEventNotPermitted: return AEErrorKind::refused;
    case errAEEventWouldRequireUserConsent: return AEErrorKind::wouldRequireConsent;
    case errAETimeout: return AEErrorKind::timedOut;
    case errAENoSuchObject: return AEErrorKind::noSuchObject;
    case errAEEventNotHandled: return AEErrorKind::notHandled;
    case errAECoercionFail: return AEErrorKind::wrongKind;
    case connectionInvalid: return AEErrorKind::noProvider;
    default: return AEErrorKind::failed;
    }
}

AEError AEError::fromStatus(OSStatus status, QString message)
{
    return AEError{aeErrorKindForStatus(status), status, std::move(message)};
}
