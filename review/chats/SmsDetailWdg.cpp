/*
 * Shows one message conversation as rows: headers with service and date, event lines, and bubbles
 * or pictures. setChatGroup turns the group's chats into items; the list then asks the delegate
 * for heights and painting, and the delegate asks the items for text and pictures, which they work
 * out on first need and keep. Attachment data goes through the view, which takes it from the piece
 * itself, from a file inside the media folders or from a decryption in memory. Rows point into the
 * group's chats and pieces, so the group has to outlive them: call clear() before it goes away.
 */
#include "SmsDetailWdg.h"
#include "ui_SmsDetailWdg.h"

#include "CCommonUtils.h"
#include "ConfinedPath.h"
#include "JxResourceMgr.h"
#include "VqRecords.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>

namespace {

// Longest side of a shown picture, in logical pixels; smaller pictures keep their size.
constexpr int kPictureMax = 100;
// What is read of a picture still to be decrypted to learn its size.
constexpr qint64 kHeaderBytes = 256 * 1024;
// A text attachment still to be decrypted is shown up to this much.
constexpr qint64 kTextBytes = 16 * 1024 * 1024;

bool isImageOrVideo(const QString& type)
{
    return type.contains(QLatin1String("image")) || type.contains(QLatin1String("video"));
}

} // namespace

// ------------------------------------------------------------- SMSChartItem

SMSChartItem::SMSChartItem(SmsDetailWdg* owner) : m_owner(owner)
{
    // A QStandardItem is editable unless told otherwise.
    setEditable(false);
}

// The text of a message row, built on the first call and then kept. It comes from a text piece's
// bytes, another piece's info, or the chat's content when the row has no piece. Header and event
// rows have no chat and get an empty text here; the delegate reads their `text` field instead.
QString SMSChartItem::messageText()
{
    if (m_textDone)
        return m_text;
    // Set before the work, so an empty result is kept too and an unreadable attachment is not read
    // again on every measure and paint.
    m_textDone = true;
    if (!chat)
        return m_text;
    QString t;
    bool textual = true;
    if (piece) {
        const QString type = piece->pieceType();
        // The info of such a piece is a caption, so no subject is put above it; setChatGroup gives
        // the subject a row of its own when a non-text piece comes first.
        if (piece->isLocation() || !type.contains(QLatin1String("text"))) {
            t = piece->pieceInfo();
            textual = false;
        } else {
            t = QString::fromUtf8(m_owner->pieceBytes(piece));
        }
    } else {
        t = chat->content();
    }
    t = CCommonUtils::normalizeStringForSurrogate(t);
    const QString subject = CCommonUtils::normalizeStringForSurrogate(chat->subject());
    // Only the chat's first row carries the subject, or each piece would repeat it. Subject "Trip"
    // and text "See you" give "Trip" and "See you" on two lines.
    if (textual && first && !subject.isEmpty())
        t = t.isEmpty() ? subject : subject + QLatin1Char('\n') + t;
    m_text = t;
    return m_text;
}

// Finds out once whether the piece can be shown as a picture, and at what size. The three getters
// below call it first, so the row's height is known before the picture is decoded and does not
// change when it arrives.
void SMSChartItem::probe()
{
    if (m_probed)
        return;
    m_probed = true;
    if (!piece || !isImageOrVideo(piece->pieceType()))
        return;
    // Only the header is read here; the picture itself when it is painted.
    QSize size;
    const QString file = m_owner->pieceFile(piece);
    if (!file.isEmpty()) {
        QImageReader reader(file);
        // The format is taken from the file's bytes, so a wrong or missing extension does not
        // matter.
        reader.setDecideFormatFromContent(true);
        if (reader.canRead())
            size = reader.size();
    } else {
        // The piece's own bytes, or the head of a file an encrypted backup's
        // scan left to be decrypted, read in memory.
        QByteArray bytes = piece->filePath().isEmpty() ? piece->pieceData()
                                                       : m_owner->mediaBytes(piece->filePath(), kHeaderBytes);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        if (reader.canRead())
            size = reader.size();
    }
    // An unreadable header leaves the size invalid and ends here too; the row then falls back to
    // its media icon and text.
    if (!chatview::decodableSize(size))
        return;
    // 4000 x 3000 becomes 100 x 75.
    if (size.width() > kPictureMax || size.height() > kPictureMax)
        size = size.scaled(kPictureMax, kPictureMax, Qt::KeepAspectRatio);
    m_decoded = true;
    // A very flat picture can scale to nothing: 5000 x 10 gives 100 x 0, which is raised to 100 x
    // 1.
    m_decodedSize = size.expandedTo(QSize(1, 1));
}

bool SMSChartItem::hasDecodedPicture()
{
    probe();
    return m_decoded;
}

QSize SMSChartItem::decodedSize()
{
    probe();
    return m_decodedSize;
}

// Starts the decoding on the first call and returns what is there so far, a null picture until the
// work has finished. The delegate calls it only when painting, so measuring a long conversation
// decodes nothing.
QPixmap SMSChartItem::decodedPicture()
{
    probe();
    if (!m_decoded || m_pictureRead)
        return m_picture;
    // Set before the work starts, so later paints neither start a second decoding nor retry a
    // failed one.
    m_pictureRead = true;
    // A piece's own bytes are in memory already; a file (resolved inside the
    // media folders, never the path the backup named) is read by the work.
    const QString named = piece->filePath();
    const QString there = m_owner->pieceFile(piece);
    const QByteArray inMemory = named.isEmpty() ? piece->pieceData() : QByteArray();
    const bool fromFile = !named.isEmpty();
    // A file still to be decrypted is written by the work first.
    const std::shared_ptr<VqBackup::FileMaker> maker = there.isEmpty() ? m_owner->pendingMaker(named) : nullptr;
    // The work below captures copies and touches neither this item, the piece nor the view.
    // Whatever else it comes to need has to be copied out here as well.
    const QStringList folders = m_owner->mediaFolders();
    const QSize size = m_decodedSize;
    m_decoding = true;
    m_load = Async::run(
        m_owner,
        [there, named, maker, folders, inMemory, fromFile, size](const StopToken&) {
            QByteArray bytes = inMemory;
            if (fromFile) {
                // `there` is empty for a file still to be decrypted. Once the maker has written
                // it, the name is resolved again, because the first lookup had found nothing.
                QString file = there;
                if (maker && maker->make(named))
                    file = confinedPath(named, folders, PathRoots::Want::RegularFile);
                QFile f(file);
                // A null image stands for every failure; the row then keeps its reserved space
                // without a picture.
                if (file.isEmpty() || !f.open(QIODevice::ReadOnly))
                    return QImage();
                bytes = f.readAll();
            }
            // QImageReader opens the buffer itself when it is not open yet.
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            // Decoding straight at the shown size keeps large camera pictures cheap.
            reader.setScaledSize(size);
            QImage img;
            if (!reader.read(&img))
                return QImage();
            return img;
        },
        [this](QImage img) {
            m_decoding = false;
            if (!img.isNull()) {
                // The work hands over a QImage because QPixmap belongs to the GUI thread. The
                // change signal makes the list paint the row again, and decodedPicture() then
                // returns this picture.
                m_picture = QPixmap::fromImage(img);
                emitDataChanged();
            }
        });
    return m_picture;
}

// The media icon for the piece's kind; the first match wins. Indexes 0 to 3 are the normal icons
// and 4 to 7 the hovered ones in the same order, so a hovered video takes 1 + 4 = 5. The skin's
// list has to keep that order. A null result makes contentOf lay the row out as text alone.
QPixmap SMSChartItem::icon(bool hover) const
{
    if (!piece)
        return QPixmap();
    const QString type = piece->pieceType();
    int index = -1;
    if (type.contains(QLatin1String("image")))
        index = 0;
    else if (type.contains(QLatin1String("video")))
        index = 1;
    else if (type.contains(QLatin1String("audio")))
        index = 2;
    else if (piece->isLocation())
        index = 3;
    if (index < 0)
        return QPixmap();
    return m_owner->mediaPicture(hover ? index + 4 : index);
}

// --------------------------------------------------------- SMSChartDelegate

SMSChartDelegate::SMSChartDelegate(SmsDetailWdg* owner, SmsChartModel* model, QObject* parent)
    : ChatDelegateBase(owner, model, parent)
{
}

// The cast holds because the constructor accepts nothing but a SmsDetailWdg as the view.
SmsDetailWdg* SMSChartDelegate::owner() const
{
    return static_cast<SmsDetailWdg*>(m_view);
}

// Null for an index of another model or a row of another type; callers check before using it.
SMSChartItem* SMSChartDelegate::itemOf(const QModelIndex& index) const
{
    return dynamic_cast<SMSChartItem*>(rowOf(index));
}

// Measures what a message row shows. sizeHint, paint and messageLayout all go through here, so the
// height reserved and the parts drawn agree. `decode` is true only from paint; without it the size
// is known but the pixmap stays null. It also updates the item's wrapMode, which paint uses
// afterwards, so it has to run before the text is drawn.
SMSChartDelegate::Content SMSChartDelegate::contentOf(SMSChartItem* item, bool hover, bool decode) const
{
    Content c;
    QListView* view = owner()->listView();
    const int width = view->viewport()->width();
    const QFont font = view->viewport()->font();
    if (item->hasDecodedPicture()) {
        // A picture stands alone, without text and without a bubble.
        c.decoded = true;
        c.picture = item->decodedSize();
        if (decode)
            c.pixmap = item->decodedPicture();
        c.content = QSize(c.picture.width() + 5, c.picture.height());
        return c;
    }
    c.pixmap = item->icon(hover);
    const QString text = item->messageText();
    if (c.pixmap.isNull()) {
        // Text alone may take 60% of the pane; beside an icon it gets 40% and the icon 20%. In a
        // pane 500 wide that is 300, or 200 + 100 plus the gap of 5.
        c.text = chatview::measureText(text, font, int(width * 0.6), &item->wrapMode);
        c.content = c.text;
        return c;
    }
    c.text = chatview::measureText(text, font, int(width * 0.4), &item->wrapMode);
    c.picture = chatview::logicalSize(c.pixmap, int(0.2 * width));
    c.content = QSize(c.text.width() + c.picture.width() + 5, qMax(c.text.height(), c.picture.height()));
    return c;
}

// Without text there is nothing to keep clear of the bubble's border, so a lone picture or icon
// gets no padding. sizeHint and layoutOf both use this; different values would let the bubble
// overrun its row.
QMargins SMSChartDelegate::paddingOf(SMSChartItem* item, const Content& c) const
{
    if (c.text.height() <= 0)
        return QMargins();
    return item->chat->isFromMe() ? owner()->sendBorder() : owner()->recvBorder();
}

// Names the sender only for received messages in a group with more than one address. Without a
// group it is false, which paint relies on when it reads the group's names.
bool SMSChartDelegate::nameLine(SMSChartItem* item) const
{
    const VqSMSChatGroup* group = owner()->chatGroup();
    return !item->chat->isFromMe() && group && group->addrIds().size() > 1;
}

// Needs an item whose chat is set, so header and event rows must be sorted out before this is
// called.
chatview::BubbleLayout SMSChartDelegate::layoutOf(SMSChartItem* item, const QRect& rect, const Content& c) const
{
    chatview::BubbleInput in;
    in.row = rect;
    in.lineSpacing = QFontMetrics(owner()->listView()->viewport()->font()).lineSpacing();
    in.nameLine = nameLine(item);
    in.sent = item->chat->isFromMe();
    // Received messages carry no delivery state worth a mark: only a sent
    // message can have failed.
    in.failed = in.sent && !item->chat->isSentDone();
    in.failMarkSize = failMarkSize();
    in.content = c.content;
    in.picture = c.picture;
    in.text = c.text;
    in.padding = paddingOf(item, c);
    return chatview::layoutBubble(in);
}

// Gives the rectangles paint uses for the same index and option.rect, measured with the normal
// icon and without starting a decoding. Header and event rows get an empty layout.
chatview::BubbleLayout SMSChartDelegate::messageLayout(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    SMSChartItem* item = itemOf(index);
    if (!item || !item->chat)
        return chatview::BubbleLayout();
    return layoutOf(item, option.rect, contentOf(item, false, false));
}

// The height has to match what paint draws. A message row needs its content, the bubble's borders,
// a line for the name if there is one, and 10 pixels that end up as 5 above and 5 below: 40 + 16 +
// 15 + 10 = 81.
QSize SMSChartDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    SMSChartItem* item = itemOf(index);
    if (!item)
        return QStyledItemDelegate::sizeHint(option, index);
    QListView* view = owner()->listView();
    const QFontMetrics fm(view->viewport()->font());
    // Header text is not wrapped, so its line breaks give the height: service and date make two
    // lines, at a spacing of 15 that is 2 * 15 + 10 = 40.
    if (item->isHeader())
        return QSize(0, (item->text.count(QLatin1Char('\n')) + 1) * fm.lineSpacing() + 10);
    if (item->isEvent) {
        const QSize t = chatview::measureText(item->text, view->viewport()->font(), int(view->viewport()->width() * 0.8),
                                              &item->wrapMode);
        return QSize(0, t.height() + 10);
    }
    const Content c = contentOf(item, false, false);
    const QMargins pad = paddingOf(item, c);
    int h = c.content.height() + pad.top() + pad.bottom();
    if (nameLine(item))
        h += fm.lineSpacing();
    return QSize(0, h + 10);
}

void SMSChartDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The base class paints the row's own background. The texts are kept in the item's fields, not
    // in its display role, so it writes none of them.
    QStyledItemDelegate::paint(painter, option, index);
    SMSChartItem* item = itemOf(index);
    if (!item)
        return;
    QListView* view = owner()->listView();
    const bool hover = option.state & QStyle::State_MouseOver;
    if (item->isHeader() || item->isEvent) {
        if (item->text.isEmpty())
            return;
        painter->save();
        painter->setFont(view->viewport()->font());
        painter->setPen(owner()->chartDateTimeColor());
        if (item->isHeader()) {
            painter->drawText(option.rect, Qt::AlignCenter, item->text);
        } else {
            const QSize t = chatview::measureText(item->text, view->viewport()->font(),
                                                  int(view->viewport()->width() * 0.8), &item->wrapMode);
            // Drawn in the measured box with the mode measureText settled on, so the lines break
            // where sizeHint counted them.
            QRect r(QPoint(0, 0), t);
            r.moveCenter(option.rect.center());
            painter->drawText(r, item->wrapMode | Qt::AlignCenter, item->text);
        }
        painter->restore();
        return;
    }

    const Content c = contentOf(item, hover, true);
    const QString text = c.decoded ? QString() : item->messageText();
    // Nothing to show, so no empty bubble is drawn. A picture still being decoded goes on, since
    // its name, marks and space belong to the row already.
    if (text.isEmpty() && c.pixmap.isNull() && !c.decoded)
        return;
    const chatview::BubbleLayout l = layoutOf(item, option.rect, c);
    const VqSMSChat* chat = item->chat;
    const bool sent = chat->isFromMe();
    const VqSMSChatGroup* group = owner()->chatGroup();

    painter->save();
    painter->setFont(view->viewport()->font());
    // A name box exists only if nameLine() found a group, so `group` is not null inside.
    if (!l.name.isNull()) {
        const QMap<QString, QString> names = group->addrIds();
        QString name = chat->addr();
        // An address without an entry in the group is shown as it is.
        if (names.contains(name))
            name = names.value(name);
        painter->setPen(owner()->chartMsgMemberColor());
        painter->drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    if (!c.decoded) {
        // The bubble's picture depends on the service as well as the direction; the borders depend
        // on the direction alone.
        const QPixmap bubble = sent ? owner()->sendBubble(chat->isNormalSMS()) : owner()->recvBubble(chat->isNormalSMS());
        chatview::drawBorderPicture(painter, l.bubble, bubble, sent ? owner()->sendBorder() : owner()->recvBorder());
    }
    // Null while the decoding runs or after it failed; the place stays blank.
    if (!c.pixmap.isNull())
        painter->drawPixmap(l.picture, c.pixmap);
    if (!text.isEmpty()) {
        painter->setPen(sent ? owner()->chartSendMsgColor() : owner()->chartRecvMsgColor());
        painter->drawText(l.text, item->wrapMode | Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    if (group && group->deleted())
        drawDeletedMark(painter, l.bubble, sent);
    if (!l.failMark.isNull())
        painter->drawPixmap(l.failMark, owner()->failedPicture());
    painter->restore();
}

// ------------------------------------------------------------- SmsDetailWdg

namespace {

// A free function, because the base constructor needs these values before this class's own members
// exist.
ChatViewBase::Looks smsLooks()
{
    ChatViewBase::Looks l;
    l.bubblePictures = 2;  // SMS/MMS, iMessage
    l.mediaPictures = 8;   // picture, video, audio, location; each also hovered
    l.sendColor = Qt::white;
    return l;
}

} // namespace

SmsDetailWdg::SmsDetailWdg(QWidget* parent) : ChatViewBase(parent, smsLooks()), ui(new Ui::SmsDetailWdg)
{
    // The form has to be set up first, since setUpList needs its list widget.
    ui->setupUi(this);
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SmsDetailWdg"));
    // Model and delegate are children of this widget, as the list does not own them.
    auto* model = new SmsChartModel(this);
    setUpList(ui->listSMSChart, new SMSChartDelegate(this, model, this), model);
}

SmsDetailWdg::~SmsDetailWdg()
{
    // Must come first: the child widgets, model and delegate are destroyed later by the base, when
    // owner() would cast to a part that is already gone.
    releaseList();
    delete ui;
    ui = nullptr;
}

void SmsDetailWdg::clear()
{
    // Rows go before the group, since painting a row reads both.
    clearRows();
    m_group = nullptr;
}

// Builds the rows of a group and appends them to those already in the model, so clear() has to
// come first when another conversation is shown. A null group only resets the pointer and leaves
// the rows alone.
bool SmsDetailWdg::setChatGroup(VqSMSChatGroup* group)
{
    m_group = group;
    if (!group)
        return true;
    QList<QStandardItem*> rows;
    QDateTime lastDate;
    const VqSMSChat* serviceSetter = nullptr;
    for (VqSMSChat* chat : group->chats()) {
        bool dateDue = false;
        bool serviceDue = false;
        if (!lastDate.isValid() || lastDate != chat->msgDate()) {
            lastDate = chat->msgDate();
            dateDue = true;
        }
        // Compares with the chat that last switched the service, so the service line appears at
        // the first chat and at each change between SMS/MMS and iMessage.
        if (!serviceSetter || serviceSetter->isNormalSMS() != chat->isNormalSMS()) {
            serviceSetter = chat;
            serviceDue = true;
        }
        // Puts a due header in front of the chat's first row and resets both flags, so the chat's
        // further rows get none. Because it waits for a row, a chat that yields no rows leaves no
        // header behind.
        auto add = [&](SMSChartItem* row) {
            if (serviceDue || dateDue) {
                QString header;
                if (serviceDue)
                    header = chat->isNormalSMS() ? tr("---------------SMS/MMS---------------")
                                                 : tr("----------------iMessage---------------");
                if (dateDue || serviceDue) {
                    const QString date = CCommonUtils::datetimeToMinute(lastDate, true);
                    if (!header.isEmpty() && !date.isEmpty())
                        header += QLatin1Char('\n');
                    header += date;
                }
                if (!header.isEmpty()) {
                    auto* h = new SMSChartItem(this);
                    h->text = header;
                    rows << h;
                }
                serviceDue = dateDue = false;
            }
            rows << row;
        };
        // An event becomes one centred line. Its chat stays unset, so the message code must not be
        // reached for it; sizeHint and paint test isEvent first.
        if (chat->itemType() != 0) {
            auto* row = new SMSChartItem(this);
            row->isEvent = true;
            row->text = chat->msgForEvent(group->addrIds());
            add(row);
            continue;
        }
        bool firstPending = true;
        auto messageRow = [&](VqSMSPiece* piece) {
            auto* row = new SMSChartItem(this);
            row->chat = chat;
            row->piece = piece;
            row->first = firstPending;
            firstPending = false;
            add(row);
        };
        const bool hasContent = !chat->content().isEmpty();
        // A row without a piece shows the chat's content; the pieces follow, one row each.
        if (hasContent)
            messageRow(nullptr);
        const QList<VqSMSPiece*> pieces = chat->pieces();
        for (int i = 0; i < pieces.size(); ++i) {
            VqSMSPiece* piece = pieces.at(i);
            // The subject gets its own row here because messageText() does not add it to a
            // non-text piece: subject "Trip" with one photo makes two rows.
            if (i == 0 && !hasContent && !piece->pieceType().contains(QLatin1String("text"))
                && !chat->subject().isEmpty())
                messageRow(nullptr);
            messageRow(piece);
        }
        // A message that is nothing but a subject still gets a row.
        if (pieces.isEmpty() && !hasContent && !chat->subject().isEmpty())
            messageRow(nullptr);
    }
    // Appended in one call, so the list is told once and not per row; the model owns the items
    // from here on.
    if (!rows.isEmpty())
        chatModel()->model()->invisibleRootItem()->appendRows(rows);
    return true;
}

// An empty result covers a piece without a file, a file outside the media folders and one still to
// be decrypted. Callers that need the data then ask for a maker or for mediaBytes().
QString SmsDetailWdg::pieceFile(const VqSMSPiece* piece) const
{
    if (!piece || piece->filePath().isEmpty())
        return QString();
    return mediaFile(piece->filePath());
}

QByteArray SmsDetailWdg::pieceBytes(const VqSMSPiece* piece) const
{
    if (!piece)
        return QByteArray();
    if (piece->filePath().isEmpty())
        return piece->pieceData();
    // Read from the resolved path, never from the one the backup named; a
    // file still to be decrypted is decrypted in memory.
    const QString file = pieceFile(piece);
    // The size limit applies to this path alone; a file already there is read whole below.
    if (file.isEmpty())
        return mediaBytes(piece->filePath(), kTextBytes);
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text is stored even when it names fewer than two pictures and the current ones stay, so the
// getter's text and the pictures can differ.
void SmsDetailWdg::setChartCheckMsgImage(const QString& v)
{
    m_checkImageText = v;
    m_checkImages = chatview::parsePictures(v, 2, m_checkImages);
}

void SmsDetailWdg::setChartEditLineImage(const QString& v)
{
    // Unlike the list above, a single picture is replaced by whatever the text gives.
    m_editLineText = v;
    m_editLineImage = chatview::parsePicture(v);
}
