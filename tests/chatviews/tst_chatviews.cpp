/*
 * Checks how the SMS and WhatsApp views lay out and paint a conversation, by giving the skin's
 * pictures flat colours and looking for those colours in a grab of the viewport. initTestCase()
 * writes skin, marks and scan folder into one temporary folder, and style() points a fresh widget
 * at them. A test then builds a conversation, shows it with showAndLayOut(), reads the geometry
 * from the delegate through messageRows() and, where SMS pictures matter, calls settlePictures()
 * before the grab. smsThread() and whatsappChat() also fill a list of expectations, matched with
 * the rows by index. The last two tests use collected backups and the product's own skins instead.
 */
#include "DataTypeId.h"
#include "SmsDetailWdg.h"
#include "WhatsappDetailWdg.h"

#include "BackupFixture.h"
#include "CiTunesBackup.h"
#include "CCommonUtils.h"
#include "JxResourceMgr.h"
#include "RecordFixture.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The two conversation views rendered offscreen from records built here:
// where bubbles, pictures and marks land, read back from the views' layout
// and from their painted pixels.

namespace {

// Colours of the test skin: every picture a single colour, so painted
// pixels say which picture is where.
const QColor kRecvBubble(200, 200, 200);
const QColor kSendBubble(120, 220, 120);
const QColor kFailMark(255, 0, 0);
// The received and the sent deletion mark share this colour; bubbles() tells them apart by
// position.
const QColor kDeletedMark(255, 0, 255);
const QColor kBroadcastMark(0, 255, 255);
const QColor kIcon(255, 255, 0);
// Also the colour of the pictures that must not be shown, so a single pixel of it in a grab proves
// that a refused file was read.
const QColor kPhoto(0, 0, 255);
// Has to differ from 100 x 50, the size a 300 x 150 photo is shown at, because the media tests
// tell icon and photo apart by size.
const QSize kIconSize(24, 24);
// The width enters the gap that bubbles() allows at the right of a failed message: 10 + 16 + 11 =
// 37 pixels.
const QSize kFailSize(16, 16);

// widthsFollowTheViewport() expects this text to fill most of 60 percent of a 900 pixel pane,
// about 540 pixels, so a shorter text can break that test.
const QString kLong = QStringLiteral(
    "This is a long message that goes on and on so that it must be wrapped over several lines of the bubble, "
    "and it keeps going a little more to be sure of it.");
// Arabic followed by Hebrew, sent as a received message: its bubble must still start at the left
// edge although the text runs from the right.
const QString kRtl = QStringLiteral(u"\u0645\u0631\u062d\u0628\u0627 \u0643\u064a\u0641 \u062d\u0627\u0644\u0643 "
                                    u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd");
// Each emoji lies outside the basic plane and takes two UTF-16 units in the string.
const QString kEmoji = QStringLiteral(u"See you \U0001F600\U0001F44D\U0001F389 soon");

// PNG keeps the colour exactly, which the pixel comparisons with == depend on.
QString writeSolid(const QString& path, const QSize& size, const QColor& colour)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(colour);
    img.save(path, "PNG");
    return path;
}

// The same picture as bytes in memory, for pieces that carry their data themselves and need no
// file.
QByteArray solidPng(const QSize& size, const QColor& colour)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

// The CRC-32 that PNG chunks end with, computed bit by bit: start with all ones, shift to the
// right, invert at the end. The term 0 - (c & 1) is all ones when the lowest bit is set and zero
// otherwise, so the polynomial is mixed in only for a set bit.
quint32 crc32(const QByteArray& data)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        // Without the cast a byte such as 0x89 would be sign-extended where char is signed, and
        // would change the upper 24 bits too.
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A tiny PNG file whose header claims 20000 x 20000 pixels.
void writeGiantPng(const QString& path)
{
    // Starts from a valid 1 x 1 file so that only the claimed size is odd. The offsets below
    // follow from the PNG layout: 8 bytes signature, 4 bytes length, the chunk type at 12, width
    // at 16, height at 20, five more header bytes, and the checksum at 29.
    QByteArray png = solidPng(QSize(1, 1), kPhoto);
    // PNG numbers are big-endian: 20000 is 0x4E20 and is written as 00 00 4E 20.
    auto put32 = [&png](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    put32(16, 20000);
    put32(20, 20000);
    // Must come after both sizes are in place, since the checksum covers them: 17 bytes from
    // offset 12 are 4 of type and 13 of data. With a stale checksum a reader could reject the file
    // as damaged, and its claimed size would never be tested.
    put32(29, crc32(png.mid(12, 17))); // chunk type and data of IHDR
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(png);
}

QDateTime at(int minute)
{
    // The minute goes straight into QTime, so only 0 to 59 give a valid time.
    return QDateTime(QDate(2024, 3, 5), QTime(10, minute), Qt::LocalTime);
}

// Every message of a thread as the view's tests need to know it.
struct Expect {
    // Decides the side on which bubbles() looks for the bubble and, in an SMS thread, whether a
    // sender name is expected.
    bool sent;
    bool failed; // a sent message that never left
};

// Counts exact matches only; pixels blended at an edge or by scaling do not count. The area is cut
// to the image first, so a rectangle outside it gives 0 instead of reading invalid pixels.
int countColour(const QImage& img, const QRect& area, const QColor& colour)
{
    int n = 0;
    const QRect r = area.intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixelColor(x, y) == colour)
                ++n;
    return n;
}

// SMS pictures are read and decoded off the interface thread once a row is
// painted: paints the view and waits until every picture has arrived.
void settlePictures(QListView* view)
{
    // The grab is made for its side effect: painting the rows is what starts the decoding.
    view->viewport()->grab();
    QStandardItemModel* m = nullptr;
    // Climbs from the list view to the widget that owns it. For a WhatsApp view no parent matches,
    // the model stays null and the function returns at once.
    for (QWidget* w = view; w && !m; w = w->parentWidget())
        if (auto* sms = qobject_cast<SmsDetailWdg*>(w))
            m = sms->chartModel()->model();
    if (!m)
        return;
    // The macro runs the event loop between its checks, so finished pictures can be delivered. The
    // outer parentheses keep the lambda a single macro argument. After 30 seconds it records a
    // failure and leaves this helper only, not the calling test.
    QTRY_VERIFY_WITH_TIMEOUT(([m] {
        for (int r = 0; r < m->rowCount(); ++r)
            if (auto* item = dynamic_cast<SMSChartItem*>(m->item(r)))
                if (item->isDecoding())
                    return false;
        return true;
    }()), 30000);
}

} // namespace

// Qt Test calls initTestCase() first and then the slots in the order declared here. A slot ending
// in _data runs before its namesake, which is repeated for each row of the table.
class TstChatViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void bubbles_data();
    void bubbles();
    void widthsFollowTheViewport_data();
    void widthsFollowTheViewport();
    void rowsStayApartWhenThePaneNarrows_data();
    void rowsStayApartWhenThePaneNarrows();
    void mediaStayInsideTheScan_data();
    void mediaStayInsideTheScan();
    void protectedMediaAreProtectedAgain_data();
    void protectedMediaAreProtectedAgain();
    void threadHeadersAndRows();
    void whatsappDateAndSystemRows();
    void emptyingTheView();
    void collectedConversations_data();
    void collectedConversations();
    void skinValues_data();
    void skinValues();

private:
    // Both overloads read the folders written by initTestCase(), so they work only after it has
    // run.
    void style(SmsDetailWdg* w) const;
    void style(WhatsappDetailWdg* w) const;
    // A thread of every kind of message; expectations per message row.
    std::unique_ptr<VqSMSChatGroup> smsThread(bool deleted, QVector<Expect>& rows) const;
    // Follows smsThread() message by message, so that a test can use the same row numbers for both
    // kinds of view.
    std::unique_ptr<VqWhatsappChat> whatsappChat(bool deleted, QVector<Expect>& rows) const;

    // Holds everything the tests write and is removed together with the test object.
    QTemporaryDir m_dir;
    QString m_scan;     // the scan's working folder
    QString m_outside;  // a folder beside it
};

// Prepares the files the tests share. A failure here makes Qt Test skip the test functions, so
// these checks act as preconditions for all of them.
void TstChatViews::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The marks the views load from the product's resources.
    const QString res = m_dir.filePath(QStringLiteral("res"));
    QVERIFY(QDir().mkpath(res + QStringLiteral("/DataExport")));
    writeSolid(res + QStringLiteral("/DataExport/del_msg_recv.png"), QSize(8, 8), kDeletedMark);
    writeSolid(res + QStringLiteral("/DataExport/del_msg_send.png"), QSize(8, 8), kDeletedMark);
    writeSolid(res + QStringLiteral("/DataExport/broadcast.png"), QSize(8, 8), kBroadcastMark);
    // Set before the first view is created, so that the marks come from the coloured test files.
    // skinValues() replaces the value for its own run and puts this one back.
    qputenv("KALDERON_RESOURCES", QFile::encodeName(res));

    const QString skin = m_dir.filePath(QStringLiteral("skin"));
    QVERIFY(QDir().mkpath(skin));
    // Flat colour from edge to edge: however the bubble is stretched, its pixels keep the exact
    // value that countColour() looks for.
    writeSolid(skin + QStringLiteral("/recv.png"), QSize(30, 30), kRecvBubble);
    writeSolid(skin + QStringLiteral("/send.png"), QSize(30, 30), kSendBubble);
    writeSolid(skin + QStringLiteral("/fail.png"), kFailSize, kFailMark);
    writeSolid(skin + QStringLiteral("/icon.png"), kIconSize, kIcon);

    m_scan = m_dir.filePath(QStringLiteral("scan"));
    m_outside = m_dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(m_scan + QStringLiteral("/sub")));
    QVERIFY(QDir().mkpath(m_outside));
    writeSolid(m_scan + QStringLiteral("/photo.png"), QSize(300, 150), kPhoto);
    // Same size and colour as the photo inside the scan, so if it were ever shown the size check
    // and the pixel check would both notice.
    writeSolid(m_outside + QStringLiteral("/secret.png"), QSize(300, 150), kPhoto);
    // The link's own path lies inside the scan folder, only its target does not. A check of the
    // path text alone would accept it.
    QVERIFY(QFile::link(m_outside + QStringLiteral("/secret.png"), m_scan + QStringLiteral("/link.png")));
    writeGiantPng(m_scan + QStringLiteral("/giant.png"));
    // Tests the fixture itself: the reader must accept the patched header and report the claimed
    // size. Otherwise the giant picture would be refused merely for being broken, and its case
    // would prove nothing.
    QCOMPARE(QImageReader(m_scan + QStringLiteral("/giant.png")).size(), QSize(20000, 20000));
}

void TstChatViews::style(SmsDetailWdg* w) const
{
    const QString skin = m_dir.filePath(QStringLiteral("skin"));
    // The star separates two pictures, one for each service, as recvBubble() and sendBubble() take
    // a flag for it. Here both are the same file, so the colour depends only on the direction.
    w->setChartRecvMsgImage(skin + "/recv.png*" + skin + "/recv.png");
    w->setChartSendMsgImage(skin + "/send.png*" + skin + "/send.png");
    // Vertical and horizontal values alternate: 6 pixels above and below, 8 at the sides.
    w->setChartRecvMsgImageBorder(QStringLiteral("6,8,6,8"));
    w->setChartSendMsgImageBorder(QStringLiteral("6,8,6,8"));
    w->setChartRecvMsgColor(Qt::black);
    w->setChartSendMsgColor(Qt::black);
    QStringList icons;
    // Eight icons, one for each index that skinValues() reads with mediaPicture(). All are the
    // same picture because the tests ask only whether an icon is shown, not which.
    for (int i = 0; i < 8; ++i)
        icons << skin + "/icon.png";
    w->setChartMediaImage(icons.join(QLatin1Char('*')));
    w->setSendMsgFailedImage(skin + "/fail.png");
    // The order is top, right, bottom, left. The received mark sits 2 below the top and 10 in from
    // the right edge, the sent one 2 below the top and 3 in from the left; bubbles() repeats these
    // numbers.
    w->setChartRecvMsgDeletedFlagBorder(QStringLiteral("2,10,0,0"));
    w->setChartSendMsgDeletedFlagBorder(QStringLiteral("2,0,0,3"));
    // Only the scan folder is allowed, which makes the folder beside it forbidden ground for the
    // media tests.
    w->setMediaFolders({m_scan});
}

void TstChatViews::style(WhatsappDetailWdg* w) const
{
    const QString skin = m_dir.filePath(QStringLiteral("skin"));
    // One picture for each direction and no star, since this view does not distinguish two
    // services.
    w->setChartRecvMsgImage(skin + "/recv.png");
    w->setChartSendMsgImage(skin + "/send.png");
    w->setChartRecvMsgImageBorder(QStringLiteral("6,8,6,8"));
    w->setChartSendMsgImageBorder(QStringLiteral("6,8,6,8"));
    w->setChartRecvMsgColor(Qt::black);
    w->setChartSendMsgColor(Qt::black);
    QStringList icons;
    // Twelve icons here against eight in the SMS view.
    for (int i = 0; i < 12; ++i)
        icons << skin + "/icon.png";
    w->setChartMediaImage(icons.join(QLatin1Char('*')));
    w->setSendMsgFailedImage(skin + "/fail.png");
    w->setChartRecvMsgDeletedFlagBorder(QStringLiteral("2,10,0,0"));
    w->setChartSendMsgDeletedFlagBorder(QStringLiteral("2,0,0,3"));
    w->setMediaFolders({m_scan});
}

// Appends one expectation for each message and does not clear the list first, so a caller
// comparing sizes must pass an empty one. Every message yields exactly one bubble, which keeps
// message number and row index equal; bubbles() relies on the picture being number 6 and the audio
// piece number 7.
std::unique_ptr<VqSMSChatGroup> TstChatViews::smsThread(bool deleted, QVector<Expect>& rows) const
{
    auto g = std::make_unique<VqSMSChatGroup>();
    g->setDeleted(deleted);
    // Two addresses make this a group, so received messages carry a sender line even though only
    // the first address writes.
    g->setAddrName(QStringLiteral("+100"), QStringLiteral("Ann"));
    g->setAddrName(QStringLiteral("+200"), QStringLiteral("Bob"));
    auto msg = [&](int minute, bool fromMe, bool sentDone, const QString& text) {
        auto* c = new VqSMSChat;
        c->setMsgDate(at(minute));
        c->setFromMe(fromMe);
        c->setSentDone(sentDone);
        // A sent message has no address; the sender is known from the flag alone.
        c->setAddr(fromMe ? QString() : QStringLiteral("+100"));
        c->setContent(text);
        g->addChat(c);
        return c;
    };
    msg(0, false, true, kLong);
    rows << Expect{false, false};
    msg(1, true, true, QStringLiteral("ok"));
    rows << Expect{true, false};
    msg(2, true, false, QStringLiteral("this one never left"));
    rows << Expect{true, true};
    // Message stores mark incoming messages "not sent": never a failure.
    msg(3, false, false, QStringLiteral("incoming, store says not sent"));
    rows << Expect{false, false};
    msg(4, false, true, kRtl);
    rows << Expect{false, false};
    msg(5, true, true, kEmoji);
    rows << Expect{true, false};
    VqSMSChat* mms = msg(6, false, true, QString());
    // The picture travels as bytes inside the piece, so this row does not depend on the media
    // folders. The message has no text or subject, because a subject would add a row of its own
    // and shift the indices.
    mms->addPiece(new VqSMSPiece(QStringLiteral("image/png"), solidPng(QSize(300, 150), kPhoto)));
    rows << Expect{false, false};
    VqSMSChat* audio = msg(7, true, true, QString());
    // No bytes and no image type: the row has to fall back to an icon.
    audio->addPiece(new VqSMSPiece(QStringLiteral("audio/amr"), QByteArray(), QStringLiteral("voice.amr")));
    rows << Expect{true, false};
    return g;
}

// Builds the same eight positions as smsThread(). Only the first message names a member, so row 0
// has a sender line and row 3 has none, and bubbles() checks both.
std::unique_ptr<VqWhatsappChat> TstChatViews::whatsappChat(bool deleted, QVector<Expect>& rows) const
{
    auto c = std::make_unique<VqWhatsappChat>();
    c->setDeleted(deleted);
    auto msg = [&](int minute, bool fromMe, bool sentDone, const QString& text, const QString& member = QString()) {
        auto* m = new VqWhatsappMsg;
        m->setMsgDate(at(minute));
        m->setFromMe(fromMe);
        m->setSentDone(sentDone);
        m->setContent(text);
        m->setMember(member);
        c->addMessage(m);
        return m;
    };
    msg(0, false, true, kLong, QStringLiteral("Ann"));
    rows << Expect{false, false};
    // The only broadcast message; bubbles() looks for the mark at row 1.
    msg(1, true, true, QStringLiteral("ok"))->setBroadcast(true);
    rows << Expect{true, false};
    msg(2, true, false, QStringLiteral("this one never left"));
    rows << Expect{true, true};
    msg(3, false, false, QStringLiteral("incoming, store says not sent"));
    rows << Expect{false, false};
    msg(4, false, true, kRtl);
    rows << Expect{false, false};
    msg(5, true, true, kEmoji);
    rows << Expect{true, false};
    VqWhatsappMsg* photo = msg(6, false, true, QStringLiteral("holiday"));
    photo->setType(VqWhatsappMsg::Image);
    // Has to lie inside the scan folder, or the view would show the icon and the expected size of
    // 100 x 50 would fail.
    photo->setMedia(m_scan + QStringLiteral("/photo.png"));
    rows << Expect{false, false};
    // A document without a media path, which shows its icon like the audio piece of the SMS
    // thread.
    VqWhatsappMsg* doc = msg(7, true, true, QStringLiteral("report.pdf"));
    doc->setType(VqWhatsappMsg::Document);
    rows << Expect{true, false};
    return c;
}

namespace {

// Shows a view and waits until its batched layout reached the last row.
void showAndLayOut(QWidget* w, QListView* view, const QSize& size)
{
    // The conversation must be set before this is called, because a model without rows fails
    // below. A failing check returns from this helper only; the calling test carries on, already
    // marked as failed.
    w->resize(size);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QAbstractItemModel* m = view->model();
    QVERIFY(m->rowCount() > 0);
    // The list lays out its rows in batches, and a row not yet reached has an invalid rectangle.
    // Once the last row has one, the earlier rows have theirs too.
    QTRY_VERIFY(view->visualRect(m->index(m->rowCount() - 1, 0)).isValid());
}

// A snapshot: after a resize the rectangles are out of date and messageRows() has to be called
// again.
struct RowView {
    QModelIndex index;
    QRect rect;
    chatview::BubbleLayout layout;
};

// Asks the delegate for the same geometry it lays out with. Date, header and system rows have no
// bubble and are left out, so the result lines up with the list of expectations. The template
// argument must be the delegate type the view really uses.
template <typename Delegate>
QVector<RowView> messageRows(QListView* view)
{
    auto* d = qobject_cast<Delegate*>(view->itemDelegate());
    QVector<RowView> out;
    QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStyleOptionViewItem opt;
        // Takes font and palette from the viewport, as text sizes depend on them. It also sets the
        // rectangle to the whole viewport, so the row's own rectangle must be assigned afterwards.
        opt.initFrom(view->viewport());
        opt.rect = view->visualRect(m->index(r, 0));
        const chatview::BubbleLayout l = d->messageLayout(opt, m->index(r, 0));
        if (!l.bubble.isNull())
            out << RowView{m->index(r, 0), opt.rect, l};
    }
    return out;
}

} // namespace

void TstChatViews::bubbles_data()
{
    QTest::addColumn<bool>("whatsapp");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("messages") << false << false;
    QTest::newRow("messages, deleted thread") << false << true;
    QTest::newRow("whatsapp") << true << false;
    QTest::newRow("whatsapp, deleted chat") << true << true;
}

// Received bubbles on the left, sent ones on the right, each inside its own
// row, the failure mark beside sent failed messages only, deleted marks on
// every bubble of a deleted conversation and nowhere else.
void TstChatViews::bubbles()
{
    QFETCH(bool, whatsapp);
    QFETCH(bool, deleted);
    QVector<Expect> expect;
    std::unique_ptr<VqSMSChatGroup> group;
    std::unique_ptr<VqWhatsappChat> chat;
    // Declared after the conversations, so the widget is destroyed before the records it points
    // to.
    std::unique_ptr<QFrame> w;
    QListView* view = nullptr;
    if (whatsapp) {
        chat = whatsappChat(deleted, expect);
        auto* v = new WhatsappDetailWdg;
        style(v);
        QVERIFY(v->setChat(chat.get(), false));
        view = v->listView();
        w.reset(v);
    } else {
        group = smsThread(deleted, expect);
        auto* v = new SmsDetailWdg;
        style(v);
        QVERIFY(v->setChatGroup(group.get()));
        view = v->listView();
        w.reset(v);
    }
    // The height of 2400 leaves room for all rows at once; the grab shows the viewport alone, and
    // a row scrolled out of it could not be checked by its pixels.
    showAndLayOut(w.get(), view, QSize(420, 2400));
    const QVector<RowView> rows = whatsapp ? messageRows<WhatsappChartDelegate>(view)
                                           : messageRows<SMSChartDelegate>(view);
    // From here on row i and expectation i belong together, so a missing or additional bubble must
    // stop the test.
    QCOMPARE(rows.size(), expect.size());
    // Has to precede the grab, otherwise a picture still being decoded would be missing from it.
    settlePictures(view);
    const int width = view->viewport()->width();
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal dpr = shot.devicePixelRatio();
    // Layout rectangles are in logical pixels but serve as indices into the image, which is right
    // only at a ratio of 1.
    QCOMPARE(dpr, 1.0);

    // One above the first possible pixel, so a first row starting at 0 passes.
    int previousBottom = -1;
    for (int i = 0; i < rows.size(); ++i) {
        const RowView& r = rows.at(i);
        const chatview::BubbleLayout& l = r.layout;
        const QString what = QStringLiteral("message %1").arg(i);
        // Rows follow each other; a bubble stays inside its row.
        QVERIFY2(r.rect.top() > previousBottom, qPrintable(what));
        previousBottom = r.rect.bottom();
        QVERIFY2(r.rect.contains(l.bubble), qPrintable(what));
        QVERIFY2(l.bubble.width() <= width, qPrintable(what));
        if (expect.at(i).sent) {
            QVERIFY2(l.bubble.left() > width / 4, qPrintable(what));
            // QRect::right() is the last pixel inside, hence the 1: in a pane 420 wide a bubble
            // ending at 409 leaves a gap of 10.
            const int rightGap = width - 1 - l.bubble.right();
            // A failed message moves left to make room for its mark: 10 + 16 + 11 = 37 pixels at
            // most, against exactly 10 for the others.
            const int allowed = 10 + (expect.at(i).failed ? kFailSize.width() + 11 : 0);
            QVERIFY2(rightGap <= allowed && rightGap >= 10, qPrintable(what));
        } else {
            QCOMPARE(l.bubble.left(), 10);
            QVERIFY2(l.bubble.right() < width - 10, qPrintable(what));
        }
        // Text and picture lie within the bubble (a lone picture is its own bubble).
        if (!l.text.isEmpty())
            QVERIFY2(l.bubble.contains(l.text), qPrintable(what));
        // Allows a picture to reach up to 5 pixels past the right edge of the bubble.
        if (!l.picture.isEmpty())
            QVERIFY2(l.bubble.adjusted(0, 0, 5, 0).contains(l.picture), qPrintable(what));

        // The failure mark: beside sent failed messages only, right of the bubble.
        QCOMPARE(!l.failMark.isNull(), expect.at(i).failed);
        // The layout above says where the mark should be; this confirms that it was painted, and
        // that rows without a failure show none of its colour.
        QCOMPARE(countColour(shot, r.rect, kFailMark) > 0, expect.at(i).failed);
        if (expect.at(i).failed)
            QVERIFY(l.failMark.left() > l.bubble.right());

        // Deleted marks at the points the style gives, on every bubble.
        const QPoint mark = expect.at(i).sent ? QPoint(l.bubble.left() + 3, l.bubble.top() + 2)
                                              : QPoint(l.bubble.right() - 10, l.bubble.top() + 2);
        // Probes one pixel inside the 8 x 8 mark, off its edge. The comparison runs both ways, so
        // a mark in a conversation that is not deleted fails as well.
        QCOMPARE(shot.pixelColor(mark + QPoint(1, 1)) == kDeletedMark, deleted);
    }
    // The loop probes single points only; this searches the whole view, including the rows without
    // bubbles.
    if (!deleted)
        QCOMPARE(countColour(shot, shot.rect(), kDeletedMark), 0);
    // Received and sent bubbles were painted in their own colours.
    QVERIFY(countColour(shot, rows.first().layout.bubble, kRecvBubble) > 0);
    QVERIFY(countColour(shot, rows.at(1).layout.bubble, kSendBubble) > 0);
    // The picture attachment is shown (100 x 50 for a 300 x 150 photo), the
    // other attachment by its icon.
    QCOMPARE(rows.at(6).layout.picture.size(), QSize(100, 50));
    // 4000 of the 5000 pixels, which leaves a margin for pixels at the edges that scaling or
    // clipping changed.
    QVERIFY(countColour(shot, rows.at(6).layout.picture, kPhoto) > 40 * 100);
    // Icons keep their own size instead of being scaled like the photo.
    QCOMPARE(rows.at(7).layout.picture.size(), kIconSize);
    QVERIFY(countColour(shot, rows.at(7).layout.picture, kIcon) > 0);
    if (whatsapp) {
        // A broadcast mark on the sent broadcast message, right of the
        // deleted mark in a deleted chat.
        auto* d = qobject_cast<WhatsappChartDelegate*>(view->itemDelegate());
        QStyleOptionViewItem opt;
        opt.rect = rows.at(1).rect;
        const QRect b = d->broadcastRect(opt, rows.at(1).index);
        QVERIFY(!b.isNull());
        // Without a deleted mark the broadcast mark starts 3 pixels inside the bubble. In a
        // deleted chat it moves past the 8 pixel wide mark and a gap of 5, to 3 + 8 + 5 = 16.
        QCOMPARE(b.left(), rows.at(1).layout.bubble.left() + 3 + (deleted ? 8 + 5 : 0));
        QVERIFY(countColour(shot, b, kBroadcastMark) > 0);
        // The sender line of the group message makes room above its bubble.
        QVERIFY(!rows.at(0).layout.name.isNull());
        // The name may reach 5 pixels into the top of the bubble's rectangle, but no further.
        QVERIFY(rows.at(0).layout.name.bottom() <= rows.at(0).layout.bubble.top() + 5);
        QVERIFY(rows.at(3).layout.name.isNull());
    } else {
        // Two addresses: received messages name their sender, sent never.
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).layout.name.isNull(), expect.at(i).sent);
    }
}

void TstChatViews::widthsFollowTheViewport_data()
{
    QTest::addColumn<bool>("whatsapp");
    QTest::newRow("messages") << false;
    QTest::newRow("whatsapp") << true;
}

// A long text fills its share of the pane; widening the pane widens the
// bubble and lowers the row, and sent bubbles stay at the right edge.
void TstChatViews::widthsFollowTheViewport()
{
    QFETCH(bool, whatsapp);
    QVector<Expect> expect;
    std::unique_ptr<VqSMSChatGroup> group;
    std::unique_ptr<VqWhatsappChat> chat;
    std::unique_ptr<QFrame> w;
    QListView* view = nullptr;
    if (whatsapp) {
        chat = whatsappChat(false, expect);
        auto* v = new WhatsappDetailWdg;
        style(v);
        v->setChat(chat.get(), false);
        view = v->listView();
        w.reset(v);
    } else {
        group = smsThread(false, expect);
        auto* v = new SmsDetailWdg;
        style(v);
        v->setChatGroup(group.get());
        view = v->listView();
        w.reset(v);
    }
    // Computes the layout anew at each call, because results from before a resize no longer apply.
    // The narrow rows below are kept as a copy for comparison.
    auto rowsNow = [&] {
        return whatsapp ? messageRows<WhatsappChartDelegate>(view) : messageRows<SMSChartDelegate>(view);
    };
    showAndLayOut(w.get(), view, QSize(360, 2400));
    const QVector<RowView> narrow = rowsNow();
    const int w1 = view->viewport()->width();

    w->resize(900, 2400);
    // The resize may reach the viewport only after some events, so the width is waited for before
    // it is read.
    QTRY_VERIFY(view->viewport()->width() > 800);
    const int w2 = view->viewport()->width();
    // The viewport's new width does not mean that the rows are laid out again; the wider first
    // bubble shows that they are.
    QTRY_VERIFY(rowsNow().first().layout.bubble.width() > narrow.first().layout.bubble.width());
    const QVector<RowView> wide = rowsNow();

    const double share = 0.6; // text share of a message without picture
    // The upper bound is 60 percent of the pane, the lower one three quarters of that. For a pane
    // of 360 the text must be more than 162 and at most 216 pixels wide.
    for (const auto& pair : {qMakePair(w1, narrow.first()), qMakePair(w2, wide.first())}) {
        const chatview::BubbleLayout& l = pair.second.layout;
        QVERIFY2(l.text.width() <= int(pair.first * share), qPrintable(QString::number(pair.first)));
        QVERIFY2(l.text.width() > int(pair.first * share) * 3 / 4, qPrintable(QString::number(pair.first)));
    }
    // The wider text needs fewer lines, so the row must become lower; an unchanged height would
    // mean that an old size was kept.
    QVERIFY(wide.first().rect.height() < narrow.first().rect.height());
    // Row 1 is the short sent message. Its bubble does not grow with the pane, but it must keep
    // the gap of 10 to the right edge at both widths.
    QCOMPARE(w2 - 1 - wide.at(1).layout.bubble.right(), 10);
    QCOMPARE(w1 - 1 - narrow.at(1).layout.bubble.right(), 10);
}

void TstChatViews::rowsStayApartWhenThePaneNarrows_data()
{
    QTest::addColumn<bool>("whatsapp");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // A large step, and the few pixels a vertical scroll bar takes away.
    QTest::newRow("messages, 900 to 360") << false << 900 << 360;
    QTest::newRow("messages, scroll bar width") << false << 420 << 404;
    QTest::newRow("whatsapp, 900 to 360") << true << 900 << 360;
    QTest::newRow("whatsapp, scroll bar width") << true << 420 << 404;
}

// A narrower pane wraps texts onto more lines: the rows grow with them, so
// no bubble reaches into the date line or the message below it.
void TstChatViews::rowsStayApartWhenThePaneNarrows()
{
    QFETCH(bool, whatsapp);
    QFETCH(int, from);
    QFETCH(int, to);
    QVector<Expect> expect;
    std::unique_ptr<VqSMSChatGroup> group;
    std::unique_ptr<VqWhatsappChat> chat;
    std::unique_ptr<QFrame> w;
    QListView* view = nullptr;
    if (whatsapp) {
        chat = whatsappChat(false, expect);
        auto* v = new WhatsappDetailWdg;
        style(v);
        v->setChat(chat.get(), false);
        view = v->listView();
        w.reset(v);
    } else {
        group = smsThread(false, expect);
        auto* v = new SmsDetailWdg;
        style(v);
        v->setChatGroup(group.get());
        view = v->listView();
        w.reset(v);
    }
    // With the scroll bar off, only the resize changes the width. A bar appearing when the rows
    // grow would take some pixels by itself and blur what is being tested.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    showAndLayOut(w.get(), view, QSize(from, 2400));
    const int before = view->viewport()->width();
    w->resize(to, 2400);
    QTRY_VERIFY(view->viewport()->width() < before);
    // Tests the rows as they are at this moment. It reports false instead of failing, so that it
    // can be polled until the view has caught up.
    auto apart = [&] {
        const QVector<RowView> rows = whatsapp ? messageRows<WhatsappChartDelegate>(view)
                                               : messageRows<SMSChartDelegate>(view);
        QAbstractItemModel* m = view->model();
        for (const RowView& r : rows) {
            if (!r.rect.contains(r.layout.bubble))
                return false;
            // The next row, date line or message, starts below the bubble.
            if (r.index.row() + 1 < m->rowCount()
                && view->visualRect(m->index(r.index.row() + 1, 0)).top() <= r.layout.bubble.bottom())
                return false;
        }
        // Without rows the loop checks nothing, so an empty result must not count as success.
        return !rows.isEmpty();
    };
    QTRY_VERIFY(apart());
}

// The @ stands for the temporary folder, filled in by the test. All rows but the first expect the
// icon.
void TstChatViews::mediaStayInsideTheScan_data()
{
    QTest::addColumn<bool>("whatsapp");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("shown");
    for (bool wa : {false, true}) {
        const char* v = wa ? "whatsapp" : "messages";
        QTest::addRow("%s: inside", v) << wa << QStringLiteral("@scan/photo.png") << true;
        // Refused although it leads back to a photo inside the scan: a path containing .. is not
        // accepted even when its target would be.
        QTest::addRow("%s: through ..", v) << wa << QStringLiteral("@scan/sub/../photo.png") << false;
        QTest::addRow("%s: out by ..", v) << wa << QStringLiteral("@scan/../outside/secret.png") << false;
        QTest::addRow("%s: absolute elsewhere", v) << wa << QStringLiteral("@outside/secret.png") << false;
        QTest::addRow("%s: link out", v) << wa << QStringLiteral("@scan/link.png") << false;
        QTest::addRow("%s: missing", v) << wa << QStringLiteral("@scan/gone.png") << false;
        QTest::addRow("%s: relative", v) << wa << QStringLiteral("photo.png") << false;
        // Lies inside the scan and has a readable header; only the size it claims keeps it from
        // being shown. Decoded at 4 bytes a pixel it would need 1.6 GB.
        QTest::addRow("%s: claims a giant picture", v) << wa << QStringLiteral("@scan/giant.png") << false;
    }
}

// A picture attachment is read only from inside the scan's folder; anything
// else shows the attachment's icon.
void TstChatViews::mediaStayInsideTheScan()
{
    QFETCH(bool, whatsapp);
    QFETCH(QString, path);
    QFETCH(bool, shown);
    // Turns @scan/photo.png into the absolute path of the photo in the temporary folder; the plain
    // relative path has no @ and stays as it is.
    path.replace(QLatin1String("@"), m_dir.path() + QLatin1Char('/'));
    // The relative case must not resolve through the working directory.
    const QString cwd = QDir::currentPath();
    // With the scan as working directory, photo.png does exist as a relative path. The icon then
    // proves that the view refused the path, not that the file could not be found.
    QDir::setCurrent(m_scan);
    // A failing check returns from the test early; the guard puts the working directory back on
    // that way out too.
    auto restore = qScopeGuard([cwd] { QDir::setCurrent(cwd); });

    std::unique_ptr<QFrame> w;
    QListView* view = nullptr;
    VqSMSChatGroup group;
    VqWhatsappChat chat;
    if (whatsapp) {
        auto* m = new VqWhatsappMsg;
        m->setMsgDate(at(0));
        m->setType(VqWhatsappMsg::Image);
        m->setContent(QStringLiteral("photo"));
        m->setMedia(path);
        chat.addMessage(m);
        auto* v = new WhatsappDetailWdg;
        style(v);
        v->setChat(&chat, false);
        view = v->listView();
        w.reset(v);
    } else {
        auto* c = new VqSMSChat;
        c->setMsgDate(at(0));
        // No bytes in the piece, so the picture can come only from the file path under test.
        auto* piece = new VqSMSPiece(QStringLiteral("image/png"), QByteArray(), QStringLiteral("photo.png"));
        piece->setFilePath(path);
        c->addPiece(piece);
        group.addChat(c);
        auto* v = new SmsDetailWdg;
        style(v);
        v->setChatGroup(&group);
        view = v->listView();
        w.reset(v);
    }
    showAndLayOut(w.get(), view, QSize(420, 400));
    const QVector<RowView> rows = whatsapp ? messageRows<WhatsappChartDelegate>(view)
                                           : messageRows<SMSChartDelegate>(view);
    QCOMPARE(rows.size(), 1);
    settlePictures(view);
    const QImage shot = view->viewport()->grab().toImage();
    // The layout must have decided for the photo or the icon, and the two pixel checks confirm
    // that exactly this one was painted and the other nowhere.
    QCOMPARE(rows.first().layout.picture.size(), shown ? QSize(100, 50) : kIconSize);
    QCOMPARE(countColour(shot, shot.rect(), kPhoto) > 0, shown);
    QCOMPARE(countColour(shot, shot.rect(), kIcon) > 0, !shown);
}

void TstChatViews::protectedMediaAreProtectedAgain_data()
{
    QTest::addColumn<bool>("protect");
    QTest::newRow("direct device scan") << true;
    QTest::newRow("backup") << false;
}

// Media of a direct device scan are opened only for the read and closed to
// others again afterwards; those of a backup are left as they are.
void TstChatViews::protectedMediaAreProtectedAgain()
{
    QFETCH(bool, protect);
    const QString file = m_scan + QStringLiteral("/protected.png");
    // Both rows use the same file name, and the first leaves the file with reduced permissions.
    // Starting from a new file keeps the rows independent.
    QFile::remove(file);
    writeSolid(file, QSize(300, 150), kPhoto);
    // Readable by group and others at the start, so that closing the file makes a visible
    // difference.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(file, open));

    VqWhatsappChat chat;
    auto* m = new VqWhatsappMsg;
    m->setMsgDate(at(0));
    m->setType(VqWhatsappMsg::Image);
    m->setMedia(file);
    chat.addMessage(m);
    WhatsappDetailWdg w;
    style(&w);
    w.setChat(&chat, protect);
    showAndLayOut(&w, w.listView(), QSize(420, 400));
    // No wait is needed here: settlePictures() has nothing to wait for in a WhatsApp view, whose
    // picture is expected in the first grab.
    const QImage shot = w.listView()->viewport()->grab().toImage();
    QVERIFY(countColour(shot, shot.rect(), kPhoto) > 0);
    const QFile::Permissions after = QFile::permissions(file);
    // Either of the two bits counts as open, so with protection both must be gone. For a backup
    // the file must still be readable as before.
    QCOMPARE(bool(after & (QFile::ReadGroup | QFile::ReadOther)), !protect);
    // Closing the file must not lock out its owner, who has to be able to read it again.
    QVERIFY(after & QFile::ReadOwner);
}

// Header rows: one per message at most, when the date or the service
// changes; an MMS subject comes before its picture.
void TstChatViews::threadHeadersAndRows()
{
    VqSMSChatGroup g;
    auto msg = [&](int minute, bool sms, const QString& text) {
        auto* c = new VqSMSChat;
        c->setMsgDate(at(minute));
        c->setNormalSMS(sms);
        c->setContent(text);
        g.addChat(c);
        return c;
    };
    msg(0, true, QStringLiteral("a"));
    msg(0, true, QStringLiteral("b"));                 // same minute and service: no header
    msg(0, false, QStringLiteral("c"));                // service changes: service and date
    msg(1, false, QStringLiteral("d"));                // date changes: date only
    VqSMSChat* mms = msg(2, true, QString());
    mms->setSubject(QStringLiteral("Trip"));
    mms->addPiece(new VqSMSPiece(QStringLiteral("image/png"), solidPng(QSize(20, 20), kPhoto)));
    mms->addPiece(new VqSMSPiece(QStringLiteral("text/plain"), QByteArrayLiteral("caption")));
    msg(3, true, QString());                           // nothing to show: no row, no header

    SmsDetailWdg w;
    style(&w);
    w.setChatGroup(&g);
    QStandardItemModel* m = w.chartModel()->model();
    QStringList kinds;
    for (int r = 0; r < m->rowCount(); ++r) {
        // The cast needs no check because the SMS view's model holds this one item type, headers
        // included.
        auto* item = static_cast<SMSChartItem*>(m->item(r));
        // Writes a header as H: and its number of lines: H:2 is service and date, H:1 the date
        // alone. This keeps the expected list independent of date formats.
        if (item->isHeader())
            kinds << QStringLiteral("H:") + QString::number(item->text.count(QLatin1Char('\n')) + 1);
        else
            kinds << item->messageText();
    }
    // The fifth message goes back to SMS, so its header has two lines again. It then gives three
    // rows: subject, picture with an empty text, and caption. The last message has nothing to show
    // and leaves no trace, not even a header for its new minute.
    const QStringList expected{QStringLiteral("H:2"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("H:2"),
                               QStringLiteral("c"), QStringLiteral("H:1"), QStringLiteral("d"), QStringLiteral("H:2"),
                               QStringLiteral("Trip"), QString(), QStringLiteral("caption")};
    QCOMPARE(kinds, expected);
    // Row 3 is the header between b and c, where the service changes.
    QVERIFY(static_cast<SMSChartItem*>(m->item(3))->text.contains(QLatin1String("iMessage")));
}

// Every WhatsApp message has its own date line, also within one minute; a
// system message is a centred line, its row 20 pixels above its text.
void TstChatViews::whatsappDateAndSystemRows()
{
    VqWhatsappChat chat;
    // The system message stands in the middle, so it also has to behave between two ordinary ones.
    for (int i = 0; i < 3; ++i) {
        auto* m = new VqWhatsappMsg;
        m->setMsgDate(at(0));
        m->setContent(QStringLiteral("m%1").arg(i));
        m->setType(i == 1 ? VqWhatsappMsg::System : VqWhatsappMsg::Text);
        chat.addMessage(m);
    }
    WhatsappDetailWdg w;
    style(&w);
    w.setChat(&chat, false);
    showAndLayOut(&w, w.listView(), QSize(420, 400));
    QStandardItemModel* m = w.chartModel()->model();
    // Three messages with two rows each: dates at 0, 2 and 4, messages at 1, 3 and 5, with the
    // system line at row 3.
    QCOMPARE(m->rowCount(), 6);
    for (int r : {0, 2, 4})
        QCOMPARE(static_cast<WhatsappChartItem*>(m->item(r))->text, static_cast<WhatsappChartItem*>(m->item(0))->text);
    // Heights are compared with the viewport's font, so the expected numbers hold for whatever
    // font the machine uses.
    const int line = QFontMetrics(w.listView()->viewport()->font()).height();
    QCOMPARE(w.listView()->visualRect(m->index(3, 0)).height(), line + 20);
    QCOMPARE(w.listView()->visualRect(m->index(0, 0)).height(), line + 10);
    // The system row has no bubble and drops out of the three messages.
    QVERIFY(messageRows<WhatsappChartDelegate>(w.listView()).size() == 2);
}

// Clearing empties the view and forgets the conversation.
void TstChatViews::emptyingTheView()
{
    QVector<Expect> expect;
    auto g = smsThread(false, expect);
    SmsDetailWdg s;
    // Connected before the first conversation is set, so the count of one covers filling and
    // clearing together.
    QSignalSpy spy(s.chartModel(), &SmsChartModel::modelSourcePreChanged);
    s.setChatGroup(g.get());
    QVERIFY(s.chartModel()->model()->rowCount() > 0);
    s.clear();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(s.chartModel()->model()->rowCount(), 0);
    QVERIFY(!s.chatGroup());

    auto c = whatsappChat(false, expect);
    WhatsappDetailWdg wa;
    wa.setChat(c.get(), true);
    wa.clear();
    QCOMPARE(wa.chartModel()->model()->rowCount(), 0);
    QVERIFY(!wa.chat());
}

void TstChatViews::collectedConversations_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("folders");
    QTest::newRow("plain backup") << false << true;
    QTest::newRow("encrypted backup") << true << true;
    QTest::newRow("no folders given") << false << false;
}

// Threads collected from a real backup: their pictures live in the backup
// (plain) or in the scan's working folder (decrypted) and are shown from
// there; without folders to read from, only icons appear.
void TstChatViews::collectedConversations()
{
    QFETCH(bool, encrypted);
    QFETCH(bool, folders);
    // Makes a name from the row's title, such as plain-backup, used for the backup's id and the
    // working folder. Each row thus has its own files, and one row's decrypted pictures cannot
    // satisfy another's checks.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    BackupFixture::Options o;
    o.udid = QStringLiteral("chats-") + tag;
    o.productVersion = QStringLiteral("17.2");
    o.encrypted = encrypted;
    o.password = QStringLiteral("chats-pw");
    o.files = RecordFixture::files(RecordFixture::Generation::New);
    const BackupFixture::Result written = BackupFixture::write(m_dir.filePath(QStringLiteral("backups")), o);
    QVERIFY(written.ok);
    CiTunesBackup backup;
    QVERIFY(backup.parseFromPath(written.path));
    // An encrypted backup must accept its password before anything is collected from it.
    if (encrypted)
        QCOMPARE(backup.checkPassword(o.password), CiTunesBackup::PasswordResult::Ok);
    const QString work = m_dir.filePath(QStringLiteral("work/") + tag);
    backup.setTmpPathForRecovery(work);
    VqBackup store;
    QVERIFY(backup.collectDatas(&store, nullptr, {CiTunesBackup::cloudTypeOf(6), CiTunesBackup::cloudTypeOf(11)}, true));
    const QStringList roots = folders ? QStringList{work, written.path} : QStringList();

    // The message thread holding the picture attachment.
    VqSMSChatGroup* thread = nullptr;
    VqData* messages = store.getVqData(DT_Message);
    QVERIFY(messages);
    for (int i = 0; i < messages->count(0) && !thread; ++i) {
        auto* item = dynamic_cast<VqSMSItem*>(messages->at(i, true));
        // An entry of another type gives a null item and then an empty list, so the loop body is
        // skipped.
        for (VqSMSChat* c : item ? item->detailContent()->chats() : QList<VqSMSChat*>())
            for (VqSMSPiece* p : c->pieces())
                if (p->pieceType().startsWith(QLatin1String("image/")))
                    thread = item->detailContent();
    }
    QVERIFY(thread);
    // An encrypted backup's attachments are not written by the scan: the
    // view decrypts what it shows.
    const auto makers = [&store] { return store.fileMaker(); };
    QString smsFile;
    for (VqSMSChat* c : thread->chats())
        for (VqSMSPiece* p : c->pieces())
            if (p->pieceType().startsWith(QLatin1String("image/")))
                smsFile = p->filePath();
    QVERIFY(!smsFile.isEmpty());
    // Records the state before the view exists: a plain backup already has the file, an encrypted
    // one has only its future path.
    QCOMPARE(QFileInfo::exists(smsFile), !encrypted);
    SmsDetailWdg sms;
    style(&sms);
    // Replaces the folders given by style(), and comes before setChatGroup(), as a row's size
    // depends on whether its picture may be read.
    sms.setMediaFolders(roots);
    sms.setFileMakers(makers);
    sms.setChatGroup(thread);
    showAndLayOut(&sms, sms.listView(), QSize(420, 800));
    QSize smsPicture;
    SMSChartItem* smsItem = nullptr;
    for (const RowView& r : messageRows<SMSChartDelegate>(sms.listView())) {
        auto* item = static_cast<SMSChartItem*>(sms.chartModel()->model()->itemFromIndex(r.index));
        // Text rows have no piece, so the pointer is tested first.
        if (item->piece && item->piece->pieceType().startsWith(QLatin1String("image/"))) {
            smsPicture = r.layout.picture.size();
            smsItem = item;
        }
    }
    // The fixture's picture is 1 x 1 pixel.
    QCOMPARE(smsPicture, folders ? QSize(1, 1) : kIconSize);
    if (folders) {
        // Painted: the picture is read (decrypted to its place first).
        QVERIFY(smsItem);
        // This first call asks for the picture, and the next line polls until the background work
        // has delivered it.
        smsItem->decodedPicture();
        QTRY_VERIFY_WITH_TIMEOUT(!smsItem->decodedPicture().isNull(), 10000);
        QFile made(smsFile);
        QVERIFY(made.open(QIODevice::ReadOnly));
        // Reads the file at the piece's path: for the encrypted backup this proves that decryption
        // wrote the original bytes to that place.
        QCOMPARE(made.readAll(), RecordFixture::jpegBytes());
    } else {
        // Without folders the view must not have created or removed anything, so the state is the
        // same as before it was shown.
        QCOMPARE(QFileInfo::exists(smsFile), !encrypted);
    }

    VqWhatsappChat* chat = nullptr;
    VqData* whatsapp = store.getVqData(DT_WhatsApp);
    QVERIFY(whatsapp);
    // Stops at the first chat in which some message has a media path.
    for (int i = 0; i < whatsapp->count(0) && !chat; ++i) {
        auto* item = dynamic_cast<VqWhatsappItem*>(whatsapp->at(i, true));
        for (VqWhatsappMsg* m : item ? item->detailContent()->messages() : QList<VqWhatsappMsg*>())
            if (!m->media().isEmpty())
                chat = item->detailContent();
    }
    QVERIFY(chat);
    WhatsappDetailWdg wa;
    style(&wa);
    wa.setMediaFolders(roots);
    wa.setFileMakers(makers);
    wa.setChat(chat, false);
    showAndLayOut(&wa, wa.listView(), QSize(420, 800));
    QSize waPicture;
    for (const RowView& r : messageRows<WhatsappChartDelegate>(wa.listView())) {
        auto* item = static_cast<WhatsappChartItem*>(wa.chartModel()->model()->itemFromIndex(r.index));
        if (!item->msg->media().isEmpty())
            waPicture = r.layout.picture.size();
    }
    // The size alone tells the cases apart: a 1 x 1 picture is not enlarged, and a refused one
    // gives the 24 x 24 icon.
    QCOMPARE(waPicture, folders ? QSize(1, 1) : kIconSize);
}

void TstChatViews::skinValues_data()
{
    QTest::addColumn<QString>("skin");
    QTest::newRow("default") << "default";
    QTest::newRow("dark") << "dark";
}

// Both skins give both views every picture they name and borders that
// parse; the product's marks exist. A border text of fewer than four values
// or an empty one changes nothing.
void TstChatViews::skinValues()
{
    QFETCH(QString, skin);
    // Kept to put the test marks back at the end, since the variable applies to the whole process.
    const QByteArray before = qgetenv("KALDERON_RESOURCES");
    qputenv("KALDERON_RESOURCES", KAL_SOURCE_RESOURCES);
    QVERIFY(JxResourceMgr::instance()->setCurrentSkin(skin));
    for (const char* mark : {"del_msg_recv.png", "del_msg_send.png", "broadcast.png"})
        QVERIFY2(!CCommonUtils::getPixmapFromString(JxResourceMgr::instance()->productResourceRoot() + "/DataExport/"
                                                    + QLatin1String(mark)).isNull(), mark);

    SmsDetailWdg sms;
    // Applies the style sheet without showing the widget; only then do the properties hold the
    // skin's values.
    sms.ensurePolished();
    for (bool isSms : {true, false}) {
        QVERIFY(!sms.recvBubble(isSms).isNull());
        QVERIFY(!sms.sendBubble(isSms).isNull());
    }
    for (int i = 0; i < 8; ++i)
        QVERIFY2(!sms.mediaPicture(i).isNull(), qPrintable(QString::number(i)));
    QVERIFY(!sms.failedPicture().isNull());
    QVERIFY(sms.chartDateTimeColor().isValid() && sms.chartSendMsgColor() != sms.chartRecvMsgColor());
    QCOMPARE(sms.chartSendMsgImageBorder(), QStringLiteral("10,12,10,12"));
    // The text lists the top first, QMargins takes the left first: 10,12,10,12 becomes left 12,
    // top 10, right 12, bottom 10.
    QCOMPARE(sms.sendBorder(), QMargins(12, 10, 12, 10));

    WhatsappDetailWdg wa;
    wa.ensurePolished();
    QVERIFY(!wa.recvBubble().isNull());
    QVERIFY(!wa.sendBubble().isNull());
    for (int i = 0; i < 12; ++i)
        QVERIFY2(!wa.mediaPicture(i).isNull(), qPrintable(QString::number(i)));
    QVERIFY(!wa.failedPicture().isNull());
    for (const char* text : {"1,2,3", ""}) {
        // Goes through the property system, as a style sheet does. The call returns true because
        // the property exists, even for a value the view ignores; the getter then shows that the
        // old border is still in force.
        QVERIFY(wa.setProperty("chartRecvMsgImageBorder", QString::fromLatin1(text)));
        QCOMPARE(wa.chartRecvMsgImageBorder(), QStringLiteral("10,12,10,12"));
    }

    // The style sheet belongs to the application, so it is cleared to keep this skin from reaching
    // widgets created later.
    qApp->setStyleSheet(QString());
    qputenv("KALDERON_RESOURCES", before);
}

// Creates a QApplication, which the widgets need, and runs the slots. The generated file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstChatViews)
#include "tst_chatviews.moc"
