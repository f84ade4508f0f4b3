/*
 * Turns a chat into list rows, one per message with a date row before it when its date gives text,
 * and draws them as bubbles or centred lines. setChat() fills the model; the delegate then asks
 * each row item for its text and picture, measures them in contentOf() and has
 * chatview::layoutBubble() place the parts, so sizeHint() and paint() rest on the same figures. An
 * item learns its picture's size from a header probe and decodes the picture once, when paint()
 * first asks for it. Items hold plain pointers to messages and to the widget, so clear() has to
 * run before the messages are freed.
 */
#include "WhatsappDetailWdg.h"
#include "ui_WhatsappDetailWdg.h"

#include "CCommonUtils.h"
#include "JxResourceMgr.h"
#include "VqRecords.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>

namespace {

// What is read of a picture still to be decrypted to learn its size, and
// the most of it read to show it.
constexpr qint64 kHeaderBytes = 256 * 1024;
constexpr qint64 kPictureBytes = 64 * 1024 * 1024;

// Icon slot of a message type in chartMediaImage (-1: none).
int iconSlot(int type)
{
    // Slots must stay within 0 to 5: picture() adds 6 to reach the hovered icon, and
    // whatsappLooks() sets the number of media pictures to match. A Location icon is slot 4, or 10
    // when hovered.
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

// -------------------------------------------------------- WhatsappChartItem

WhatsappChartItem::WhatsappChartItem(WhatsappDetailWdg* owner) : m_owner(owner)
{
    setEditable(false);
}

bool WhatsappChartItem::isSystemRow() const
{
    return msg && msg->type() == VqWhatsappMsg::System;
}

// Measuring and drawing both take the text from here, so the string that is drawn is the one that
// was measured.
QString WhatsappChartItem::rowText() const
{
    return msg ? CCommonUtils::normalizeStringForSurrogate(msg->content()) : text;
}

// `read` must accept both a path and a QIODevice pointer, which is why callers pass generic
// lambdas. When there is neither a file nor any bytes it isn't called at all, and the caller's
// size or image keeps its initial empty value.
template <typename F> void WhatsappChartItem::withMediaFile(F read, qint64 max)
{
    const QString file = m_owner->mediaFile(msg->media());
    if (file.isEmpty()) {
        // An encrypted backup's picture still to be decrypted: read in
        // memory, nothing written.
        QByteArray bytes = m_owner->mediaBytes(msg->media(), max);
        if (!bytes.isEmpty()) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            read(&buffer);
        }
        return;
    }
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
    // Set before the attempt, so a file that cannot be read is not opened again at every layout or
    // paint.
    m_probed = true;
    if (!msg || msg->media().isEmpty())
        return;
    // Only the header is read here; the picture itself when it is painted.
    QSize size;
    withMediaFile(
        [&size](const auto& source) {
            QImageReader reader(source);
            // The format is taken from the data, so a wrong file extension does not hide a
            // picture.
            reader.setDecideFormatFromContent(true);
            if (reader.canRead())
                size = reader.size();
        },
        kHeaderBytes);
    // A size refused here leaves m_media false, and the row falls back to its type icon.
    if (!chatview::decodableSize(size))
        return;
    // The box is in device pixels. At ratio 2 it is 200, so a 4000 x 3000 picture is kept as 200 x
    // 150 and shown at 100 x 75. A very flat one, 5000 x 10 at ratio 1, would scale to 100 x 0,
    // hence the minimum of one pixel. Pictures that fit the box keep their pixels and ratio 1.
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
            // Marked as read before trying, so a failed decode is not repeated at each repaint.
            // The null picture is then returned for good, while pictureSize() still reports the
            // probed size and the layout does not shift.
            m_mediaRead = true;
            QImage img;
            withMediaFile([&img](const auto& source) { CCommonUtils::imageSafeLoad(img, source, nullptr); },
                          kPictureBytes);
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

// For a media picture this needs only the probe, which lets sizeHint() lay out a row without
// decoding anything. Icons are measured from the pixmap itself.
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
    : ChatDelegateBase(owner, model, parent)
{
    const QString root = JxResourceMgr::instance()->productResourceRoot();
    m_broadcast = CCommonUtils::getPixmapFromString(root + QStringLiteral("/DataExport/broadcast.png"));
}

WhatsappDetailWdg* WhatsappChartDelegate::owner() const
{
    return static_cast<WhatsappDetailWdg*>(m_view);
}

WhatsappChartItem* WhatsappChartDelegate::itemOf(const QModelIndex& index) const
{
    // Null when the row is not a WhatsappChartItem; callers test for that before using it.
    return dynamic_cast<WhatsappChartItem*>(rowOf(index));
}

// Date and system lines may take 80% of the viewport, 800 of 1000 pixels. The item's wrapMode is
// handed over by address and used again by drawText(), so measuring comes before drawing.
QSize WhatsappChartDelegate::lineTextSize(WhatsappChartItem* item) const
{
    QListView* view = owner()->listView();
    return chatview::measureText(item->rowText(), view->viewport()->font(), int(view->viewport()->width() * 0.8),
                                 &item->wrapMode);
}

WhatsappChartDelegate::Content WhatsappChartDelegate::contentOf(WhatsappChartItem* item, bool hover) const
{
    Content c;
    QListView* view = owner()->listView();
    const int width = view->viewport()->width();
    const QFont font = view->viewport()->font();
    const QSize pic = item->pictureSize(hover);
    // Without a picture the text may use 60% of the viewport; beside one, text and picture are
    // limited to 30% each.
    if (!pic.isValid() || pic.isEmpty()) {
        c.text = chatview::measureText(item->rowText(), font, int(width * 0.6), &item->wrapMode);
        c.content = c.text;
        return c;
    }
    c.text = chatview::measureText(item->rowText(), font, int(width * 0.3), &item->wrapMode);
    const int maxWidth = int(0.3 * width);
    // The huge height leaves the width as the only limit. In a viewport 200 wide the limit is 60,
    // so a 100 x 75 picture becomes 60 x 45; with text measuring 50 x 40 the content is 50 + 60 +
    // 5 = 115 wide and 45 high.
    c.picture = pic.width() > maxWidth ? pic.scaled(maxWidth, 1 << 20, Qt::KeepAspectRatio) : pic;
    c.content = QSize(c.text.width() + c.picture.width() + 5, qMax(c.text.height(), c.picture.height()));
    return c;
}

chatview::BubbleLayout WhatsappChartDelegate::layoutOf(WhatsappChartItem* item, const QRect& rect, const Content& c) const
{
    const VqWhatsappMsg* msg = item->msg;
    chatview::BubbleInput in;
    in.row = rect;
    in.lineSpacing = QFontMetrics(owner()->listView()->viewport()->font()).lineSpacing();
    in.sent = msg->isFromMe();
    // sizeHint() adds a line of height under this same condition. Change both together, or the
    // name line and the row height no longer agree.
    in.nameLine = !in.sent && !msg->member().isEmpty();
    // Received messages carry no delivery state worth a mark: only a sent
    // message can have failed.
    in.failed = in.sent && !msg->isSentDone();
    in.failMarkSize = failMarkSize();
    in.content = c.content;
    in.picture = c.picture;
    in.text = c.text;
    in.padding = in.sent ? owner()->sendBorder() : owner()->recvBorder();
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

// Reads item->msg unchecked, so callers rule out date rows first.
QRect WhatsappChartDelegate::broadcastAt(WhatsappChartItem* item, const chatview::BubbleLayout& l) const
{
    if (!item->msg->isFromMe() || !item->msg->isBroadcast() || m_broadcast.isNull())
        return QRect();
    const QMargins b = owner()->sendDeletedBorder();
    QPoint at(l.bubble.left() + b.left(), l.bubble.top() + b.top());
    const VqWhatsappChat* chat = owner()->chat();
    // In a deleted chat the deleted mark is drawn on the bubble too, so the broadcast mark moves
    // right by that mark's width plus 5: 21 pixels for a mark 16 wide.
    if (chat && chat->deleted())
        at.rx() += chatview::logicalSize(deletedSendMark()).width() + 5;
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
    // Measured with the unhovered icon, so a hovered icon needs the same size to fit the row.
    // Content 45 high with padding of 8 above and below and a name line of 15 gives 76, and 86
    // with the gap between rows.
    const Content c = contentOf(item, false);
    const bool sent = item->msg->isFromMe();
    const QMargins pad = sent ? owner()->sendBorder() : owner()->recvBorder();
    int h = c.content.height() + pad.top() + pad.bottom();
    if (!sent && !item->msg->member().isEmpty())
        h += QFontMetrics(owner()->listView()->viewport()->font()).lineSpacing();
    return QSize(0, h + 10);
}

void WhatsappChartDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The item's text is kept in its own fields and not in the model's display role, so the base
    // class paints only the row's background and state here.
    QStyledItemDelegate::paint(painter, option, index);
    WhatsappChartItem* item = itemOf(index);
    if (!item)
        return;
    QListView* view = owner()->listView();
    const bool hover = option.state & QStyle::State_MouseOver;
    const QString text = item->rowText();
    if (item->isDateRow() || item->isSystemRow()) {
        if (text.isEmpty())
            return;
        painter->save();
        painter->setFont(view->viewport()->font());
        painter->setPen(owner()->chartDateTimeColor());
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

    // The first paint of a media row decodes its picture here. If that fails and there is no text,
    // nothing is drawn, though the row keeps its height.
    const QPixmap pm = item->picture(hover);
    if (text.isEmpty() && pm.isNull())
        return;
    const Content c = contentOf(item, hover);
    const chatview::BubbleLayout l = layoutOf(item, option.rect, c);
    const VqWhatsappMsg* msg = item->msg;
    const bool sent = msg->isFromMe();
    const VqWhatsappChat* chat = owner()->chat();

    painter->save();
    painter->setFont(view->viewport()->font());
    if (!l.name.isNull()) {
        painter->setPen(owner()->chartMsgMemberColor());
        painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter, msg->member());
    }
    // The bubble goes first because the picture, text and marks are painted over it.
    chatview::drawBorderPicture(painter, l.bubble, sent ? owner()->sendBubble() : owner()->recvBubble(),
                                sent ? owner()->sendBorder() : owner()->recvBorder());
    if (!pm.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(l.picture, pm);
    }
    if (!text.isEmpty()) {
        painter->setPen(sent ? owner()->chartSendMsgColor() : owner()->chartRecvMsgColor());
        painter->drawText(l.text, item->wrapMode | Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    if (chat && chat->deleted())
        drawDeletedMark(painter, l.bubble, sent);
    const QRect broadcast = broadcastAt(item, l);
    if (!broadcast.isNull())
        painter->drawPixmap(broadcast.topLeft(), m_broadcast);
    if (!l.failMark.isNull())
        painter->drawPixmap(l.failMark, owner()->failedPicture());
    painter->restore();
}

// -------------------------------------------------------- WhatsappDetailWdg

namespace {

ChatViewBase::Looks whatsappLooks()
{
    ChatViewBase::Looks l;
    // One bubble per side is enough: recvBubble() and sendBubble() ask for index 0 only.
    l.bubblePictures = 1;
    l.mediaPictures = 12;  // six message types, each also hovered
    l.sendColor = Qt::black;
    return l;
}

} // namespace

WhatsappDetailWdg::WhatsappDetailWdg(QWidget* parent)
    : ChatViewBase(parent, whatsappLooks()), ui(new Ui::WhatsappDetailWdg)
{
    ui->setupUi(this);
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("WhatsappDetailWdg"));
    auto* model = new WhatsappChartModel(this);
    setUpList(ui->listMsgChart, new WhatsappChartDelegate(this, model, this), model);
}

WhatsappDetailWdg::~WhatsappDetailWdg()
{
    // The delegate and the rows reach back into this widget, so the list is released first, while
    // the widget is still whole.
    releaseList();
    delete ui;
    ui = nullptr;
}

void WhatsappDetailWdg::clear()
{
    // Rows go before the chat pointer, since they point at the chat's messages.
    clearRows();
    m_chat = nullptr;
}

bool WhatsappDetailWdg::setChat(VqWhatsappChat* chat, bool protectMedia)
{
    // Rows are added to those already present, and a null chat removes none, so call clear()
    // before switching chats. The pointer is set before any row exists because painting reads the
    // chat's deleted state through it.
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
    // The rows go in with one call, and the root item owns them from then on.
    if (!rows.isEmpty())
        chatModel()->model()->invisibleRootItem()->appendRows(rows);
    return true;
}
