#include "xpc/NSXPCInterface.h"

#include "xpc/XPCWire.h"

NSXPCInterface NSXPCInterface::interfaceWithProtocol(const QString& protocolName, const QStringList& selectors)
{
    NSXPCInterface interface;
    interface.m_protocolName = protocolName;
    interface.m_selectors = selectors;
    return interface;
}

bool NSXPCInterface::acceptsPayload(const QByteArray& payload) const
{
    return m_payloadCheck ? m_payloadCheck(payload) : isKeyedArchive(payload);
}

bool NSXPCInterface::isKeyedArchive(const QByteArray& payload)
{
    return xpcwire::checkKeyedArchive(reinterpret_cast<const std::uint8_t*>(payload.constData()),
                                      std::size_t(payload.size()));
}
