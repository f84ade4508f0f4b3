#pragma once
// The conversation view of a message thread: centred header lines with the
// service and the date, received messages as bubbles on the left, sent ones
// on the right, sender names in group threads, attachment pictures or icons,
// deleted marks on a deleted thread and a mark beside sent messages that
// never left the phone. Looks come from style properties set by the skin.
//
// Rows are laid out in batches and attachment pictures are decoded only when
// their row is painted, so a long thread never holds the interface up.

#include "ChatViewCommon.h"

#include <QColor>
#include <QFrame>
#include <QStandardItem>
#include <QStyledItemDelegate>

class QListView;
class QStandardItemModel;
class VqSMSChat;
class VqSMSChatGroup;
class VqSMSPiece;
class SmsDetailWdg;
namespace Ui {
class SmsDetailWdg;
}

class SmsChartModel : public QObject {
    Q_OBJECT
public:
    explicit SmsChartModel(QObject* parent = nullptr);
    QStandardItemModel* model() const { return m_model; }
    // Tells the views first, then drops every row.
    void clear();

signals:
    void modelSourcePreChanged();

public slots:
    void onItemChanged(QStandardItem* item);

private:
    QStandardItemModel* m_model;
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
    // The decoded picture, read on first call; null when it cannot be read.
    QPixmap decodedPicture();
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
};

class SMSChartDelegate : public QStyledItemDelegate {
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

    SmsDetailWdg* m_owner;
    SmsChartModel* m_model;
    QPixmap m_deletedRecv;
    QPixmap m_deletedSend;
};

class SmsDetailWdg : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor chartDateTimeColor READ chartDateTimeColor WRITE setChartDateTimeColor)
    Q_PROPERTY(QColor chartMsgMemberColor READ chartMsgMemberColor WRITE setChartMsgMemberColor)
    Q_PROPERTY(QString chartRecvMsgImage READ chartRecvMsgImage WRITE setChartRecvMsgImage)
    Q_PROPERTY(QString chartRecvMsgImageBorder READ chartRecvMsgImageBorder WRITE setChartRecvMsgImageBorder)
    Q_PROPERTY(QColor chartRecvMsgColor READ chartRecvMsgColor WRITE setChartRecvMsgColor)
    Q_PROPERTY(QString chartSendMsgImage READ chartSendMsgImage WRITE setChartSendMsgImage)
    Q_PROPERTY(QString chartSendMsgImageBorder READ chartSendMsgImageBorder WRITE setChartSendMsgImageBorder)
    Q_PROPERTY(QColor chartSendMsgColor READ chartSendMsgColor WRITE setChartSendMsgColor)
    Q_PROPERTY(QString chartCheckMsgImage READ chartCheckMsgImage WRITE setChartCheckMsgImage)
    Q_PROPERTY(QString chartEditLineImage READ chartEditLineImage WRITE setChartEditLineImage)
    Q_PROPERTY(QString chartMediaImage READ chartMediaImage WRITE setChartMediaImage)
    Q_PROPERTY(QString sendMsgFailedImage READ sendMsgFailedImage WRITE setSendMsgFailedImage)
    Q_PROPERTY(QString chartRecvMsgDeletedFlagBorder READ chartRecvMsgDeletedFlagBorder WRITE setChartRecvMsgDeletedFlagBorder)
    Q_PROPERTY(QString chartSendMsgDeletedFlagBorder READ chartSendMsgDeletedFlagBorder WRITE setChartSendMsgDeletedFlagBorder)
public:
    explicit SmsDetailWdg(QWidget* parent = nullptr);
    ~SmsDetailWdg() override;

    // Shows a thread (not owned; it must outlive the rows until clear()).
    bool setChatGroup(VqSMSChatGroup* group);
    void clear();
    VqSMSChatGroup* chatGroup() const { return m_group; }

    // Attachment files are read only from inside these folders (the scan's
    // working folder and the backup being read); none set: no file is read.
    void setMediaFolders(const QStringList& folders) { m_mediaFolders = folders; }
    QStringList mediaFolders() const { return m_mediaFolders; }

    QListView* listView() const;
    SmsChartModel* chartModel() const { return m_model; }

    QColor chartDateTimeColor() const { return m_dateTimeColor; }
    void setChartDateTimeColor(const QColor& c) { m_dateTimeColor = c; }
    QColor chartMsgMemberColor() const { return m_memberColor; }
    void setChartMsgMemberColor(const QColor& c) { m_memberColor = c; }
    QString chartRecvMsgImage() const { return m_recvImageText; }
    void setChartRecvMsgImage(const QString& v);
    QString chartRecvMsgImageBorder() const { return chatview::borderText(m_recvBorder); }
    void setChartRecvMsgImageBorder(const QString& v) { m_recvBorder = chatview::parseBorder(v, m_recvBorder); }
    QColor chartRecvMsgColor() const { return m_recvColor; }
    void setChartRecvMsgColor(const QColor& c) { m_recvColor = c; }
    QString chartSendMsgImage() const { return m_sendImageText; }
    void setChartSendMsgImage(const QString& v);
    QString chartSendMsgImageBorder() const { return chatview::borderText(m_sendBorder); }
    void setChartSendMsgImageBorder(const QString& v) { m_sendBorder = chatview::parseBorder(v, m_sendBorder); }
    QColor chartSendMsgColor() const { return m_sendColor; }
    void setChartSendMsgColor(const QColor& c) { m_sendColor = c; }
    QString chartCheckMsgImage() const { return m_checkImageText; }
    void setChartCheckMsgImage(const QString& v);
    QString chartEditLineImage() const { return m_editLineText; }
    void setChartEditLineImage(const QString& v);
    QString chartMediaImage() const { return m_mediaText; }
    void setChartMediaImage(const QString& v);
    QString sendMsgFailedImage() const { return m_failedText; }
    void setSendMsgFailedImage(const QString& v);
    QString chartRecvMsgDeletedFlagBorder() const { return chatview::borderText(m_recvDeletedBorder); }
    void setChartRecvMsgDeletedFlagBorder(const QString& v) { m_recvDeletedBorder = chatview::parseBorder(v, m_recvDeletedBorder); }
    QString chartSendMsgDeletedFlagBorder() const { return chatview::borderText(m_sendDeletedBorder); }
    void setChartSendMsgDeletedFlagBorder(const QString& v) { m_sendDeletedBorder = chatview::parseBorder(v, m_sendDeletedBorder); }

    // Derived values used by the delegate.
    QPixmap recvBubble(bool sms) const { return m_recvImages.value(sms ? 0 : 1); }
    QPixmap sendBubble(bool sms) const { return m_sendImages.value(sms ? 0 : 1); }
    QMargins recvBorder() const { return m_recvBorder; }
    QMargins sendBorder() const { return m_sendBorder; }
    QMargins recvDeletedBorder() const { return m_recvDeletedBorder; }
    QMargins sendDeletedBorder() const { return m_sendDeletedBorder; }
    QPixmap mediaPicture(int index) const { return m_mediaImages.value(index); }
    QPixmap failedPicture() const { return m_failedImage; }

    // The bytes of a piece: its own, or its file when that lies inside the
    // media folders ("" otherwise).
    QByteArray pieceBytes(const VqSMSPiece* piece) const;
    // The piece's file inside the media folders, "" when it has none there.
    QString pieceFile(const VqSMSPiece* piece) const;

private:
    Ui::SmsDetailWdg* ui;
    SmsChartModel* m_model;
    SMSChartDelegate* m_delegate;
    VqSMSChatGroup* m_group = nullptr;
    QStringList m_mediaFolders;

    QColor m_dateTimeColor = QColor(0x99, 0x99, 0x99);
    QColor m_memberColor = QColor(0x88, 0x88, 0x88);
    QColor m_recvColor = Qt::black;
    QColor m_sendColor = Qt::white;
    QString m_recvImageText, m_sendImageText, m_checkImageText, m_editLineText, m_mediaText, m_failedText;
    QList<QPixmap> m_recvImages, m_sendImages, m_checkImages, m_mediaImages;
    QPixmap m_editLineImage, m_failedImage;
    QMargins m_recvBorder, m_sendBorder, m_recvDeletedBorder, m_sendDeletedBorder;
};
