/*
 * Common ground of the chat views and their delegates. The view keeps the list, its model and the
 * bubble pictures, and turns an attachment path into a file or its first bytes, looking in the
 * media folders before asking a backup's file maker. The delegate maps indexes to the model's
 * items and supplies the deleted and failed marks.
 */
#include "ChatViewBase.h"

#include "CCommonUtils.h"
#include "ConfinedPath.h"
#include "JxResourceMgr.h"

#include <QFile>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>

// ----------------------------------------------------------- ChatListModel

ChatListModel::ChatListModel(QObject* parent) : QObject(parent), m_model(new QStandardItemModel(this)) {}

// The signal goes out first, so directly connected listeners run while the rows still exist.
void ChatListModel::clear()
{
    emit modelSourcePreChanged();
    m_model->clear();
}

// ------------------------------------------------------------ ChatViewBase

ChatViewBase::ChatViewBase(QWidget* parent, const Looks& looks)
    : QFrame(parent), m_looks(looks), m_sendColor(looks.sendColor)
{
}

void ChatViewBase::setUpList(QListView* list, QAbstractItemDelegate* delegate, ChatListModel* model)
{
    m_list = list;
    m_model = model;
    chatview::setUpConversationList(list, delegate, model->model());
}

void ChatViewBase::clearRows()
{
    if (m_model)
        m_model->clear();
}

// An empty result means no usable file; mediaBytes() then turns to the file maker. The lookup is
// confined to the media folders and asks for a regular file.
QString ChatViewBase::mediaFile(const QString& path) const
{
    if (path.isEmpty())
        return QString();
    return confinedPath(path, m_mediaFolders, PathRoots::Want::RegularFile);
}

// Yields a maker only if it knows this path, and none at all while no media folders are set. The
// shared pointer keeps the maker alive while the caller uses it.
std::shared_ptr<VqBackup::FileMaker> ChatViewBase::pendingMaker(const QString& path) const
{
    if (path.isEmpty() || !m_makers || m_mediaFolders.isEmpty())
        return nullptr;
    std::shared_ptr<VqBackup::FileMaker> maker = m_makers();
    return maker && maker->names(path) ? maker : nullptr;
}

// Reads at most max bytes from the start. A file found on disk settles the matter: if it cannot be
// opened the result is empty, and the maker is not asked.
QByteArray ChatViewBase::mediaBytes(const QString& path, qint64 max) const
{
    const QString file = mediaFile(path);
    if (!file.isEmpty()) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.read(max) : QByteArray();
    }
    const std::shared_ptr<VqBackup::FileMaker> maker = pendingMaker(path);
    return maker ? maker->head(path, max) : QByteArray();
}

// A look with at most one bubble picture gets a list of exactly one entry. Otherwise the present
// pictures are handed to the parser along with the new text.
QList<QPixmap> ChatViewBase::bubblePictures(const QString& text, const QList<QPixmap>& current) const
{
    if (m_looks.bubblePictures <= 1)
        return {chatview::parsePicture(text)};
    return chatview::parsePictures(text, m_looks.bubblePictures, current);
}

void ChatViewBase::setChartRecvMsgImage(const QString& v)
{
    m_recvImageText = v;
    m_recvImages = bubblePictures(v, m_recvImages);
}

void ChatViewBase::setChartSendMsgImage(const QString& v)
{
    m_sendImageText = v;
    m_sendImages = bubblePictures(v, m_sendImages);
}

void ChatViewBase::setChartMediaImage(const QString& v)
{
    m_mediaText = v;
    m_mediaImages = chatview::parsePictures(v, m_looks.mediaPictures, m_mediaImages);
}

void ChatViewBase::setSendMsgFailedImage(const QString& v)
{
    m_failedText = v;
    m_failedImage = chatview::parsePicture(v);
}

// -------------------------------------------------------- ChatDelegateBase

ChatDelegateBase::ChatDelegateBase(ChatViewBase* view, ChatListModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_view(view), m_model(model)
{
    const QString root = JxResourceMgr::instance()->productResourceRoot();
    m_deletedRecv = CCommonUtils::getPixmapFromString(root + QStringLiteral("/DataExport/del_msg_recv.png"));
    m_deletedSend = CCommonUtils::getPixmapFromString(root + QStringLiteral("/DataExport/del_msg_send.png"));
}

// Callers must expect null: an index of another model, such as a proxy, has no item here.
QStandardItem* ChatDelegateBase::rowOf(const QModelIndex& index) const
{
    if (!m_view || !m_view->listView() || !index.isValid() || index.model() != m_model->model())
        return nullptr;
    return m_model->model()->itemFromIndex(index);
}

// The point is the mark's top left corner, set in from the left edge of a sent bubble or the right
// edge of a received one. With a right edge at 300 and a right margin of 20, the mark starts at
// 280 and extends rightwards.
void ChatDelegateBase::drawDeletedMark(QPainter* painter, const QRect& bubble, bool sent) const
{
    if (sent) {
        const QMargins b = m_view->sendDeletedBorder();
        painter->drawPixmap(QPoint(bubble.left() + b.left(), bubble.top() + b.top()), m_deletedSend);
    } else {
        const QMargins b = m_view->recvDeletedBorder();
        painter->drawPixmap(QPoint(bubble.right() - b.right(), bubble.top() + b.top()), m_deletedRecv);
    }
}

// Without a picture the mark takes no room. Scaled sizes are cut to whole pixels: 15 at a zoom of
// 1.5 gives 22.
QSize ChatDelegateBase::failMarkSize() const
{
    const QPixmap mark = m_view->failedPicture();
    const double zoom = JxResourceMgr::getZoomDPI();
    return mark.isNull() ? QSize(0, 0) : QSize(int(mark.width() * zoom), int(mark.height() * zoom));
}
