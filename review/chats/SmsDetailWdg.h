#pragma once
// The conversation view of a message thread: centred header lines with the
// service and the date, received messages as bubbles on the left, sent ones
// on the right, sender names in group threads, attachment pictures or icons,
// deleted marks on a deleted thread and a mark beside sent messages that
// never left the phone. Looks come from style properties set by the skin.
//
// Rows are laid out in batches and attachment pictures are decoded only when
// their row is painted, so a long thread never holds the interface up.

#include "AsyncTask.h"
#include "ChatViewBase.h"

#include <QStandardItem>

class VqSMSChat;
class VqSMSChatGroup;
class VqSMSPiece;
class SmsDetailWdg;
namespace Ui {
class SmsDetailWdg;
}

class SmsChartModel : public ChatListModel {
    Q_OBJECT
public:
    using ChatListModel::ChatListModel;
};

// One row: a header (neither chat nor event), an event, or one part of a
// message (its text, its subject or one of its pieces).
class SMSChartItem : public QStandardItem {
public:
    explicit SMSChartItem(SmsDetailWdg* owner);

    bool isEvent = false;
    QString text;           // header and event rows
    bool first = false;     // first row of its message
    VqSMSChat* chat = nullptr;
    VqSMSPiece* piece = nullptr;
    int wrapMode = Qt::TextWordWrap;

    bool isHeader() const { return !chat && !isEvent; }
    // Text shown by a message row (computed once).
    QString messageText();
    // An image or video piece whose data is a picture: its shown size
    // (at most 100 x 100), found without decoding it.
    bool hasDecodedPicture();
    QSize decodedSize();
    // The decoded picture; null until it has been read and decoded off the
    // interface thread (the first call starts that, and the row is repainted
    // when it arrives), and null when it cannot be read.
    QPixmap decodedPicture();
    // The picture is being read and decoded.
    bool isDecoding() const { return m_decoding; }
    // The attachment icon of a piece that shows no picture (null: none).
    QPixmap icon(bool hover) const;

private:
    void probe();

    SmsDetailWdg* m_owner;
    bool m_textDone = false;
    QString m_text;
    bool m_probed = false;
    bool m_decoded = false;
    QSize m_decodedSize;
    bool m_pictureRead = false;
    QPixmap m_picture;
    // The read and decode under way; dropped with the row.
    AsyncHandle m_load;
    bool m_decoding = false;
};

class SMSChartDelegate : public ChatDelegateBase {
    Q_OBJECT
public:
    SMSChartDelegate(SmsDetailWdg* owner, SmsChartModel* model, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the parts of a message row go in option.rect; a default (null)
    // layout for header and event rows.
    chatview::BubbleLayout messageLayout(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    struct Content {
        QSize content, picture, text;
        QPixmap pixmap;
        bool decoded = false;
    };
    SMSChartItem* itemOf(const QModelIndex& index) const;
    Content contentOf(SMSChartItem* item, bool hover, bool decode) const;
    QMargins paddingOf(SMSChartItem* item, const Content& c) const;
    bool nameLine(SMSChartItem* item) const;
    chatview::BubbleLayout layoutOf(SMSChartItem* item, const QRect& rect, const Content& c) const;
    SmsDetailWdg* owner() const;
};

class SmsDetailWdg : public ChatViewBase {
    Q_OBJECT
    Q_PROPERTY(QString chartCheckMsgImage READ chartCheckMsgImage WRITE setChartCheckMsgImage)
    Q_PROPERTY(QString chartEditLineImage READ chartEditLineImage WRITE setChartEditLineImage)
public:
    explicit SmsDetailWdg(QWidget* parent = nullptr);
    ~SmsDetailWdg() override;

    // Shows a thread (not owned; it must outlive the rows until clear()).
    bool setChatGroup(VqSMSChatGroup* group);
    void clear();
    VqSMSChatGroup* chatGroup() const { return m_group; }

    SmsChartModel* chartModel() const { return static_cast<SmsChartModel*>(chatModel()); }

    QString chartCheckMsgImage() const { return m_checkImageText; }
    void setChartCheckMsgImage(const QString& v);
    QString chartEditLineImage() const { return m_editLineText; }
    void setChartEditLineImage(const QString& v);

    // Bubbles of an SMS/MMS (sms) or an iMessage.
    QPixmap recvBubble(bool sms) const { return recvBubblePicture(sms ? 0 : 1); }
    QPixmap sendBubble(bool sms) const { return sendBubblePicture(sms ? 0 : 1); }

    // The bytes of a piece: its own, or its file when that lies inside the
    // media folders ("" otherwise).
    QByteArray pieceBytes(const VqSMSPiece* piece) const;
    // The piece's file inside the media folders, "" when it has none there.
    QString pieceFile(const VqSMSPiece* piece) const;

private:
    Ui::SmsDetailWdg* ui;
    VqSMSChatGroup* m_group = nullptr;
    QString m_checkImageText, m_editLineText;
    QList<QPixmap> m_checkImages;
    QPixmap m_editLineImage;
};
