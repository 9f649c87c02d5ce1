#pragma once

// NSXPCInterface: what one side of a connection exports or expects of the
// other, by protocol name and the selectors of its methods. Messages carry a
// selector and one archived payload (the method's arguments, or the reply);
// the interface decides which selectors a peer may call and which payloads
// are acceptable (by default: well-framed keyed archives, see XPCWire.h).
//
//   auto interface = NSXPCInterface::interfaceWithProtocol(
//       QStringLiteral("InfoExtractorServiceProtocol"),
//       {QStringLiteral("getDetails:processIdentifier:withReply:")});

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class NSXPCInterface {
public:
    using PayloadCheck = std::function<bool(const QByteArray&)>;

    NSXPCInterface() = default;

    static NSXPCInterface interfaceWithProtocol(const QString& protocolName, const QStringList& selectors);

    QString protocolName() const { return m_protocolName; }
    QStringList selectors() const { return m_selectors; }
    bool isEmpty() const { return m_protocolName.isEmpty() && m_selectors.isEmpty(); }
    bool respondsToSelector(const QString& selector) const { return m_selectors.contains(selector); }

    // The check every incoming payload of this interface must pass (request
    // arguments where the interface is exported, replies where it is the
    // remote one). A payload that fails it ends the connection as malformed.
    void setPayloadCheck(PayloadCheck check) { m_payloadCheck = std::move(check); }
    bool acceptsPayload(const QByteArray& payload) const;

    // The default check: a well-framed keyed archive.
    static bool isKeyedArchive(const QByteArray& payload);

private:
    QString m_protocolName;
    QStringList m_selectors;
    PayloadCheck m_payloadCheck;
};
