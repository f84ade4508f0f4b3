/*
 * Frees contact properties, fetches message attachment bytes and words the events of a message
 * thread. Event texts are composed at each call from the stored kind, sender and target, with
 * names looked up in the caller's map.
 */
#include "VqRecords.h"

#include <QCoreApplication>
#include <QFile>

VqContactPrivate::~VqContactPrivate()
{
    qDeleteAll(m_props);
}

QByteArray VqSMSPiece::pieceData() const
{
    // Bytes held in memory win over the file.
    if (!m_data.isEmpty() || m_filePath.isEmpty())
        return m_data;
    QFile f(m_filePath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString VqSMSChat::msgForEvent(const QMap<QString, QString>& addrIds) const
{
    auto name = [&addrIds](const QString& addr) {
        const QString n = addrIds.value(addr);
        // An address with no name, or an empty one, is shown as it is.
        return n.isEmpty() ? addr : n;
    };
    const QString who = m_fromMe ? QCoreApplication::translate("VqSMSChat", "You") : name(m_addr);
    switch (m_itemType) {
    case GroupRenamed:
        return QCoreApplication::translate("VqSMSChat", "%1 named the conversation \"%2\"")
            .arg(who, m_eventTarget);
    case MemberAdded:
        return QCoreApplication::translate("VqSMSChat", "%1 added %2 to the conversation")
            .arg(who, name(m_eventTarget));
    case MemberLeft:
        // With sender A, an empty target or A gives "A left", while target B gives "A removed B".
        if (m_eventTarget.isEmpty() || m_eventTarget == m_addr)
            return QCoreApplication::translate("VqSMSChat", "%1 left the conversation").arg(who);
        return QCoreApplication::translate("VqSMSChat", "%1 removed %2 from the conversation")
            .arg(who, name(m_eventTarget));
    default:
        return m_content;
    }
}
