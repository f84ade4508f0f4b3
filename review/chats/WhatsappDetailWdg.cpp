#include "WhatsappDetailWdg.h"
#include "ui_WhatsappDetailWdg.h"

#include "CCommonUtils.h"
#include "ConfinedPath.h"
#include "JxResourceMgr.h"
#include "VqRecords.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>

namespace {

// Icon slot of a message type in chartMediaImage (-1: none).
int iconSlot(int type)
{
    switch (type) {
    case VqWhatsappMsg::Image: return 0;
    case VqWhatsappMsg::Audio: return 1;
    case VqWhatsappMsg::Video: return 2;
    case VqWhatsappMsg::Contact: return 3;
    case VqWhatsappMsg::Location: return 4;
    case VqWhatsappMsg::Document: return 5;
    default: return -1;
    }
}

} // namespace

// ------------------------------------------------------- WhatsappChartModel

WhatsappChartModel::WhatsappChartModel(QObject* parent) : QObject(parent), m_model(new QStandardItemModel(this))
{
    connect(m_model, &QStandardItemModel::itemChanged, this, &WhatsappChartModel::onItemChanged);
}

void WhatsappChartModel::clear()
{
    emit modelSourcePreChanged();
    m_model->clear();
}

void WhatsappChartModel::onItemChanged(QStandardItem*) {}

// -------------------------------------------------------- WhatsappChartItem

WhatsappChartItem::WhatsappChartItem(WhatsappDetailWdg* owner) : m_owner(owner)
{
    setEditable(false);
}

bool WhatsappChartItem::isSystemRow() const
{
    return msg && msg->type() == VqWhatsappMsg::System;
}

QString WhatsappChartItem::rowText() const
{
    return msg ? CCommonUtils::normalizeStringForSurrogate(msg->content()) : text;
}

template <typename F> void WhatsappChartItem::withMediaFile(F read)
{
    const QString file = confinedPath(msg->media(), m_owner->mediaFolders(), PathRoots::Want::RegularFile);
    if (file.isEmpty())
        return;
    if (protectMedia)
        CCommonUtils::protectMediaFile(file, false);
    read(file);
    // Protected again whether or not the read worked.
    if (protectMedia)
        CCommonUtils::protectMediaFile(file, true);
}

void WhatsappChartItem::probe()
{
    if (m_probed)
        return;
    m_probed = true;
    if (!msg || msg->media().isEmpty())
        return;
    // Only the header is read here; the picture itself when it is painted.
    QSize size;
    withMediaFile([&size](const QString& file) {
        QImageReader reader(file);
        reader.setDecideFormatFromContent(true);
        if (reader.canRead())
            size = reader.size();
    });
    if (!chatview::decodableSize(size))
        return;
    const qreal ratio = qApp->devicePixelRatio();
    const int box = int(100 * ratio);
    if (size.width() > box || size.height() > box) {
        m_mediaPixels = size.scaled(box, box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        m_mediaRatio = ratio;
    } else {
        m_mediaPixels = size;
        m_mediaRatio = 1.0;
    }
    m_media = true;
}

bool WhatsappChartItem::hasMediaPicture()
{
    probe();
    return m_media;
}

QPixmap WhatsappChartItem::picture(bool hover)
{
    if (!msg)
        return QPixmap();
    probe();
    if (m_media) {
        if (!m_mediaRead) {
            m_mediaRead = true;
            QImage img;
            withMediaFile([&img](const QString& file) { CCommonUtils::imageSafeLoad(img, file, nullptr); });
            if (!img.isNull()) {
                if (img.size() != m_mediaPixels)
                    img = img.scaled(m_mediaPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                m_mediaPicture = QPixmap::fromImage(img);
                m_mediaPicture.setDevicePixelRatio(m_mediaRatio);
            }
        }
        return m_mediaPicture;
    }
    const int slot = iconSlot(msg->type());
    return slot < 0 ? QPixmap() : m_owner->mediaPicture(hover ? slot + 6 : slot);
}

QSize WhatsappChartItem::pictureSize(bool hover)
{
    if (!msg)
        return QSize();
    probe();
    if (m_media)
        return QSize(qRound(m_mediaPixels.width() / m_mediaRatio), qRound(m_mediaPixels.height() / m_mediaRatio));
    return chatview::logicalSize(picture(hover));
}

// ---------------------------------------------------- WhatsappChartDelegate

WhatsappChartDelegate::WhatsappChartDelegate(WhatsappDetailWdg* owner, WhatsappChartModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_owner(owner), m_model(model)
{
    const QString root = JxResourceMgr::instance()->productResourceRoot();
    m_deletedRecv = CCommonUtils::getPixmapFromString(root + QStringLiteral("/DataExport/del_msg_recv.png"));
    m_deletedSend = CCommonUtils::getPixmapFromString(root + QStringLiteral("/DataExport/del_msg_send.png"));
    m_broadcast = CCommonUtils::getPixmapFromString(root + QStringLiteral("/DataExport/broadcast.png"));
}

WhatsappChartItem* WhatsappChartDelegate::itemOf(const QModelIndex& index) const
{
    if (!m_owner || !m_owner->listView() || !index.isValid() || index.model() != m_model->model())
        return nullptr;
    return dynamic_cast<WhatsappChartItem*>(m_model->model()->itemFromIndex(index));
}

QSize WhatsappChartDelegate::lineTextSize(WhatsappChartItem* item) const
{
    QListView* view = m_owner->listView();
    return chatview::measureText(item->rowText(), view->viewport()->font(), int(view->viewport()->width() * 0.8),
                                 &item->wrapMode);
}

WhatsappChartDelegate::Content WhatsappChartDelegate::contentOf(WhatsappChartItem* item, bool hover) const
{
    Content c;
    QListView* view = m_owner->listView();
    const int width = view->viewport()->width();
    const QFont font = view->viewport()->font();
    const QSize pic = item->pictureSize(hover);
    if (!pic.isValid() || pic.isEmpty()) {
        c.text = chatview::measureText(item->rowText(), font, int(width * 0.6), &item->wrapMode);
        c.content = c.text;
        return c;
    }
    c.text = chatview::measureText(item->rowText(), font, int(width * 0.3), &item->wrapMode);
    const int maxWidth = int(0.3 * width);
    c.picture = pic.width() > maxWidth ? pic.scaled(maxWidth, 1 << 20, Qt::KeepAspectRatio) : pic;
    c.content = QSize(c.text.width() + c.picture.width() + 5, qMax(c.text.height(), c.picture.height()));
    return c;
}

chatview::BubbleLayout WhatsappChartDelegate::layoutOf(WhatsappChartItem* item, const QRect& rect, const Content& c) const
{
    const VqWhatsappMsg* msg = item->msg;
    chatview::BubbleInput in;
    in.row = rect;
    in.lineSpacing = QFontMetrics(m_owner->listView()->viewport()->font()).lineSpacing();
    in.sent = msg->isFromMe();
    in.nameLine = !in.sent && !msg->member().isEmpty();
    // Received messages carry no delivery state worth a mark: only a sent
    // message can have failed.
    in.failed = in.sent && !msg->isSentDone();
    const QPixmap mark = m_owner->failedPicture();
    const double zoom = JxResourceMgr::getZoomDPI();
    in.failMarkSize = mark.isNull() ? QSize(0, 0) : QSize(int(mark.width() * zoom), int(mark.height() * zoom));
    in.content = c.content;
    in.picture = c.picture;
    in.text = c.text;
    in.padding = in.sent ? m_owner->sendBorder() : m_owner->recvBorder();
    return chatview::layoutBubble(in);
}

chatview::BubbleLayout WhatsappChartDelegate::messageLayout(const QStyleOptionViewItem& option,
                                                            const QModelIndex& index) const
{
    WhatsappChartItem* item = itemOf(index);
    if (!item || item->isDateRow() || item->isSystemRow())
        return chatview::BubbleLayout();
    return layoutOf(item, option.rect, contentOf(item, false));
}

QRect WhatsappChartDelegate::broadcastRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    WhatsappChartItem* item = itemOf(index);
    if (!item || item->isDateRow() || item->isSystemRow())
        return QRect();
    return broadcastAt(item, messageLayout(option, index));
}

QRect WhatsappChartDelegate::broadcastAt(WhatsappChartItem* item, const chatview::BubbleLayout& l) const
{
    if (!item->msg->isFromMe() || !item->msg->isBroadcast() || m_broadcast.isNull())
        return QRect();
    const QMargins b = m_owner->sendDeletedBorder();
    QPoint at(l.bubble.left() + b.left(), l.bubble.top() + b.top());
    const VqWhatsappChat* chat = m_owner->chat();
    if (chat && chat->deleted())
        at.rx() += chatview::logicalSize(m_deletedSend).width() + 5;
    return QRect(at, chatview::logicalSize(m_broadcast));
}

QSize WhatsappChartDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    WhatsappChartItem* item = itemOf(index);
    if (!item)
        return QStyledItemDelegate::sizeHint(option, index);
    if (item->isDateRow())
        return QSize(0, lineTextSize(item).height() + 10);
    if (item->isSystemRow())
        return QSize(0, lineTextSize(item).height() + 20);
    const Content c = contentOf(item, false);
    const bool sent = item->msg->isFromMe();
    const QMargins pad = sent ? m_owner->sendBorder() : m_owner->recvBorder();
    int h = c.content.height() + pad.top() + pad.bottom();
    if (!sent && !item->msg->member().isEmpty())
        h += QFontMetrics(m_owner->listView()->viewport()->font()).lineSpacing();
    return QSize(0, h + 10);
}

void WhatsappChartDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    WhatsappChartItem* item = itemOf(index);
    if (!item)
        return;
    QListView* view = m_owner->listView();
    const bool hover = option.state & QStyle::State_MouseOver;
    const QString text = item->rowText();
    if (item->isDateRow() || item->isSystemRow()) {
        if (text.isEmpty())
            return;
        painter->save();
        painter->setFont(view->viewport()->font());
        painter->setPen(m_owner->chartDateTimeColor());
        QSize t = lineTextSize(item);
        // A system line gets the same room above and below as its row.
        if (item->isSystemRow())
            t.rheight() += 10;
        QRect r(QPoint(0, 0), t);
        r.moveCenter(option.rect.center());
        painter->drawText(r, item->wrapMode | Qt::AlignCenter, text);
        painter->restore();
        return;
    }

    const QPixmap pm = item->picture(hover);
    if (text.isEmpty() && pm.isNull())
        return;
    const Content c = contentOf(item, hover);
    const chatview::BubbleLayout l = layoutOf(item, option.rect, c);
    const VqWhatsappMsg* msg = item->msg;
    const bool sent = msg->isFromMe();
    const VqWhatsappChat* chat = m_owner->chat();

    painter->save();
    painter->setFont(view->viewport()->font());
    if (!l.name.isNull()) {
        painter->setPen(m_owner->chartMsgMemberColor());
        painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter, msg->member());
    }
    chatview::drawBorderPicture(painter, l.bubble, sent ? m_owner->sendBubble() : m_owner->recvBubble(),
                                sent ? m_owner->sendBorder() : m_owner->recvBorder());
    if (!pm.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(l.picture, pm);
    }
    if (!text.isEmpty()) {
        painter->setPen(sent ? m_owner->chartSendMsgColor() : m_owner->chartRecvMsgColor());
        painter->drawText(l.text, item->wrapMode | Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    if (chat && chat->deleted()) {
        if (sent) {
            const QMargins b = m_owner->sendDeletedBorder();
            painter->drawPixmap(QPoint(l.bubble.left() + b.left(), l.bubble.top() + b.top()), m_deletedSend);
        } else {
            const QMargins b = m_owner->recvDeletedBorder();
            painter->drawPixmap(QPoint(l.bubble.right() - b.right(), l.bubble.top() + b.top()), m_deletedRecv);
        }
    }
    const QRect broadcast = broadcastAt(item, l);
    if (!broadcast.isNull())
        painter->drawPixmap(broadcast.topLeft(), m_broadcast);
    if (!l.failMark.isNull())
        painter->drawPixmap(l.failMark, m_owner->failedPicture());
    painter->restore();
}

// -------------------------------------------------------- WhatsappDetailWdg

WhatsappDetailWdg::WhatsappDetailWdg(QWidget* parent) : QFrame(parent), ui(new Ui::WhatsappDetailWdg)
{
    ui->setupUi(this);
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("WhatsappDetailWdg"));
    m_model = new WhatsappChartModel(this);
    m_delegate = new WhatsappChartDelegate(this, m_model, this);
    chatview::setUpConversationList(ui->listMsgChart, m_delegate, m_model->model());
}

WhatsappDetailWdg::~WhatsappDetailWdg()
{
    delete ui;
    ui = nullptr;
}

QListView* WhatsappDetailWdg::listView() const
{
    return ui ? ui->listMsgChart : nullptr;
}

void WhatsappDetailWdg::clear()
{
    m_model->clear();
    m_chat = nullptr;
}

bool WhatsappDetailWdg::setChat(VqWhatsappChat* chat, bool protectMedia)
{
    m_chat = chat;
    if (!chat)
        return true;
    QList<QStandardItem*> rows;
    for (VqWhatsappMsg* msg : chat->messages()) {
        const QString date = CCommonUtils::datetimeToMinute(msg->msgDate(), true);
        if (!date.isEmpty()) {
            auto* row = new WhatsappChartItem(this);
            row->text = date;
            rows << row;
        }
        auto* row = new WhatsappChartItem(this);
        row->msg = msg;
        row->protectMedia = protectMedia;
        rows << row;
    }
    if (!rows.isEmpty())
        m_model->model()->invisibleRootItem()->appendRows(rows);
    return true;
}

void WhatsappDetailWdg::setChartRecvMsgImage(const QString& v)
{
    m_recvImageText = v;
    m_recvImage = chatview::parsePicture(v);
}

void WhatsappDetailWdg::setChartSendMsgImage(const QString& v)
{
    m_sendImageText = v;
    m_sendImage = chatview::parsePicture(v);
}

void WhatsappDetailWdg::setChartMediaImage(const QString& v)
{
    m_mediaText = v;
    m_mediaImages = chatview::parsePictures(v, 12, m_mediaImages);
}

void WhatsappDetailWdg::setSendMsgFailedImage(const QString& v)
{
    m_failedText = v;
    m_failedImage = chatview::parsePicture(v);
}
