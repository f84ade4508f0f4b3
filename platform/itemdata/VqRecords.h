#pragma once
// Record rows with a detail view: contacts, notes, message threads and
// WhatsApp conversations. Each record is built completely by the scan thread
// before its row is added to a VqData and is read-only afterwards; rows own
// their records.

#include "VqAbstractItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMap>

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

// ---------------------------------------------------------------- contacts

// Opaque contacts reader of the backup reader (address book database).
class IBackupContact {
public:
    virtual ~IBackupContact() = default;
};

class VqContactProperty {
public:
    // Property type codes of the address book (3 phone, 4 e-mail, 5 address,
    // 12 date, 13 related name, 16 ignored, 22 URL, 23 social, 46 messaging).
    VqContactProperty(int type, const QString& key, const QString& label, const QStringList& values)
        : m_type(type), m_key(key), m_label(label), m_values(values) {}
    // A property of one text (a number, a mail address, ...): its list is
    // made when asked for, not for every value of a scan.
    static VqContactProperty* ofText(int type, const QString& key, const QString& label, const QString& value)
    {
        auto* p = new VqContactProperty(type, key, label, QStringList());
        p->m_value = value;
        p->m_single = true;
        return p;
    }
    int propType() const { return m_type; }
    QString key() const { return m_key; }
    QString label() const { return m_label; }
    QStringList values() const { return m_single ? QStringList(m_value) : m_values; }

private:
    int m_type;
    QString m_key;
    QString m_label;
    QStringList m_values;
    QString m_value;
    bool m_single = false;
};

class VqContactPrivate {
public:
    VqContactPrivate() = default;
    ~VqContactPrivate();
    VqContactPrivate(const VqContactPrivate&) = delete;
    VqContactPrivate& operator=(const VqContactPrivate&) = delete;

    // Bytes of an image file (JPEG/PNG), empty when none.
    QByteArray photo() const { return m_photo; }
    void setPhoto(const QByteArray& bytes) { m_photo = bytes; }
    // Header texts A..F (0..5): name, phonetic name, nickname, job title,
    // department, organisation.
    QString headerText(int index) const { return index >= 0 && index < 6 ? m_header[index] : QString(); }
    void setHeaderText(int index, const QString& text) { if (index >= 0 && index < 6) m_header[index] = text; }
    // Seconds since 2001-01-01 as decimal text; "" = none.
    QString birthday() const { return m_birthday; }
    void setBirthday(const QString& seconds) { m_birthday = seconds; }
    QString notes() const { return m_notes; }
    void setNotes(const QString& text) { m_notes = text; }
    QList<VqContactProperty*> properties() const { return m_props; }
    void addProperty(VqContactProperty* prop) { m_props.append(prop); } // takes ownership
    // Room for `count` properties in all, so that adding them moves nothing.
    void reserveProperties(int count) { m_props.reserve(count); }
    // Alternative (lunar) birthday; type 0 = none.
    int getAltBirthdayType() const { return m_altType; }
    QString getAltBirthdayLabel() const { return m_altLabel; }
    QString getAltBirthdayDesc() const { return m_altDesc; }
    void setAltBirthday(int type, const QString& label, const QString& desc)
    { m_altType = type; m_altLabel = label; m_altDesc = desc; }

private:
    QByteArray m_photo;
    QString m_header[6];
    QString m_birthday;
    QString m_notes;
    QList<VqContactProperty*> m_props;
    int m_altType = 0;
    QString m_altLabel;
    QString m_altDesc;
};

class VqContactItem : public VqAbstractItem {
public:
    VqContactItem(const QStringList& values, VqContactPrivate* record, int flags = 0)
        : VqAbstractItem(values, flags), m_record(record) {}
    VqContactItem(std::initializer_list<QString> values, VqContactPrivate* record, int flags = 0)
        : VqAbstractItem(values, {}, flags), m_record(record) {}
    ~VqContactItem() override { delete m_record; }
    VqContactPrivate* detailContent() const { return m_record; }

private:
    VqContactPrivate* m_record;
};

// ------------------------------------------------------------------- notes

class VqNoteItem : public VqAbstractItem {
public:
    struct NotePiece {
        int type = 0; // 0 text, 1 picture
        QString text;
        QImage picture;
        QString fileName; // attachment file, when the picture came from one
        QString attachmentName; // the attachment's own name, when it has one
    };

    explicit VqNoteItem(const QStringList& values, int flags = 0) : VqAbstractItem(values, flags) {}
    VqNoteItem(std::initializer_list<QString> values, std::initializer_list<QVariant> sortValues, int flags = 0)
        : VqAbstractItem(values, sortValues, flags) {}
    ~VqNoteItem() override { qDeleteAll(m_pieces); }
    // The note's pieces in order; null when it has none.
    QList<NotePiece*>* notePieces() { return m_pieces.isEmpty() ? nullptr : &m_pieces; }
    void addNotePiece(NotePiece* piece) { m_pieces.append(piece); } // takes ownership

private:
    QList<NotePiece*> m_pieces;
};

// ---------------------------------------------------------------- messages

class VqSMSPiece {
public:
    // type: a MIME type ("text/plain", "image/jpeg", "video/quicktime",
    // "audio/amr", "text/vcard", ...).
    VqSMSPiece(const QString& type, const QByteArray& data, const QString& info = QString(),
               bool location = false)
        : m_type(type), m_data(data), m_info(info), m_location(location) {}
    QString pieceType() const { return m_type; }
    bool isLocation() const { return m_location; }
    // Text to show for a non-text piece (file name, place).
    QString pieceInfo() const { return m_info; }
    // The piece's bytes: those it was given, else the content of its file,
    // read at each call (a thread of pictures is not held in memory); empty
    // when there are none or the file cannot be read.
    QByteArray pieceData() const;
    // A local file holding the bytes, read only when the piece is shown.
    void setFilePath(const QString& path) { m_filePath = path; }
    QString filePath() const { return m_filePath; }

private:
    QString m_type;
    QByteArray m_data;
    QString m_info;
    QString m_filePath;
    bool m_location;
};

class VqSMSChat {
public:
    // Event kinds (itemType): 0 a message; the others are thread events.
    enum ItemType { Message = 0, GroupRenamed = 1, MemberAdded = 2, MemberLeft = 3 };

    VqSMSChat() = default;
    ~VqSMSChat() { qDeleteAll(m_pieces); }
    VqSMSChat(const VqSMSChat&) = delete;
    VqSMSChat& operator=(const VqSMSChat&) = delete;
    // Ends a message made with new, or by a VqSMSChatPool (in place: its
    // memory goes with its pool).
    static void release(VqSMSChat* chat)
    {
        if (chat && chat->m_pooled)
            chat->~VqSMSChat();
        else
            delete chat;
    }

    QDateTime msgDate() const { return m_date; }
    bool isNormalSMS() const { return m_sms; } // false: iMessage
    int itemType() const { return m_itemType; }
    // Text of a thread event, naming people through the thread's address book.
    QString msgForEvent(const QMap<QString, QString>& addrIds) const;
    QString content() const { return m_content; }
    QString subject() const { return m_subject; }
    QList<VqSMSPiece*> pieces() const { return m_pieces; }
    bool isFromMe() const { return m_fromMe; }
    bool isSentDone() const { return m_sentDone; }
    QString addr() const { return m_addr; }

    void setMsgDate(const QDateTime& d) { m_date = d; }
    void setNormalSMS(bool sms) { m_sms = sms; }
    void setItemType(int t) { m_itemType = t; }
    // For events: the other party (added or removed member) or the new name.
    void setEventTarget(const QString& target) { m_eventTarget = target; }
    void setContent(const QString& c) { m_content = c; }
    void setSubject(const QString& s) { m_subject = s; }
    void addPiece(VqSMSPiece* p) { m_pieces.append(p); } // takes ownership
    void setFromMe(bool v) { m_fromMe = v; }
    void setSentDone(bool v) { m_sentDone = v; }
    void setAddr(const QString& a) { m_addr = a; }

private:
    QDateTime m_date;
    bool m_sms = true;
    int m_itemType = Message;
    QString m_eventTarget;
    QString m_content;
    QString m_subject;
    QList<VqSMSPiece*> m_pieces;
    bool m_fromMe = false;
    bool m_sentDone = true;
    QString m_addr;
    bool m_pooled = false;
    friend class VqSMSChatPool;
};

// Messages made a few hundred at a time instead of one by one: a scan makes
// a hundred thousand of them, and each its own block doubled the blocks
// the heap had to hand out and later take back one by one. The blocks go
// together with the pool; every conversation holding one of its messages
// keeps it (VqSMSChatGroup::keepPool), as does whatever holds a message not
// yet placed in one. One thread makes messages from a pool at a time.
class VqSMSChatPool {
public:
    VqSMSChatPool() = default;
    VqSMSChatPool(const VqSMSChatPool&) = delete;
    VqSMSChatPool& operator=(const VqSMSChatPool&) = delete;
    // A new message, ended with VqSMSChat::release() before the pool goes.
    VqSMSChat* make()
    {
        if (m_used == kPerBlock) {
            m_blocks.emplace_back(new Slot[kPerBlock]);
            m_used = 0;
        }
        auto* chat = new (&m_blocks.back()[m_used++]) VqSMSChat;
        chat->m_pooled = true;
        return chat;
    }

private:
    static constexpr int kPerBlock = 256;
    using Slot = std::aligned_storage_t<sizeof(VqSMSChat), alignof(VqSMSChat)>;
    std::vector<std::unique_ptr<Slot[]>> m_blocks;
    int m_used = kPerBlock;
};

class VqSMSChatGroup {
public:
    VqSMSChatGroup() = default;
    ~VqSMSChatGroup()
    {
        for (VqSMSChat* c : qAsConst(m_chats))
            VqSMSChat::release(c);
    }
    VqSMSChatGroup(const VqSMSChatGroup&) = delete;
    VqSMSChatGroup& operator=(const VqSMSChatGroup&) = delete;

    QList<VqSMSChat*> chats() const { return m_chats; }
    // Address (phone number, e-mail) to the name shown.
    QMap<QString, QString> addrIds() const { return m_addrIds; }
    bool deleted() const { return m_deleted; }

    // Takes ownership; a message from a pool needs the pool kept here too.
    void addChat(VqSMSChat* c) { m_chats.append(c); }
    void keepPool(const std::shared_ptr<VqSMSChatPool>& pool)
    {
        if (std::find(m_pools.begin(), m_pools.end(), pool) == m_pools.end())
            m_pools.push_back(pool);
    }
    void setAddrName(const QString& addr, const QString& name) { m_addrIds.insert(addr, name); }
    void setDeleted(bool d) { m_deleted = d; }

private:
    std::vector<std::shared_ptr<VqSMSChatPool>> m_pools;
    QList<VqSMSChat*> m_chats;
    QMap<QString, QString> m_addrIds;
    bool m_deleted = false;
};

class VqSMSItem : public VqAbstractItem {
public:
    VqSMSItem(const QStringList& values, VqSMSChatGroup* group, int flags = 0)
        : VqAbstractItem(values, flags), m_group(group) {}
    VqSMSItem(std::initializer_list<QString> values, VqSMSChatGroup* group, int flags = 0)
        : VqAbstractItem(values, {}, flags), m_group(group) {}
    ~VqSMSItem() override { delete m_group; }
    VqSMSChatGroup* detailContent() const { return m_group; }

private:
    VqSMSChatGroup* m_group;
};

// ---------------------------------------------------------------- WhatsApp

class VqWhatsappMsg {
public:
    enum MsgType { Text = 0, Image = 1, Audio = 2, Video = 3, Contact = 4, Location = 5,
                   System = 6, Link = 7, Document = 8 };

    VqWhatsappMsg() = default;
    QDateTime msgDate() const { return m_date; }
    QString content() const { return m_content; }
    QString media() const { return m_media; } // local file of the attachment, or ""
    int type() const { return m_type; }
    QString member() const { return m_member; } // sender in a group, "" otherwise
    bool isFromMe() const { return m_fromMe; }
    bool isSentDone() const { return m_sentDone; }
    bool isBroadcast() const { return m_broadcast; }

    void setMsgDate(const QDateTime& d) { m_date = d; }
    void setContent(const QString& c) { m_content = c; }
    void setMedia(const QString& m) { m_media = m; }
    void setType(int t) { m_type = t; }
    void setMember(const QString& m) { m_member = m; }
    void setFromMe(bool v) { m_fromMe = v; }
    void setSentDone(bool v) { m_sentDone = v; }
    void setBroadcast(bool v) { m_broadcast = v; }

private:
    QDateTime m_date;
    QString m_content;
    QString m_media;
    int m_type = Text;
    QString m_member;
    bool m_fromMe = false;
    bool m_sentDone = true;
    bool m_broadcast = false;
};

class VqWhatsappChat {
public:
    VqWhatsappChat() = default;
    ~VqWhatsappChat() { qDeleteAll(m_messages); }
    VqWhatsappChat(const VqWhatsappChat&) = delete;
    VqWhatsappChat& operator=(const VqWhatsappChat&) = delete;

    QList<VqWhatsappMsg*> messages() const { return m_messages; }
    bool deleted() const { return m_deleted; }
    void addMessage(VqWhatsappMsg* m) { m_messages.append(m); } // takes ownership
    void setDeleted(bool d) { m_deleted = d; }

private:
    QList<VqWhatsappMsg*> m_messages;
    bool m_deleted = false;
};

class VqWhatsappItem : public VqAbstractItem {
public:
    VqWhatsappItem(const QStringList& values, VqWhatsappChat* chat, int flags = 0)
        : VqAbstractItem(values, flags), m_chat(chat) {}
    VqWhatsappItem(std::initializer_list<QString> values, VqWhatsappChat* chat, int flags = 0)
        : VqAbstractItem(values, {}, flags), m_chat(chat) {}
    ~VqWhatsappItem() override { delete m_chat; }
    VqWhatsappChat* detailContent() const { return m_chat; }

private:
    VqWhatsappChat* m_chat;
};
