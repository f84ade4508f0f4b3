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

#include "ChatViewBase.h"

#include <QStandardItem>

class VqWhatsappChat;
class VqWhatsappMsg;
class WhatsappDetailWdg;
namespace Ui {
class WhatsappDetailWdg;
}

class WhatsappChartModel : public ChatListModel {
    Q_OBJECT
public:
    using ChatListModel::ChatListModel;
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
    // Calls read() with the media file's path, or with a device holding up
    // to `max` of its first bytes when it is still to be decrypted.
    template <typename F> void withMediaFile(F read, qint64 max);

    WhatsappDetailWdg* m_owner;
    bool m_probed = false;
    bool m_media = false;
    QSize m_mediaPixels;
    qreal m_mediaRatio = 1.0;
    bool m_mediaRead = false;
    QPixmap m_mediaPicture;
};

class WhatsappChartDelegate : public ChatDelegateBase {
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
    WhatsappDetailWdg* owner() const;

    QPixmap m_broadcast;
};

class WhatsappDetailWdg : public ChatViewBase {
    Q_OBJECT
public:
    explicit WhatsappDetailWdg(QWidget* parent = nullptr);
    ~WhatsappDetailWdg() override;

    // Shows a chat (not owned; it must outlive the rows until clear()).
    // protectMedia: the media files are those of a direct device scan.
    bool setChat(VqWhatsappChat* chat, bool protectMedia);
    void clear();
    VqWhatsappChat* chat() const { return m_chat; }

    WhatsappChartModel* chartModel() const { return static_cast<WhatsappChartModel*>(chatModel()); }

    QPixmap recvBubble() const { return recvBubblePicture(0); }
    QPixmap sendBubble() const { return sendBubblePicture(0); }

private:
    Ui::WhatsappDetailWdg* ui;
    VqWhatsappChat* m_chat = nullptr;
};
