// WhatsApp conversations (ChatStorage.sqlite of the shared container) and
// their media files.

#include "CollectUtil.h"
#include <DataTypeId.h>
#include "Collectors.h"

#include "BackupManifest.h"

#include <VqData.h>
#include <VqFileItem.h>
#include <VqRecords.h>

#include <QFileInfo>
#include <QHash>

namespace Collect {

namespace {

const QString kDomain = QStringLiteral("AppDomainGroup-group.net.whatsapp.WhatsApp.shared");
const QString kChatStorage = QStringLiteral("ChatStorage.sqlite");
constexpr int kStepRows = 1000;
// What the chats' kind found of each media file, left for the media's kind.
const char* const kMediaLooksKey = "WhatsApp media looks";
using MediaLooks = QHash<const BackupFileEntry*, StoredLook>;

QString colOr(const CollectDatabase& db, const QString& table, const QString& column)
{
    return db.hasColumn(table, column) ? column : QStringLiteral("NULL");
}

// The file of a ZMEDIALOCALPATH: relative to "Message/" (older versions
// store "Media/...", newer "Message/Media/...").
const BackupFileEntry* mediaFile(CollectContext& ctx, const QString& local)
{
    if (local.isEmpty())
        return nullptr;
    if (local.startsWith(QLatin1String("Message/")))
        return ctx.find(kDomain, local);
    if (const BackupFileEntry* e = ctx.find(kDomain, QStringLiteral("Message/") + local))
        return e;
    return ctx.find(kDomain, local);
}

int messageType(int waType)
{
    switch (waType) {
    case 0: return VqWhatsappMsg::Text;
    case 1: case 15: return VqWhatsappMsg::Image;  // picture, sticker
    case 2: return VqWhatsappMsg::Video;
    case 3: return VqWhatsappMsg::Audio;
    case 4: return VqWhatsappMsg::Contact;
    case 5: return VqWhatsappMsg::Location;
    case 6: case 10: return VqWhatsappMsg::System;
    case 7: return VqWhatsappMsg::Link;
    case 8: return VqWhatsappMsg::Document;
    default: return VqWhatsappMsg::Text;
    }
}

struct Media {
    QString localPath;
    QString title;
    qint64 size = 0;
    qint64 message = -1;
};

QHash<qint64, Media> readMedia(const CollectDatabase& db)
{
    QHash<qint64, Media> out;
    const QString t = QStringLiteral("ZWAMEDIAITEM");
    if (!db.hasTable(t) || !db.hasColumn(t, QStringLiteral("ZMEDIALOCALPATH")))
        return out;
    CollectQuery q = db.reader();
    if (!db.exec(q, QStringLiteral("SELECT Z_PK, ZMEDIALOCALPATH, %1, %2, %3 FROM ZWAMEDIAITEM")
                        .arg(colOr(db, t, "ZTITLE"), colOr(db, t, "ZFILESIZE"), colOr(db, t, "ZMESSAGE"))))
        return out;
    while (q.next()) {
        Media m;
        m.localPath = q.value(1).toString();
        m.title = q.value(2).toString();
        m.size = q.value(3).toLongLong();
        m.message = q.value(4).isNull() ? -1 : q.value(4).toLongLong();
        out.insert(q.value(0).toLongLong(), m);
    }
    return out;
}

// A person's JID ("4915111@s.whatsapp.net") as the phone number it holds
// ("+4915111"); another JID of a person as it stands; "" for a group's or a
// broadcast list's JID, which names no sender.
QString senderOfJid(const QString& jid)
{
    const int at = jid.indexOf(QLatin1Char('@'));
    const QString user = at < 0 ? jid : jid.left(at);
    const QString server = at < 0 ? QString() : jid.mid(at + 1);
    if (user.isEmpty() || server == QLatin1String("g.us") || server == QLatin1String("broadcast"))
        return QString();
    bool digits = true;
    for (const QChar c : user)
        digits = digits && c.isDigit();
    if (digits && (server.isEmpty() || server == QLatin1String("s.whatsapp.net")))
        return QLatin1Char('+') + user;
    return jid;
}

qint64 storeSize(CollectContext& ctx)
{
    return ctx.bytesOf(kDomain, kChatStorage);
}

// One reading of ChatStorage.sqlite's conversations, step by step.
class ChatReader
{
public:
    ChatReader(CollectContext& ctx, const CollectDatabase& db) : m_ctx(ctx), m_db(db) {}

    void readSessions();
    void readMembers();
    void readMedia() { m_media = Collect::readMedia(m_db); }
    int countMessages();
    // Every message (live, then recovered) into its chat; how the table's
    // read ended.
    ReadEnd readMessages();
    // Each chat as one row of the kind.
    void addChats(ItemBatch& batch);
    // What was found of each media file the messages name.
    std::shared_ptr<MediaLooks> looks() const { return m_looks; }

private:
    struct Session {
        QString name;
        int type = 0;
        VqWhatsappChat* chat = nullptr;
        QDateTime last;
        QString lastText;
        bool deleted = false;
    };
    enum { cId, cSession, cFromMe, cDate, cText, cType, cMember, cMedia, cStatus, cFrom };
    static const QStringList& wanted()
    {
        static const QStringList columns = {"Z_PK", "ZCHATSESSION", "ZISFROMME", "ZMESSAGEDATE", "ZTEXT",
                                            "ZMESSAGETYPE", "ZGROUPMEMBER", "ZMEDIAITEM", "ZMESSAGESTATUS", "ZFROMJID"};
        return columns;
    }
    // The session of a message; recovered messages go to a deleted copy of
    // theirs. Null when the message names no known session.
    Session* sessionFor(qint64 session, bool deleted);
    void build(const RowView& r, bool deleted);

    CollectContext& m_ctx;
    const CollectDatabase& m_db;
    QVector<Session> m_sessions;
    QHash<qint64, int> m_sessionOf;
    QHash<int, int> m_deletedOf;
    QHash<qint64, QString> m_members;
    QHash<qint64, Media> m_media;
    std::shared_ptr<MediaLooks> m_looks = std::make_shared<MediaLooks>();
};

void ChatReader::readSessions()
{
    const QString s = QStringLiteral("ZWACHATSESSION");
    CollectQuery q = m_db.reader();
    if (!m_db.exec(q, QStringLiteral("SELECT Z_PK, %1, %2, %3 FROM ZWACHATSESSION ORDER BY Z_PK")
                          .arg(colOr(m_db, s, "ZPARTNERNAME"), colOr(m_db, s, "ZCONTACTJID"),
                               colOr(m_db, s, "ZSESSIONTYPE"))))
        return;
    while (q.next()) {
        Session se;
        se.name = q.value(1).toString();
        if (se.name.isEmpty())
            se.name = q.value(2).toString();
        se.type = q.value(3).toInt();
        m_sessionOf.insert(q.value(0).toLongLong(), m_sessions.size());
        m_sessions.append(se);
    }
}

void ChatReader::readMembers()
{
    const QString g = QStringLiteral("ZWAGROUPMEMBER");
    if (!m_db.hasTable(g))
        return;
    CollectQuery q = m_db.reader();
    if (m_db.exec(q, QStringLiteral("SELECT Z_PK, %1, %2 FROM ZWAGROUPMEMBER")
                         .arg(colOr(m_db, g, "ZCONTACTNAME"), colOr(m_db, g, "ZMEMBERJID"))))
        while (q.next())
            m_members.insert(q.value(0).toLongLong(), q.value(1).toString().isEmpty()
                                                          ? senderOfJid(q.value(2).toString())
                                                          : q.value(1).toString());
}

int ChatReader::countMessages()
{
    CollectQuery q = m_db.reader();
    if (m_db.exec(q, QStringLiteral("SELECT COUNT(*) FROM ZWAMESSAGE")) && q.next())
        return q.value(0).toInt();
    return 0;
}

ChatReader::Session* ChatReader::sessionFor(qint64 session, bool deleted)
{
    int si = m_sessionOf.value(session, -1);
    if (si < 0)
        return nullptr;
    if (deleted) {
        int d = m_deletedOf.value(si, -1);
        if (d < 0) {
            Session copy;
            copy.name = m_sessions.at(si).name;
            copy.type = m_sessions.at(si).type;
            copy.deleted = true;
            d = m_sessions.size();
            m_sessions.append(copy);
            m_deletedOf.insert(si, d);
        }
        si = d;
    }
    return &m_sessions[si];
}

void ChatReader::build(const RowView& r, bool deleted)
{
    Session* found = sessionFor(r[cSession].toLongLong(), deleted);
    if (!found)
        return;
    Session& se = *found;
    if (!se.chat) {
        se.chat = new VqWhatsappChat;
        se.chat->setDeleted(se.deleted);
    }
    auto* msg = new VqWhatsappMsg;
    const QDateTime when = macTime(r[cDate]);
    msg->setMsgDate(when);
    msg->setType(messageType(r[cType].toInt()));
    const bool fromMe = r[cFromMe].toInt() != 0;
    msg->setFromMe(fromMe);
    // Status 0 is a message still waiting to be sent.
    msg->setSentDone(!(fromMe && !r[cStatus].isNull() && r[cStatus].toInt() == 0));
    msg->setBroadcast(se.type == 2);
    if (!fromMe && se.type == 1) {
        // A member row may be gone (the member left, a partial copy): the
        // message's own sender then names who wrote it, never the group.
        QString member = r[cMember].isNull() ? QString() : m_members.value(r[cMember].toLongLong());
        if (member.isEmpty())
            member = senderOfJid(r[cFrom].toString());
        msg->setMember(member);
    }
    QString text = r[cText].toString();
    const auto mi = m_media.constFind(r[cMedia].toLongLong());
    if (mi != m_media.constEnd()) {
        if (text.isEmpty())
            text = mi->title;
        // The message's picture is read when the conversation shows it.
        // Looked at once, however many messages name it: in an encrypted
        // backup a look opens the file and checks its last block.
        if (const BackupFileEntry* f = mediaFile(m_ctx, mi->localPath))
            msg->setMedia(m_ctx.localFile(*f, nullptr, &(*m_looks)[f]));
    }
    msg->setContent(text);
    se.chat->addMessage(msg);
    if (!se.last.isValid() || when >= se.last) {
        se.last = when;
        se.lastText = text;
    }
}

ReadEnd ChatReader::readMessages()
{
    const QString m = QStringLiteral("ZWAMESSAGE");
    QStringList cols;
    for (const QString& c : wanted())
        cols << colOr(m_db, m, c);
    return eachRow(m_ctx, m_db,
                   QStringLiteral("SELECT %1 FROM ZWAMESSAGE ORDER BY ZMESSAGEDATE, Z_PK").arg(cols.join(QStringLiteral(", "))),
                   m, wanted(), kStepRows, [this](const RowView& r, bool deleted) { build(r, deleted); });
}

void ChatReader::addChats(ItemBatch& batch)
{
    for (Session& se : m_sessions) {
        if (!se.chat)
            continue;
        auto* item = new VqWhatsappItem({se.name, se.lastText, timeText(se.last)}, se.chat, se.deleted ? ItemDeleted : 0);
        item->setSortValue(2, se.last);
        batch.add(item);
        se.chat = nullptr;
    }
}

} // namespace

qint64 WhatsAppCollector::estimate(CollectContext& ctx) const
{
    return storeSize(ctx);
}

bool WhatsAppCollector::collect(CollectContext& ctx)
{
    auto db = openSource(ctx, kDomain, kChatStorage);
    const QString m = QStringLiteral("ZWAMESSAGE");
    if (!db || !db->hasTable(QStringLiteral("ZWACHATSESSION")) || !db->hasTable(m)
        || !db->hasColumn(m, QStringLiteral("ZCHATSESSION")))
        return true;
    ChatReader reader(ctx, *db);
    reader.readSessions();
    reader.readMembers();
    reader.readMedia();
    ctx.setSteps(reader.countMessages());
    // Kept out by another program's lock, the chats read until then are
    // shown, and nothing is called damaged.
    if (reader.readMessages() == ReadEnd::Failed) {
        if (!ctx.stopped())
            ctx.reportDamaged(kDomain, kChatStorage);
        return true;
    }
    ItemBatch batch(ctx.data(DT_WhatsApp));
    reader.addChats(batch);
    // The media's kind, collected next, looks at the same files.
    if (ctx.isPlanned(DT_WhatsAppAttachment))
        ctx.leave(kMediaLooksKey, reader.looks());
    return !ctx.stopped();
}

qint64 WhatsAppAttachmentCollector::estimate(CollectContext& ctx) const
{
    return storeSize(ctx) / 4;
}

bool WhatsAppAttachmentCollector::collect(CollectContext& ctx)
{
    auto db = openSource(ctx, kDomain, kChatStorage);
    if (!db)
        return true;
    const QHash<qint64, Media> media = readMedia(*db);
    QHash<qint64, QDateTime> dates;
    if (db->hasTable(QStringLiteral("ZWAMESSAGE")) && db->hasColumn(QStringLiteral("ZWAMESSAGE"), QStringLiteral("ZMESSAGEDATE"))) {
        CollectQuery q = db->reader();
        if (db->exec(q, QStringLiteral("SELECT Z_PK, ZMESSAGEDATE FROM ZWAMESSAGE WHERE ZMEDIAITEM IS NOT NULL")))
            while (q.next())
                dates.insert(q.value(0).toLongLong(), macTime(q.value(1)));
    }
    // What the chats' kind found of the files, when it ran first: each file
    // is looked at once a scan, and its failure still told for this kind.
    std::shared_ptr<MediaLooks> looks = std::static_pointer_cast<MediaLooks>(ctx.takeLeft(kMediaLooksKey));
    if (!looks)
        looks = std::make_shared<MediaLooks>();
    ctx.setSteps(media.size());
    ItemBatch batch(ctx.data(DT_WhatsAppAttachment), 64);
    QList<qint64> ids = media.keys();
    std::sort(ids.begin(), ids.end());
    for (qint64 id : ids) {
        if (!ctx.step())
            return false;
        const Media& mi = media[id];
        const BackupFileEntry* f = mediaFile(ctx, mi.localPath);
        qint64 size = -1;
        const QString path = f ? ctx.localFile(*f, &size, &(*looks)[f]) : QString();
        if (path.isEmpty())
            continue;  // media never downloaded, or not in the backup
        const QString name = QFileInfo(mi.localPath).fileName();
        const QDateTime when = dates.value(mi.message);
        auto* item = new VqFileItem({name, sizeText(size), timeText(when)}, fileTypeOf(QString(), name), path, size);
        // The last column first: the item's sort values grow once.
        item->setSortValue(2, when);
        item->setSortValue(1, size);
        batch.add(item);
    }
    return true;
}

} // namespace Collect
