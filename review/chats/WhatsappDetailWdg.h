#pragma once
// The conversation view of a WhatsApp chat: a date line before every
// message, received bubbles on the left (with the sender's name in groups),
// sent ones on the right, media pictures or type icons beside the text,
// deleted, broadcast and send-failure marks, and system messages as centred
// lines. Media are files of the scan; those of a direct device scan are kept
// protected and opened only for the moment they are read.
//
// Rows are laid out in batches and media are decoded only when their row is
// painted, so a long chat never holds the interface up.

#include "ChatViewCommon.h"

#include <QColor>
#include <QFrame>
#include <QStandardItem>
#include <QStyledItemDelegate>

class QListView;
class QStandardItemModel;
class VqWhatsappChat;
class VqWhatsappMsg;
class WhatsappDetailWdg;
namespace Ui {
class WhatsappDetailWdg;
}

class WhatsappChartModel : public QObject {
    Q_OBJECT
public:
    explicit WhatsappChartModel(QObject* parent = nullptr);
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

// One row: a date line (no message) or a message.
class WhatsappChartItem : public QStandardItem {
public:
    explicit WhatsappChartItem(WhatsappDetailWdg* owner);

    QString text;                 // date rows
    VqWhatsappMsg* msg = nullptr;
    bool protectMedia = false;
    int wrapMode = Qt::TextWordWrap;

    bool isDateRow() const { return !msg; }
    bool isSystemRow() const;
    QString rowText() const;
    // The media file is a picture: its shown size in device pixels and its
    // device pixel ratio, found from the file's header only.
    bool hasMediaPicture();
    // The media picture, read on first call (null when it cannot be read),
    // else the icon of the message type.
    QPixmap picture(bool hover);
    // Logical size of what picture() shows.
    QSize pictureSize(bool hover);

private:
    void probe();
    // Runs `read` on the media file, lifting its protection just for that.
    template <typename F> void withMediaFile(F read);

    WhatsappDetailWdg* m_owner;
    bool m_probed = false;
    bool m_media = false;
    QSize m_mediaPixels;
    qreal m_mediaRatio = 1.0;
    bool m_mediaRead = false;
    QPixmap m_mediaPicture;
};

class WhatsappChartDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    WhatsappChartDelegate(WhatsappDetailWdg* owner, WhatsappChartModel* model, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the parts of a message row go in option.rect; a default (null)
    // layout for date and system rows.
    chatview::BubbleLayout messageLayout(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The broadcast mark of a sent broadcast message (null otherwise).
    QRect broadcastRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    struct Content {
        QSize content, picture, text;
    };
    WhatsappChartItem* itemOf(const QModelIndex& index) const;
    Content contentOf(WhatsappChartItem* item, bool hover) const;
    chatview::BubbleLayout layoutOf(WhatsappChartItem* item, const QRect& rect, const Content& c) const;
    QSize lineTextSize(WhatsappChartItem* item) const;
    QRect broadcastAt(WhatsappChartItem* item, const chatview::BubbleLayout& l) const;

    WhatsappDetailWdg* m_owner;
    WhatsappChartModel* m_model;
    QPixmap m_deletedRecv;
    QPixmap m_deletedSend;
    QPixmap m_broadcast;
};

class WhatsappDetailWdg : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor chartDateTimeColor READ chartDateTimeColor WRITE setChartDateTimeColor)
    Q_PROPERTY(QString chartRecvMsgImage READ chartRecvMsgImage WRITE setChartRecvMsgImage)
    Q_PROPERTY(QString chartRecvMsgImageBorder READ chartRecvMsgImageBorder WRITE setChartRecvMsgImageBorder)
    Q_PROPERTY(QColor chartRecvMsgColor READ chartRecvMsgColor WRITE setChartRecvMsgColor)
    Q_PROPERTY(QString chartSendMsgImage READ chartSendMsgImage WRITE setChartSendMsgImage)
    Q_PROPERTY(QString chartSendMsgImageBorder READ chartSendMsgImageBorder WRITE setChartSendMsgImageBorder)
    Q_PROPERTY(QColor chartSendMsgColor READ chartSendMsgColor WRITE setChartSendMsgColor)
    Q_PROPERTY(QColor chartMsgMemberColor READ chartMsgMemberColor WRITE setChartMsgMemberColor)
    Q_PROPERTY(QString chartMediaImage READ chartMediaImage WRITE setChartMediaImage)
    Q_PROPERTY(QString sendMsgFailedImage READ sendMsgFailedImage WRITE setSendMsgFailedImage)
    Q_PROPERTY(QString chartRecvMsgDeletedFlagBorder READ chartRecvMsgDeletedFlagBorder WRITE setChartRecvMsgDeletedFlagBorder)
    Q_PROPERTY(QString chartSendMsgDeletedFlagBorder READ chartSendMsgDeletedFlagBorder WRITE setChartSendMsgDeletedFlagBorder)
public:
    explicit WhatsappDetailWdg(QWidget* parent = nullptr);
    ~WhatsappDetailWdg() override;

    // Shows a chat (not owned; it must outlive the rows until clear()).
    // protectMedia: the media files are those of a direct device scan.
    bool setChat(VqWhatsappChat* chat, bool protectMedia);
    void clear();
    VqWhatsappChat* chat() const { return m_chat; }

    // Media files are read only from inside these folders (the scan's
    // working folder and the backup being read); none set: no file is read.
    void setMediaFolders(const QStringList& folders) { m_mediaFolders = folders; }
    QStringList mediaFolders() const { return m_mediaFolders; }

    QListView* listView() const;
    WhatsappChartModel* chartModel() const { return m_model; }

    QColor chartDateTimeColor() const { return m_dateTimeColor; }
    void setChartDateTimeColor(const QColor& c) { m_dateTimeColor = c; }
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
    QColor chartMsgMemberColor() const { return m_memberColor; }
    void setChartMsgMemberColor(const QColor& c) { m_memberColor = c; }
    QString chartMediaImage() const { return m_mediaText; }
    void setChartMediaImage(const QString& v);
    QString sendMsgFailedImage() const { return m_failedText; }
    void setSendMsgFailedImage(const QString& v);
    QString chartRecvMsgDeletedFlagBorder() const { return chatview::borderText(m_recvDeletedBorder); }
    void setChartRecvMsgDeletedFlagBorder(const QString& v) { m_recvDeletedBorder = chatview::parseBorder(v, m_recvDeletedBorder); }
    QString chartSendMsgDeletedFlagBorder() const { return chatview::borderText(m_sendDeletedBorder); }
    void setChartSendMsgDeletedFlagBorder(const QString& v) { m_sendDeletedBorder = chatview::parseBorder(v, m_sendDeletedBorder); }

    // Derived values used by the delegate.
    QPixmap recvBubble() const { return m_recvImage; }
    QPixmap sendBubble() const { return m_sendImage; }
    QMargins recvBorder() const { return m_recvBorder; }
    QMargins sendBorder() const { return m_sendBorder; }
    QMargins recvDeletedBorder() const { return m_recvDeletedBorder; }
    QMargins sendDeletedBorder() const { return m_sendDeletedBorder; }
    QPixmap mediaPicture(int index) const { return m_mediaImages.value(index); }
    QPixmap failedPicture() const { return m_failedImage; }

private:
    Ui::WhatsappDetailWdg* ui;
    WhatsappChartModel* m_model;
    WhatsappChartDelegate* m_delegate;
    VqWhatsappChat* m_chat = nullptr;
    QStringList m_mediaFolders;

    QColor m_dateTimeColor = QColor(0x99, 0x99, 0x99);
    QColor m_memberColor = QColor(0x88, 0x88, 0x88);
    QColor m_recvColor = Qt::black;
    QColor m_sendColor = Qt::black;
    QString m_recvImageText, m_sendImageText, m_mediaText, m_failedText;
    QPixmap m_recvImage, m_sendImage, m_failedImage;
    QList<QPixmap> m_mediaImages;
    QMargins m_recvBorder, m_sendBorder, m_recvDeletedBorder, m_sendDeletedBorder;
};
