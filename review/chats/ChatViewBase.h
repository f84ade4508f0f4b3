#pragma once
// What the two conversation views (message threads and WhatsApp chats) share:
// the list and its model, the delegate's hook-up, the looks the skin sets
// (colours, bubble pictures and their borders, media icons, the failure
// mark), the folders attachment files may be read from, and the delegate's
// deleted marks. Each view adds what is its own: its rows, its form and the
// record it shows.

#include "ChatViewCommon.h"

#include <VqBackup.h>

#include <QColor>
#include <QFrame>
#include <QList>
#include <QMargins>
#include <QPixmap>
#include <QStringList>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class QListView;
class QStandardItem;
class QStandardItemModel;

// The rows of a conversation view.
class ChatListModel : public QObject {
    Q_OBJECT
public:
    explicit ChatListModel(QObject* parent = nullptr);
    QStandardItemModel* model() const { return m_model; }
    // Tells the views first, then drops every row.
    void clear();

signals:
    void modelSourcePreChanged();

private:
    QStandardItemModel* m_model;
};

class ChatViewBase : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor chartDateTimeColor READ chartDateTimeColor WRITE setChartDateTimeColor)
    Q_PROPERTY(QColor chartMsgMemberColor READ chartMsgMemberColor WRITE setChartMsgMemberColor)
    Q_PROPERTY(QString chartRecvMsgImage READ chartRecvMsgImage WRITE setChartRecvMsgImage)
    Q_PROPERTY(QString chartRecvMsgImageBorder READ chartRecvMsgImageBorder WRITE setChartRecvMsgImageBorder)
    Q_PROPERTY(QColor chartRecvMsgColor READ chartRecvMsgColor WRITE setChartRecvMsgColor)
    Q_PROPERTY(QString chartSendMsgImage READ chartSendMsgImage WRITE setChartSendMsgImage)
    Q_PROPERTY(QString chartSendMsgImageBorder READ chartSendMsgImageBorder WRITE setChartSendMsgImageBorder)
    Q_PROPERTY(QColor chartSendMsgColor READ chartSendMsgColor WRITE setChartSendMsgColor)
    Q_PROPERTY(QString chartMediaImage READ chartMediaImage WRITE setChartMediaImage)
    Q_PROPERTY(QString sendMsgFailedImage READ sendMsgFailedImage WRITE setSendMsgFailedImage)
    Q_PROPERTY(QString chartRecvMsgDeletedFlagBorder READ chartRecvMsgDeletedFlagBorder WRITE setChartRecvMsgDeletedFlagBorder)
    Q_PROPERTY(QString chartSendMsgDeletedFlagBorder READ chartSendMsgDeletedFlagBorder WRITE setChartSendMsgDeletedFlagBorder)
public:
    // What differs between the views' looks before the skin sets them.
    struct Looks {
        // Pictures in a bubble text: one per kind of bubble ("*"-separated),
        // or 1 for a text that names a single picture.
        int bubblePictures = 1;
        // Icons the media text must name before it replaces the current ones.
        int mediaPictures = 0;
        QColor sendColor = Qt::black;
    };

    // Attachment and media files are read only from inside these folders
    // (the scan's working folder and the backup being read); none set: no
    // file is read.
    void setMediaFolders(const QStringList& folders) { m_mediaFolders = folders; }
    QStringList mediaFolders() const { return m_mediaFolders; }
    // The file `path` names, as a regular file inside the media folders with
    // every link resolved; "" when it is anything else. Read this path, not
    // the one the data named.
    QString mediaFile(const QString& path) const;
    // Where the files an encrypted backup's scan left to be decrypted on
    // demand come from (the review's store; asked each time, since the scan
    // sets it up as it goes). None set: only files already there are read.
    using MakerSource = std::function<std::shared_ptr<VqBackup::FileMaker>()>;
    void setFileMakers(const MakerSource& source) { m_makers = source; }
    // The maker that writes the file `path` names when it is one to be
    // decrypted on demand (null when it is no such file). Callers ask once
    // mediaFile() found nothing there.
    std::shared_ptr<VqBackup::FileMaker> pendingMaker(const QString& path) const;
    // Up to `max` first bytes of the attachment `path` names: read from its
    // file inside the media folders, or, while it is still to be
    // decrypted, decrypted into memory without writing it (empty when
    // neither can be had).
    QByteArray mediaBytes(const QString& path, qint64 max) const;

    QListView* listView() const { return m_list; }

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
    QString chartMediaImage() const { return m_mediaText; }
    void setChartMediaImage(const QString& v);
    QString sendMsgFailedImage() const { return m_failedText; }
    void setSendMsgFailedImage(const QString& v);
    QString chartRecvMsgDeletedFlagBorder() const { return chatview::borderText(m_recvDeletedBorder); }
    void setChartRecvMsgDeletedFlagBorder(const QString& v) { m_recvDeletedBorder = chatview::parseBorder(v, m_recvDeletedBorder); }
    QString chartSendMsgDeletedFlagBorder() const { return chatview::borderText(m_sendDeletedBorder); }
    void setChartSendMsgDeletedFlagBorder(const QString& v) { m_sendDeletedBorder = chatview::parseBorder(v, m_sendDeletedBorder); }

    // Derived values used by the delegates.
    QMargins recvBorder() const { return m_recvBorder; }
    QMargins sendBorder() const { return m_sendBorder; }
    QMargins recvDeletedBorder() const { return m_recvDeletedBorder; }
    QMargins sendDeletedBorder() const { return m_sendDeletedBorder; }
    QPixmap mediaPicture(int index) const { return m_mediaImages.value(index); }
    QPixmap failedPicture() const { return m_failedImage; }

protected:
    ChatViewBase(QWidget* parent, const Looks& looks);

    // Called once the form is set up: `list` shows `model` through `delegate`.
    void setUpList(QListView* list, QAbstractItemDelegate* delegate, ChatListModel* model);
    ChatListModel* chatModel() const { return m_model; }
    // Drops every row (the views are told first).
    void clearRows();
    // From a view's destructor: its part is gone, so the delegate answers
    // for no row any more (the list itself goes with the base).
    void releaseList() { m_list = nullptr; }
    // The bubble pictures of kind `index` (see Looks::bubblePictures).
    QPixmap recvBubblePicture(int index) const { return m_recvImages.value(index); }
    QPixmap sendBubblePicture(int index) const { return m_sendImages.value(index); }

private:
    QList<QPixmap> bubblePictures(const QString& text, const QList<QPixmap>& current) const;

    const Looks m_looks;
    QListView* m_list = nullptr;
    ChatListModel* m_model = nullptr;
    QStringList m_mediaFolders;
    MakerSource m_makers;

    QColor m_dateTimeColor = QColor(0x99, 0x99, 0x99);
    QColor m_memberColor = QColor(0x88, 0x88, 0x88);
    QColor m_recvColor = Qt::black;
    QColor m_sendColor;
    QString m_recvImageText, m_sendImageText, m_mediaText, m_failedText;
    QList<QPixmap> m_recvImages, m_sendImages, m_mediaImages;
    QPixmap m_failedImage;
    QMargins m_recvBorder, m_sendBorder, m_recvDeletedBorder, m_sendDeletedBorder;
};

// What the delegates of both views share: finding the row of an index, the
// marks of deleted conversations and the size of the failure mark.
class ChatDelegateBase : public QStyledItemDelegate {
    Q_OBJECT
public:
    ChatDelegateBase(ChatViewBase* view, ChatListModel* model, QObject* parent);

protected:
    // The row behind `index` of this view's model; null for anything else.
    QStandardItem* rowOf(const QModelIndex& index) const;
    // The deleted mark at the top of a bubble: left for sent, right for
    // received messages, placed by the skin's deleted-mark borders.
    void drawDeletedMark(QPainter* painter, const QRect& bubble, bool sent) const;
    // The failure mark's size at the screen's zoom (0 x 0 without one).
    QSize failMarkSize() const;
    QPixmap deletedSendMark() const { return m_deletedSend; }

    ChatViewBase* m_view;
    ChatListModel* m_model;

private:
    QPixmap m_deletedRecv;
    QPixmap m_deletedSend;
};
