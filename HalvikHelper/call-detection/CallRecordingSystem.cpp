// Kept apart from CallRecording.cpp: the process-information header and the
// database framework's headers each declare an OperatingSystemVersion.
#include "foundation/ProcessInfo.h"

#include <QString>

QString callRecordingOperatingSystemVersionLine()
{
    return QStringLiteral("macOS Version: ") + ProcessInfo::operatingSystemVersionString();
}
