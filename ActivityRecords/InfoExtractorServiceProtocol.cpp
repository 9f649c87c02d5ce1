#include "ActivityRecords/InfoExtractorServiceProtocol.h"

#include "ActivityRecords/KeyedArchive.h"

#include <limits>

QByteArray InfoExtractorRequest::encode(const HVActivityDetails& details, pid_t processIdentifier)
{
    KeyedArchiver archiver;
    details.encodeWithCoder(archiver);
    archiver.encodeInteger(processIdentifierKey(), processIdentifier);
    return archiver.encodedData();
}

std::optional<InfoExtractorRequest> InfoExtractorRequest::decode(const QByteArray& arguments)
{
    auto details = HVActivityDetails::fromArchivedData(arguments);
    if (!details) return std::nullopt;
    InfoExtractorRequest request;
    request.details = std::move(details);
    if (const auto archive = KeyedUnarchiver::fromData(arguments)) {
        if (const ArchiveValue* value = archive->valueForKey(processIdentifierKey()); value && value->isInteger()) {
            const qint64 pid = value->toInteger();
            if (pid >= std::numeric_limits<pid_t>::min() && pid <= std::numeric_limits<pid_t>::max())
                request.processIdentifier = pid_t(pid);
        }
    }
    return request;
}
