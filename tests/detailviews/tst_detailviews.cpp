// The contact card and the note page of the review's detail pane, rendered
// offscreen for records with long, missing, right-to-left and emoji texts,
// photos, pictures, deleted and locked records. Checked by geometry: every
// text fits the rectangle it is painted in with the font it is painted
// with, nothing lies outside the visible part of the view, rows follow one
// another without overlapping, and the views follow the pane's width.

#include "detail/CContactFrame.h"
#include "detail/CContactWidget.h"
#include "detail/NoteWidget.h"
#include "detail/frmDetailNote.h"

#include <CContactHelper.h>

#include <JxResourceMgr.h>
#include <VqAbstractItem.h>
#include <VqRecords.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Eighty characters without a space, so a text holding it can fit a narrow column only if it is
// broken inside the word or drawn smaller.
const QString kLongWord = QStringLiteral("https://example.com/") + QString(60, QLatin1Char('x'));
const QString kArabic = QString::fromUtf8("مرحبا بك في دفتر العناوين، هذا نص طويل من اليمين إلى اليسار");
const QString kHebrew = QString::fromUtf8("שלום עולם, זה טקסט ארוך מימין לשמאל");
// The family is several emoji joined by zero-width joiners and the flag is a pair of code points,
// all stored as surrogate pairs. One visible sign therefore spans many QChars, which a break at a
// wrong index would split.
const QString kEmoji = QString::fromUtf8("Party 🎉🎂 with 👨‍👩‍👧‍👦 family 🇯🇵");
const QString kLongText = QStringLiteral(
    "Met at the conference in spring; call before ten in the morning, never on weekends. "
    "Prefers e-mail for anything that is not urgent and keeps a second phone for travel. ")
                              .repeated(4);

// Encodes a plain one-colour image as PNG, the form in which the records here take a photo. PNG is
// lossless, so size and colour survive decoding.
QByteArray pictureBytes(int w, int h, QColor color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// The type also serves, as a string, for the second constructor argument, so two properties of one
// type share it. Rows have to be told apart by label and value.
VqContactProperty* prop(int type, const QString& label, const QStringList& values)
{
    return new VqContactProperty(type, QString::number(type), label, values);
}

using ContactMaker = std::function<VqContactItem*()>;
}
// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after it. Without it the type could not be a test
// data column.
Q_DECLARE_METATYPE(ContactMaker)
namespace {

// A contact with something for each group the card is expected to show. The properties are added
// in a mixed order on purpose: contactGroupsAndRows() expects the card's own group order, not this
// one. Changing a text, a type or the order here changes the expected lists there.
VqContactItem* fullContact(bool deleted)
{
    auto* r = new VqContactPrivate;
    r->setPhoto(pictureBytes(300, 200, Qt::darkCyan));
    r->setHeaderText(0, QStringLiteral("John"));
    r->setHeaderText(1, QStringLiteral("Jon Apple"));
    r->setHeaderText(2, QStringLiteral("Johnny"));
    r->setHeaderText(3, QStringLiteral("Engineer"));
    r->setHeaderText(4, QStringLiteral("R&D"));
    r->setHeaderText(5, QStringLiteral("ACME Corp"));
    // Dates are stored as seconds from 2001-01-01, so "0" is expected on the card as 2001-01-01,
    // and the anniversary's "86400", one day later, as 2001-01-02.
    r->setBirthday(QStringLiteral("0"));
    // Written with the simplified character 闰, so that the Japanese interface has something to
    // change: there the card is expected to show 閏.
    r->setAltBirthday(1, QStringLiteral("Lunar"), QString::fromUtf8("闰四月初八"));
    r->setNotes(kLongText);
    r->addProperty(prop(13, QStringLiteral("Mother"), {QStringLiteral("Jane")}));
    r->addProperty(prop(3, QStringLiteral("Mobile"), {QStringLiteral("+1 555 0100")}));
    // Type 16, like type 99 at the end, must produce no row. It stands between the two phone
    // numbers, which must still end up next to each other in one group.
    r->addProperty(prop(16, QString(), {QStringLiteral("hidden kind")}));
    r->addProperty(prop(3, QStringLiteral("Work"), {QStringLiteral("+1 555 0101")}));
    r->addProperty(prop(4, QStringLiteral("Home"), {QStringLiteral("john@example.com")}));
    r->addProperty(prop(5, QStringLiteral("Home"),
                        {QStringLiteral("1 Infinite Loop"), QStringLiteral("Cupertino"), QStringLiteral("USA")}));
    r->addProperty(prop(22, QStringLiteral("HomePage"), {kLongWord}));
    r->addProperty(prop(12, QStringLiteral("Anniversary"), {QStringLiteral("86400")}));
    r->addProperty(prop(23, QStringLiteral("Twitter"), {QStringLiteral("@john")}));
    r->addProperty(prop(46, QStringLiteral("Skype"), {QStringLiteral("john.apple")}));
    r->addProperty(prop(99, QStringLiteral("Other"), {QStringLiteral("unknown kind")}));
    return new VqContactItem({QStringLiteral("John Appleseed")}, r, deleted ? ItemDeleted : 0);
}

// The record stays empty: no photo, header texts, notes or properties. The layout has to cope with
// a card that has nothing but a name.
VqContactItem* nameOnlyContact()
{
    return new VqContactItem({QStringLiteral("Only A Name")}, new VqContactPrivate);
}

// The hard texts in one contact: right-to-left scripts, joined emoji and unbreakable words, placed
// in the name, header, labels, values and notes. Header texts 1 and 4 stay unset, so the lines
// that join two parts get just one of them, and two properties come without a label.
VqContactItem* worldContact()
{
    auto* r = new VqContactPrivate;
    r->setPhoto(pictureBytes(40, 30, Qt::darkRed));
    r->setHeaderText(0, kArabic);
    r->setHeaderText(2, kEmoji);
    r->setHeaderText(3, kLongWord);
    r->setHeaderText(5, kHebrew + QLatin1Char(' ') + kHebrew);
    r->setNotes(kArabic + QLatin1Char('\n') + kEmoji + QLatin1Char('\n') + kLongWord);
    r->addProperty(prop(3, QString(), {QStringLiteral("+972 50 000 0000")}));
    r->addProperty(prop(3, kHebrew, {kArabic}));
    r->addProperty(prop(4, kLongWord, {kLongWord}));
    r->addProperty(prop(5, QString(), {kArabic, kHebrew, kEmoji}));
    r->addProperty(prop(46, QStringLiteral("WhatsApp"), {kEmoji}));
    // A broken surrogate from a damaged database.
    const QString broken = QStringLiteral("name") + QChar(0xD800) + QStringLiteral("end");
    // 0xD800 is the first half of a surrogate pair with no second half after it. The contact is
    // also marked deleted, so the extra rows and the deleted mark are laid out together with the
    // long texts.
    return new VqContactItem({kEmoji + QLatin1Char(' ') + kLongWord + broken}, r, ItemDeleted);
}

// Row backgrounds in four plain colours, so that a pixel tells which one
// was drawn.
const QColor kRowColor[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 0)};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the test of the same name, which then runs once for each table row. The show and check
// helpers are not slots, so they are not run as tests themselves.
class TstDetailViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void contactLayout_data();
    void contactLayout();
    void contactGroupsAndRows();
    void contactPhoto_data();
    void contactPhoto();
    void contactRowBackgrounds();
    void contactFollowsPaneWidth();
    void contactLanguageChange();
    void contactFieldTexts_data();
    void contactFieldTexts();
    void noteLayout_data();
    void noteLayout();
    void notePiecesAndLock();
    void noteFollowsViewportWidth();
    void noteLanguageChange();

private:
    void showContact(CContactFrame& frame, VqContactItem* item, int width);
    void checkContactGeometry(CContactFrame& frame);
    void checkNoteGeometry(frmDetailNote& page);

    // Holds the pictures the tests write and hand to the card by path. The directory is removed
    // together with the test object, after the last test.
    QTemporaryDir m_dir;
    // Shared by the contact tests, which pass its address to setContact(). With a null pointer in
    // its place the card stays empty, as contactGroupsAndRows() checks.
    IBackupContact m_reader;
};

// Qt Test calls this once before the first test. The style sheet is set on the application, so it
// reaches the views that the tests create later.
void TstDetailViews::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Fonts that differ from each other and from the widgets' own, so that a
    // text measured with another font than it is painted with shows.
    qApp->setStyleSheet(QStringLiteral(
        "CContactWidget { font-size: 13px; }"
        "CContactWidget QLabel#nameLabel { font-size: 28px; font-weight: bold; }"
        "CContactWidget QLabel#tagLabel { font-size: 17px; font-weight: bold; }"
        "CContactWidget QLabel#grpLabel { font-size: 21px; }"
        "frmDetailNote QLabel#lblTitle, frmDetailNote QLabel#lblNote { font-size: 9px; }"
        "frmDetailNote QLabel#lblTitleValue, frmDetailNote QLabel#lblNoteValue { font-size: 24px; }"));
}

// Brings the frame to the given width, shows it, and sets the contact once the window is exposed,
// so that the layout works with the real viewport width. The events are processed at the end
// because resizing and scroll bar changes may still be pending. A failed check leaves this helper
// only, while the failure still counts for the running test.
void TstDetailViews::showContact(CContactFrame& frame, VqContactItem* item, int width)
{
    frame.resize(width, 400);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    frame.clear();
    frame.setContact(item, &m_reader);
    QApplication::processEvents();
}

// Walks the card from top to bottom, carrying the lowest edge reached so far, and checks each text
// against its rectangle and each block against the one above it. It holds for whatever contact and
// width the frame has at the moment, so tests call it again after a resize or a language change.
void TstDetailViews::checkContactGeometry(CContactFrame& frame)
{
    CContactWidget* card = frame.card();
    // The style sheet addresses these labels by object name, so their fonts are the ones the
    // matching texts on the card have to be measured with.
    const QLabel* nameCarrier = card->findChild<QLabel*>(QStringLiteral("nameLabel"));
    const QLabel* tagCarrier = card->findChild<QLabel*>(QStringLiteral("tagLabel"));
    const QLabel* grpCarrier = card->findChild<QLabel*>(QStringLiteral("grpLabel"));
    QVERIFY(nameCarrier && tagCarrier && grpCarrier);
    // Visible part: the card is as wide as the viewport.
    QCOMPARE(card->width(), frame.scrollArea()->viewport()->width());
    const QRect visible(0, 0, card->width(), card->height());

    // Measures the text again in a box of the item's width and practically unlimited height, with
    // the item's own flags, and compares the result with the rectangle the layout gave it. Empty
    // texts are skipped, as their rectangles need not mean anything.
    auto fits = [&](const DetailTextItem& item, const QFont& font, const char* what) {
        if (item.text.isEmpty())
            return;
        QVERIFY2(visible.contains(item.rect), qPrintable(QStringLiteral("%1 outside the card: %2").arg(what, item.text)));
        // Measures shown(), not text, because the string that is drawn may differ from the stored
        // one. Passing the card lets the metrics use its screen resolution.
        const QRect need = QFontMetrics(font, card).boundingRect(QRect(0, 0, item.rect.width(), 9999), item.flags, item.shown());
        QVERIFY2(need.width() <= item.rect.width() && need.height() <= item.rect.height(),
                 qPrintable(QStringLiteral("%1 does not fit its rectangle: %2 (%3x%4 in %5x%6)").arg(what, item.text).arg(need.width()).arg(need.height()).arg(item.rect.width()).arg(item.rect.height())));
    };
    fits(card->nameItem(), card->nameFont(), "name");
    // The name's words stay whole: its font shrinks (to two thirds at the
    // most) before a word is broken.
    const QFont full = nameCarrier->font();
    const QFont drawn = card->nameFont();
    // pixelSize() is -1 for a font set in points, so the point size is the fallback. Both sizes
    // come from the same rule and can be compared as long as the two fonts use the same unit.
    const qreal fullSize = full.pixelSize() > 0 ? full.pixelSize() : full.pointSizeF();
    const qreal drawnSize = drawn.pixelSize() > 0 ? drawn.pixelSize() : drawn.pointSizeF();
    // With the name label at 28 pixels two thirds is 18.67, and the one taken off for rounding
    // puts the lower limit at 17.67. A drawn size of 18 passes and 17 fails.
    QVERIFY2(drawnSize <= fullSize && drawnSize >= fullSize * 2 / 3 - 1, qPrintable(QString::number(drawnSize)));
    // Clearly above the smallest size, here from 20 pixels up, the shrinking must have been
    // enough: each word fits the width and the wrap-anywhere flag is not set. Near the limit a
    // word may be broken, so nothing is asked there.
    if (drawnSize > fullSize * 2 / 3 + 1) {
        const QFontMetrics fm(drawn, card);
        for (const QString& word : card->nameItem().text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            QVERIFY2(fm.horizontalAdvance(word) <= card->nameItem().rect.width(), qPrintable(word));
        QVERIFY2(!(card->nameItem().flags & Qt::TextWrapAnywhere), qPrintable(card->nameItem().text));
    }
    // QRect::bottom() is the last pixel row inside the rectangle, so a top greater than it means
    // that the two do not share a row.
    int headerBottom = card->nameItem().rect.bottom();
    for (const DetailTextItem& line : card->headerLines()) {
        fits(line, card->font(), "header line");
        // An empty header line takes no part in the order: it neither has to lie below the
        // previous line nor moves the edge for the next one.
        if (!line.text.isEmpty()) {
            QVERIFY(line.rect.top() > headerBottom);
            QVERIFY(line.rect.left() > card->photoBox().right());
            headerBottom = line.rect.bottom();
        }
    }
    QVERIFY(visible.contains(card->photoBox()));
    // Groups start below the photo and the header, then follow each other.
    int bottom = qMax(card->photoBox().bottom(), headerBottom);
    for (const CContactWidget::Group& g : card->groups()) {
        // A group may come without a title. Its rows are then checked directly against the end of
        // the group before it.
        if (!g.title.text.isEmpty()) {
            fits(g.title, grpCarrier->font(), "group title");
            QVERIFY2(g.title.rect.top() > bottom, qPrintable(g.title.text));
            bottom = g.title.rect.bottom();
        }
        for (const CContactWidget::Row& row : g.rows) {
            fits(row.label, tagCarrier->font(), "row label");
            fits(row.value, card->font(), "row value");
            const QRect bg = card->rowBackground(row);
            QVERIFY2(visible.contains(bg), qPrintable(row.value.text));
            // The same as top >= bottom: a background may share one pixel row with what is above
            // it. With the edge at 99 a top of 99 passes and 98 fails.
            QVERIFY2(bg.top() > bottom - 1, qPrintable(row.value.text));
            // Beside its label, or (a phone number, an e-mail address, a
            // date without room beside it) on the line under it.
            if (row.value.rect.top() > row.label.rect.top()) {
                QVERIFY(row.value.rect.top() > row.label.rect.bottom());
                QCOMPARE(row.value.rect.left(), row.label.rect.left());
            } else {
                QVERIFY(row.label.rect.right() < row.value.rect.left());
                QCOMPARE(row.label.rect.top(), row.value.rect.top());
            }
            // The next row is compared with the background, not with the texts, because the
            // background is the larger area that must not be overlapped.
            bottom = bg.bottom();
        }
    }
    QVERIFY(bottom < card->height());
}

void TstDetailViews::contactLayout_data()
{
    QTest::addColumn<ContactMaker>("make");
    QTest::addColumn<int>("width");
    // A narrow, a medium and a wide pane, each with the four contacts, give twelve rows. The width
    // is part of the row name, so a failure tells at which size it happened.
    for (int width : {260, 420, 800}) {
        const QByteArray w = QByteArray::number(width);
        // The table stores a function instead of a contact, so that each run builds and frees its
        // own item. The lambda is wrapped in ContactMaker because the streamed type has to match
        // the column's type exactly.
        QTest::newRow("full " + w) << ContactMaker([] { return fullContact(false); }) << width;
        QTest::newRow("deleted " + w) << ContactMaker([] { return fullContact(true); }) << width;
        QTest::newRow("name only " + w) << ContactMaker(nameOnlyContact) << width;
        QTest::newRow("rtl, emoji, long words " + w) << ContactMaker(worldContact) << width;
    }
}

void TstDetailViews::contactLayout()
{
    QFETCH(ContactMaker, make);
    QFETCH(int, width);
    std::unique_ptr<VqContactItem> item(make());
    CContactFrame frame;
    showContact(frame, item.get(), width);
    checkContactGeometry(frame);
    // Painting draws what was laid out and nothing else goes wrong.
    const QImage shot = frame.grab().toImage();
    QVERIFY(!shot.isNull());
}

void TstDetailViews::contactGroupsAndRows()
{
    CContactFrame frame;
    // Turns the groups into strings of title and row count, such as "Phone/2", so that one
    // comparison covers the order, the titles and the sizes.
    auto titles = [&frame] {
        QStringList t;
        for (const CContactWidget::Group& g : frame.card()->groups())
            t << g.title.text + QLatin1Char('/') + QString::number(g.rows.size());
        return t;
    };
    std::unique_ptr<VqContactItem> kept(fullContact(false));
    showContact(frame, kept.get(), 500);
    // Fixed order, birthday before dates; the ignored and unknown kinds are left out.
    QCOMPARE(titles(), QStringList({"Phone/2", "Email/1", "URL/1", "Address/1", "Birthday/2", "Date/1",
                                    "Social Profile/1", "Instant Message/1", "Related Name/1", "Notes/1"}));
    const CContactWidget::Group& phones = frame.card()->groups().first();
    // Within a group the rows keep the order in which the properties were added.
    QCOMPARE(phones.rows[0].label.text, QStringLiteral("Mobile"));
    QCOMPARE(phones.rows[1].value.text, QStringLiteral("+1 555 0101"));
    const CContactWidget::Group& birthday = frame.card()->groups()[4];
    QCOMPARE(birthday.rows[0].value.text, QStringLiteral("2001-01-01"));
    QCOMPARE(birthday.rows[1].value.text, QString::fromUtf8("闰四月初八"));
    QCOMPARE(frame.card()->groups()[5].rows[0].value.text, QStringLiteral("2001-01-02"));
    QCOMPARE(frame.card()->groups()[3].rows[0].value.text, QStringLiteral("1 Infinite Loop\nCupertino\nUSA"));
    QVERIFY(frame.card()->deletedMarkRect().isNull());
    const QList<DetailTextItem> lines = frame.card()->headerLines();
    // The first two header texts are joined by a space, the third is put in quotation marks, the
    // fourth and fifth are joined by a dash, and the sixth stands alone.
    QCOMPARE(lines[0].text, QStringLiteral("John Jon Apple"));
    QCOMPARE(lines[1].text, QStringLiteral("\"Johnny\""));
    QCOMPARE(lines[2].text, QStringLiteral("Engineer - R&D"));
    QCOMPARE(lines[3].text, QStringLiteral("ACME Corp"));

    // A deleted contact: its hidden fields follow each property's row, in
    // the order of their labels; the card carries the deleted mark.
    std::unique_ptr<VqContactItem> gone(fullContact(true));
    frame.clear();
    frame.setContact(gone.get(), &m_reader);
    QStringList phoneRows;
    for (const CContactWidget::Row& row : frame.card()->groups().first().rows)
        phoneRows << row.label.text + QLatin1Char('=') + row.value.text;
    // Each phone number grows to three rows: the number itself, its stored label and its type
    // code. Two numbers therefore give six rows, and the extra ones must not be collected at the
    // end of the group.
    QCOMPARE(phoneRows, QStringList({"Mobile=+1 555 0100", "Stored label=Mobile", "Type code=3",
                                     "Work=+1 555 0101", "Stored label=Work", "Type code=3"}));
    const QRect mark = frame.card()->deletedMarkRect();
    QVERIFY(!mark.isNull());
    QVERIFY(frame.card()->photoBox().contains(mark));

    // Japanese interface: the lunar birthday in the forms Japanese uses.
    JxResourceMgr::instance()->setCurrentLanguage(QStringLiteral("ja"));
    frame.setContact(kept.get(), &m_reader);
    QCOMPARE(frame.card()->groups()[4].rows[1].value.text, QString::fromUtf8("閏四月初八"));
    // The resource manager is one shared instance, so the language has to go back to English
    // before the tests that follow, which expect English texts.
    JxResourceMgr::instance()->setCurrentLanguage(QStringLiteral("en"));

    // Without a reader, or after clear(), nothing is shown.
    frame.clear();
    QVERIFY(frame.card()->groups().isEmpty());
    // A valid contact with no reader must leave groups and name empty, the same state as after
    // clear().
    frame.setContact(kept.get(), nullptr);
    QVERIFY(frame.card()->groups().isEmpty());
    QVERIFY(frame.card()->nameItem().text.isEmpty());
}

void TstDetailViews::contactPhoto_data()
{
    QTest::addColumn<QByteArray>("photo");
    QTest::addColumn<QSize>("size");     // of the photo; invalid: none shown
    // True where the photo is larger than the box and has to shrink. A smaller photo is not
    // enlarged.
    QTest::addColumn<bool>("scaled");
    QTest::newRow("wide photo scaled into the box") << pictureBytes(300, 200, Qt::blue) << QSize(300, 200) << true;
    QTest::newRow("tall photo scaled into the box") << pictureBytes(100, 400, Qt::blue) << QSize(100, 400) << true;
    QTest::newRow("small photo at its own size") << pictureBytes(40, 30, Qt::blue) << QSize(40, 30) << false;
    QTest::newRow("no photo: default picture") << QByteArray() << QSize() << false;
    // The bytes begin like a PNG file but cannot be decoded, so a check for the signature alone
    // would not be enough to fall back to the default picture.
    QTest::newRow("broken photo: default picture") << QByteArray("\x89PNG broken") << QSize() << false;
}

void TstDetailViews::contactPhoto()
{
    QFETCH(QByteArray, photo);
    QFETCH(QSize, size);
    QFETCH(bool, scaled);
    // The default picture is written to a file because the card takes it as a path through its
    // defaultContactImage property, here set before the contact is shown.
    const QString picture = m_dir.filePath(QStringLiteral("default.png"));
    QImage def(90, 90, QImage::Format_ARGB32);
    def.fill(Qt::gray);
    QVERIFY(def.save(picture));
    auto* r = new VqContactPrivate;
    r->setPhoto(photo);
    std::unique_ptr<VqContactItem> item(new VqContactItem({QStringLiteral("Pic")}, r));
    CContactFrame frame;
    frame.card()->setProperty("defaultContactImage", picture);
    showContact(frame, item.get(), 400);
    // The box is the default picture's size at the screen's zoom.
    const QRect box = frame.card()->photoBox();
    QCOMPARE(box.size(), QSize(90, 90) * JxResourceMgr::getZoomDPI());
    QCOMPARE(frame.card()->showsOwnPhoto(), size.isValid());
    const QRect at = frame.card()->pictureRect();
    // At a zoom of 1 the box is 90x90: the 300x200 photo is expected as 90x60 and the 100x400
    // photo as 22x90. The small photo and the default picture keep their own size, whatever the
    // zoom.
    const QSize drawn = !size.isValid() ? QSize(90, 90) : scaled ? size.scaled(box.size(), Qt::KeepAspectRatio) : size;
    QCOMPARE(at.size(), drawn);
    QVERIFY(box.contains(at));
    // A difference of one pixel is allowed because an odd remainder cannot be split evenly between
    // the two sides.
    QVERIFY(qAbs(at.center().x() - box.center().x()) <= 1 && qAbs(at.center().y() - box.center().y()) <= 1);
}

// Gives each of the four row positions its own colour, builds groups of four, two and one rows,
// and reads the colour back from the painted card.
void TstDetailViews::contactRowBackgrounds()
{
    const char* props[4] = {"singleLineImage", "topLineImage", "middleLineImage", "bottomLineImage"};
    const char* borders[4] = {"singleLineBorder", "topLineBorder", "middleLineBorder", "bottomLineBorder"};
    CContactFrame frame;
    CContactWidget* card = frame.card();
    for (int i = 0; i < 4; ++i) {
        QImage img(8, 8, QImage::Format_ARGB32);
        img.fill(kRowColor[i]);
        const QString path = m_dir.filePath(QStringLiteral("row%1.png").arg(i));
        QVERIFY(img.save(path));
        card->setProperty(props[i], path);
        // The last number differs per position, so a border stored under the wrong position would
        // show.
        card->setProperty(borders[i], QStringLiteral("1,2,3,%1").arg(i));
    }
    // QMargins takes left, top, right, bottom. The text "1,2,3,3" arrives as top 1 and right 2, so
    // the property's numbers do not follow the order of the QMargins arguments.
    QCOMPARE(card->rowBorder(CContactWidget::BottomRow), QMargins(3, 1, 2, 3));
    card->setProperty("bottomLineBorder", QStringLiteral("7,7,7"));  // too few numbers: unchanged
    QCOMPARE(card->rowBorder(CContactWidget::BottomRow), QMargins(3, 1, 2, 3));

    auto* r = new VqContactPrivate;
    for (int i = 0; i < 4; ++i)
        r->addProperty(prop(3, QStringLiteral("Mobile"), {QStringLiteral("+1 555 010%1").arg(i)}));
    r->addProperty(prop(4, QStringLiteral("Home"), {QStringLiteral("a@example.com")}));
    r->addProperty(prop(4, QStringLiteral("Work"), {QStringLiteral("b@example.com")}));
    r->addProperty(prop(22, QStringLiteral("HomePage"), {QStringLiteral("example.com")}));
    std::unique_ptr<VqContactItem> item(new VqContactItem({QStringLiteral("Rows")}, r));
    showContact(frame, item.get(), 400);
    const QImage shot = card->grab().toImage();
    auto colourAt = [&](const CContactWidget::Row& row) {
        const QRect bg = card->rowBackground(row);
        // Samples one pixel in from the left edge instead of the middle, where a pixel of the
        // row's text could be hit. The images are of one colour, so it does not matter which part
        // of them is stretched there.
        return QColor(shot.pixel(bg.left() + 1, bg.center().y()));
    };
    const QList<CContactWidget::Group>& groups = card->groups();
    // Checked before the loop, because the expected lists are indexed by group.
    QCOMPARE(groups.size(), 3);
    // Indices into kRowColor: four phones give top, middle, middle, bottom, two e-mail addresses
    // give top and bottom, and the single web address gets the single-row image.
    const QList<QList<int>> expected = {{1, 2, 2, 3}, {1, 3}, {0}};
    for (int g = 0; g < 3; ++g)
        for (int i = 0; i < groups[g].rows.size(); ++i)
            QCOMPARE(colourAt(groups[g].rows[i]), kRowColor[expected[g][i]]);
}

// Narrows the pane and widens it again. The narrow card must be taller because its texts wrap into
// more lines, and the way back must give exactly the first height, so nothing of the narrow
// layout, such as a shrunken name font, may be left over.
void TstDetailViews::contactFollowsPaneWidth()
{
    std::unique_ptr<VqContactItem> item(worldContact());
    CContactFrame frame;
    showContact(frame, item.get(), 700);
    const int wideHeight = frame.card()->height();
    frame.resize(280, 400);
    QApplication::processEvents();
    checkContactGeometry(frame);
    QVERIFY(frame.card()->height() > wideHeight);
    frame.resize(700, 400);
    QApplication::processEvents();
    checkContactGeometry(frame);
    QCOMPARE(frame.card()->height(), wideHeight);
    // Long content scrolls vertically only.
    QCOMPARE(frame.scrollArea()->horizontalScrollBar()->isVisible(), false);
}

namespace {

// Translates every text of the two views' contexts into a marked form.
class MarkingTranslator : public QTranslator {
public:
    // A translator without a loaded file counts as empty, and Qt sends no language change event
    // when an empty one is installed. Returning false makes the views hear of it.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "CContactHelper") == 0 || qstrcmp(context, "frmDetailNote") == 0)
            return QStringLiteral("<%1>").arg(QString::fromUtf8(source));
        // A null string tells Qt that there is no translation here, so texts from other contexts
        // keep their source form.
        return QString();
    }
};

} // namespace

void TstDetailViews::contactLanguageChange()
{
    std::unique_ptr<VqContactItem> item(fullContact(false));
    CContactFrame frame;
    showContact(frame, item.get(), 400);
    MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    // Qt passes the language change on to the windows as posted events, so the card has its new
    // texts only after the event loop has run.
    QApplication::processEvents();
    QCOMPARE(frame.card()->groups().first().title.text, QStringLiteral("<Phone>"));
    QCOMPARE(frame.card()->groups().first().rows[0].label.text, QStringLiteral("<Mobile>"));
    // The marked texts are longer than the originals, so the layout must have been done again and
    // not just the strings exchanged.
    checkContactGeometry(frame);
    QCoreApplication::removeTranslator(&marking);
    QApplication::processEvents();
    QCOMPARE(frame.card()->groups().first().title.text, QStringLiteral("Phone"));
}

// Tests the text helper without a view. The date row goes back 31536000 seconds, which is 365
// days, from 2001-01-01; as 2000 was a leap year with 366 days, the result is 2000-01-02 and not
// the first of January.
void TstDetailViews::contactFieldTexts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("shownLabel");
    QTest::addColumn<QString>("shownValue");
    QTest::newRow("known label") << 3 << "HomeFAX" << QStringList{"+1 555 0199"} << "Home Fax" << "+1 555 0199";
    QTest::newRow("custom label kept") << 3 << "Boat" << QStringList{"+1"} << "Boat" << "+1";
    // With an empty label the name of the property's kind takes its place, the same text that the
    // card uses as the group's title.
    QTest::newRow("no label: the kind") << 46 << "" << QStringList{"john.apple"} << "Instant Message"
                                         << "john.apple";
    QTest::newRow("address parts on lines") << 5 << "Work" << QStringList{"1 Main St", "Springfield"} << "Work"
                                            << "1 Main St\nSpringfield";
    // Stored dates are days at midnight UTC: the same day in every time zone.
    QTest::newRow("date") << 12 << "Anniversary" << QStringList{"-31536000"} << "Anniversary" << "2000-01-02";
    // A value that is not a number cannot be turned into a date and is shown as it was stored.
    QTest::newRow("date not a number") << 12 << "Other" << QStringList{"someday"} << "Other" << "someday";
}

void TstDetailViews::contactFieldTexts()
{
    QFETCH(int, type);
    QFETCH(QString, label);
    QFETCH(QStringList, values);
    QFETCH(QString, shownLabel);
    QFETCH(QString, shownValue);
    const CContactHelper helper;
    const VqContactProperty p(type, QString::number(type), label, values);
    QCOMPARE(helper.getPropLabel(&p), shownLabel);
    // The separator between the parts of a value is chosen by the caller. It matters for the
    // address row, whose two parts come out on two lines.
    QCOMPARE(helper.getPropValue(&p, QStringLiteral("\n")), shownValue);
    QCOMPARE(helper.convertLabel(CContactHelper::PROP_KEY_BIRTHDAY, false), QStringLiteral("Birthday"));
    QCOMPARE(CContactHelper::getDateDesc(QDateTime(QDate(2024, 2, 29), QTime(13, 5)), "dd.MM.yyyy hh:mm"),
             QStringLiteral("29.02.2024 13:05"));
    // An invalid date gives an empty text, even with the default format.
    QVERIFY(CContactHelper::getDateDesc(QDateTime()).isEmpty());
}

// ------------------------------------------------------------------ notes

namespace {

// Plain values that can be copied into the test table. The pieces become record objects only when
// a NoteRecord is built from the fixture.
struct NoteFixture {
    QString title;
    QString body;
    bool locked = false;
    QList<VqNoteItem::NotePiece> pieces;  // empty: the record has none
};

VqNoteItem::NotePiece textPiece(const QString& t)
{
    VqNoteItem::NotePiece p;
    p.type = 0;
    p.text = t;
    return p;
}

// A width of 0 leaves the image null, which stands for a picture that could not be loaded. The
// view is expected to leave such a piece out.
VqNoteItem::NotePiece picturePiece(int w, int h, QColor c = Qt::darkGreen)
{
    VqNoteItem::NotePiece p;
    p.type = 1;
    if (w > 0) {
        p.picture = QImage(w, h, QImage::Format_RGB32);
        p.picture.fill(c);
    }
    return p;
}

// A kind that is neither text nor picture. It carries a text so that showing it by mistake would
// add a visible piece.
VqNoteItem::NotePiece otherPiece()
{
    VqNoteItem::NotePiece p = textPiece(QStringLiteral("never shown"));
    p.type = 7;
    return p;
}

// Owns the pieces as a record does and hands the view pointers to them.
struct NoteRecord {
    // Copies each piece to the heap, as addNotePiece() takes pointers. The fixture stays untouched
    // and can serve for several records.
    explicit NoteRecord(const NoteFixture& f)
    {
        for (const VqNoteItem::NotePiece& p : f.pieces)
            item.addNotePiece(new VqNoteItem::NotePiece(p));
    }
    VqNoteItem item{QStringList()};
};

// The lock state is set before title and body, so that setNote() already knows whether to show the
// content or the notice.
void showNote(frmDetailNote& page, const NoteFixture& f, NoteRecord& record)
{
    page.setLocked(f.locked);
    page.setTitle(f.title);
    page.setNote(f.body, record.item.notePieces());
    QApplication::processEvents();
}

} // namespace

Q_DECLARE_METATYPE(NoteFixture)


void TstDetailViews::checkNoteGeometry(frmDetailNote& page)
{
    NoteWidget* view = page.noteWidget();
    // Compared with the viewport, not the page: a visible vertical scroll bar makes the viewport
    // narrower.
    QCOMPARE(view->width(), page.scrollArea()->viewport()->width());
    const QRect visible(0, 0, view->width(), view->height());
    const QFont labelFont = page.findChild<QLabel*>(QStringLiteral("lblTitle"))->font();
    const QFont valueFont = page.findChild<QLabel*>(QStringLiteral("lblTitleValue"))->font();
    // Makes sure the style sheet has taken effect. With equal sizes, a text measured with the
    // wrong one of the two fonts would go unnoticed.
    QVERIFY(labelFont.pixelSize() != valueFont.pixelSize());
    auto fits = [&](const DetailTextItem& item, const QFont& font, const char* what) {
        if (item.text.isEmpty())
            return;
        QVERIFY2(visible.contains(item.rect), what);
        const QRect need = QFontMetrics(font, view).boundingRect(QRect(0, 0, item.rect.width(), 9999), item.flags, item.text);
        QVERIFY2(need.width() <= item.rect.width() && need.height() <= item.rect.height(), what);
    };
    fits(view->titleLabelItem(), labelFont, "title label");
    fits(view->titleValueItem(), valueFont, "title value");
    fits(view->noteLabelItem(), labelFont, "note label");
    QVERIFY(view->titleLabelItem().rect.right() < view->titleValueItem().rect.left());
    // Compared with the value, not the title's label, because a long title wraps and its value
    // reaches further down than the label beside it.
    QVERIFY(view->noteLabelItem().rect.top() > view->titleValueItem().rect.bottom());
    int bottom = view->titleValueItem().rect.bottom();
    if (!view->showsPieces()) {
        fits(view->noteValueItem(), valueFont, "note value");
        return;
    }
    const int valueLeft = view->titleValueItem().rect.left();
    const int valueRight = view->titleValueItem().rect.right();
    for (const NoteWidget::PieceItem& piece : view->pieceItems()) {
        // Null pictures are dropped from the layout, so a piece without a picture here is a text.
        if (piece.picture.isNull()) {
            fits(piece.text, valueFont, "text piece");
        } else {
            QVERIFY(visible.contains(piece.text.rect));
            QCOMPARE(piece.text.rect.size(), piece.picture.size());
            // A picture leaves at least 25 pixels free at the right of the value column. Scaled to
            // the column's width less 25, it ends exactly at this limit.
            QVERIFY(piece.text.rect.right() <= valueRight - 25);
        }
        QVERIFY(piece.text.rect.top() > bottom);
        QCOMPARE(piece.text.rect.left(), valueLeft);
        bottom = piece.text.rect.bottom();
    }
}

void TstDetailViews::noteLayout_data()
{
    QTest::addColumn<NoteFixture>("note");
    QTest::addColumn<int>("width");
    NoteFixture plain{QStringLiteral("Shopping"), QStringLiteral("Shopping\nMilk\nEggs\n") + kLongText, false, {}};
    NoteFixture world{kArabic + kEmoji, kHebrew + QLatin1Char('\n') + kEmoji + QLatin1Char('\n') + kLongWord, false, {}};
    // Mixes long texts, pictures wider and taller than the pane, a small picture, an unknown kind
    // and a null picture. The body is given as well, although the pieces have to replace it.
    NoteFixture pictures{QStringLiteral("Trip") + kLongWord, QStringLiteral("body not shown"), false,
                         {textPiece(QStringLiteral("Day one ") + kLongText), picturePiece(2000, 500),
                          textPiece(kArabic), picturePiece(50, 40), otherPiece(), picturePiece(0, 0),
                          textPiece(kEmoji + kLongWord), picturePiece(300, 900)}};
    NoteFixture missing{QString(), QString(), false, {}};
    // Has a piece although it is locked, so the test meets a record whose content must stay hidden
    // behind the notice.
    NoteFixture locked{QStringLiteral("Secret"), QString(), true, {textPiece(QStringLiteral("hidden"))}};
    for (int width : {240, 420, 900}) {
        const QByteArray w = QByteArray::number(width);
        QTest::newRow("plain " + w) << plain << width;
        QTest::newRow("rtl, emoji, long words " + w) << world << width;
        QTest::newRow("text and pictures " + w) << pictures << width;
        QTest::newRow("no title, no body " + w) << missing << width;
        QTest::newRow("locked " + w) << locked << width;
    }
}

// The record is declared after the page and so is destroyed first. That is allowed because the
// page must not keep pointers to the pieces, which notePiecesAndLock() checks.
void TstDetailViews::noteLayout()
{
    QFETCH(NoteFixture, note);
    QFETCH(int, width);
    frmDetailNote page;
    page.resize(width, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    NoteRecord record(note);
    showNote(page, note, record);
    checkNoteGeometry(page);
    QVERIFY(!page.grab().toImage().isNull());
}

void TstDetailViews::notePiecesAndLock()
{
    frmDetailNote page;
    page.resize(420, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    NoteWidget* view = page.noteWidget();
    // Measures the value column with a trivial note first, so that the expected picture width
    // below follows the pane and the fonts and is not a fixed number.
    const int valueWidth = [&] {
        NoteFixture f{QStringLiteral("t"), QStringLiteral("b"), false, {}};
        NoteRecord r(f);
        showNote(page, f, r);
        return view->titleValueItem().rect.width();
    }();

    // Pieces replace the body: texts and pictures in order, skipped kinds
    // and null pictures left out; wide pictures are scaled to the column.
    NoteFixture f{QStringLiteral("Trip"), QStringLiteral("body"), false,
                  {textPiece(QStringLiteral("one")), picturePiece(2000, 500), otherPiece(), picturePiece(0, 0),
                   picturePiece(50, 40), textPiece(QStringLiteral("two"))}};
    NoteRecord record(f);
    showNote(page, f, record);
    QVERIFY(view->showsPieces());
    const QList<NoteWidget::PieceItem>& items = view->pieceItems();
    // Six pieces go in; the unknown kind and the null picture are left out, so four remain, in
    // their original order.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0].text.text, QStringLiteral("one"));
    QCOMPARE(items[1].picture.width(), valueWidth - 25);
    // The height must keep the ratio of 2000 to 500: in a column 325 wide the picture would be
    // 300x75. One pixel is allowed for rounding.
    QVERIFY(qAbs(items[1].picture.height() - 500.0 * (valueWidth - 25) / 2000) <= 1);
    // After a text, a picture starts 13 below the text's bottom(): with the text ending at 99, the
    // picture starts at 112.
    QCOMPARE(items[1].text.rect.top(), items[0].text.rect.bottom() + 1 + 6 + 12 / 2);
    QCOMPARE(items[2].picture.size(), QSize(50, 40));
    // After a picture the next one starts 6 below its bottom(), without the extra space that
    // follows a text: an end at 99 gives a start at 105.
    QCOMPARE(items[2].text.rect.top(), items[1].text.rect.bottom() + 6);
    QCOMPARE(items[3].text.text, QStringLiteral("two"));
    // The first piece stands where the body would.
    QCOMPARE(items[0].text.rect.top(), view->noteLabelItem().rect.top());
    const QImage shot = view->grab().toImage();
    // Shows that the picture is really painted at the place the layout reports. It is of one
    // colour, so scaling does not change the pixel in its centre.
    QCOMPARE(QColor(shot.pixel(items[1].text.rect.center())), QColor(Qt::darkGreen));

    // An empty list of pieces shows the body.
    QList<VqNoteItem::NotePiece*> none;
    page.setNote(QStringLiteral("the body"), &none);
    QVERIFY(!view->showsPieces());
    QCOMPARE(view->noteValueItem().text, QStringLiteral("the body"));

    // Locked: the notice four lines down and none of the pieces, until unlocked.
    page.setLocked(true);
    page.setTitle(QStringLiteral("Secret"));
    page.setNote(QString(), record.item.notePieces());
    QVERIFY(!view->showsPieces());
    // The notice takes the place of the body, with four line breaks in front that move it down.
    // The title stays readable while the note is locked.
    QCOMPARE(view->noteValueItem().text, QStringLiteral("\n\n\n\nThe note is locked"));
    QCOMPARE(view->titleValueItem().text, QStringLiteral("Secret"));
    page.setLocked(false);
    page.setNote(QString(), record.item.notePieces());
    QVERIFY(view->showsPieces());

    // The page keeps no pointer into a record that is gone.
    {
        // This record and its pieces are destroyed at the closing brace. The resize after it
        // forces a new layout, which must work from the view's own copies and still give four
        // pieces.
        NoteRecord brief(f);
        page.setNote(QString(), brief.item.notePieces());
    }
    page.resize(300, 300);
    QApplication::processEvents();
    QCOMPARE(view->pieceItems().size(), 4);
}

void TstDetailViews::noteFollowsViewportWidth()
{
    // Built small, then put in a wide pane: the view takes the viewport's
    // width, not the width it had when it was built.
    QWidget pane;
    // Created with a parent and without a size of its own. The pane owns the page and deletes it
    // at the end of the test.
    auto* page = new frmDetailNote(&pane);
    pane.resize(900, 300);
    page->setGeometry(0, 0, 900, 300);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    NoteFixture f{QStringLiteral("Trip"), QString(), false,
                  {textPiece(kLongText), picturePiece(2000, 500), textPiece(kLongText)}};
    NoteRecord record(f);
    showNote(*page, f, record);
    checkNoteGeometry(*page);
    const int wideHeight = page->noteWidget()->height();
    const int widePicture = page->noteWidget()->pieceItems()[1].picture.width();
    // Most of the 900 pixels must reach the view; the margin leaves room for the scroll bar and
    // the frame.
    QVERIFY(page->noteWidget()->width() > 800);

    page->setGeometry(0, 0, 300, 300);
    QApplication::processEvents();
    checkNoteGeometry(*page);
    // With less width the texts wrap into more lines. They outweigh the picture, which gets lower
    // as it gets narrower.
    QVERIFY(page->noteWidget()->height() > wideHeight);
    QVERIFY(page->noteWidget()->pieceItems()[1].picture.width() < widePicture);
    // The scroll bar takes its width from the viewport, so the geometry check above also covers a
    // view that had to give way to it.
    QVERIFY(page->scrollArea()->verticalScrollBar()->isVisible());

    page->setGeometry(0, 0, 900, 300);
    QApplication::processEvents();
    checkNoteGeometry(*page);
    // Back at the first size, height and picture width must be exactly as before. A picture scaled
    // up from its narrow copy, or a width that was kept, would show here.
    QCOMPARE(page->noteWidget()->height(), wideHeight);
    QCOMPARE(page->noteWidget()->pieceItems()[1].picture.width(), widePicture);
}

// Uses a locked note because the notice, unlike a title or body, is a text of the program and has
// to follow the language without the note being set again.
void TstDetailViews::noteLanguageChange()
{
    frmDetailNote page;
    page.resize(400, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    NoteFixture f{QStringLiteral("Secret"), QString(), true, {}};
    NoteRecord record(f);
    showNote(page, f, record);
    MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    QApplication::processEvents();
    QCOMPARE(page.noteWidget()->titleLabelItem().text, QStringLiteral("<Title>"));
    // The line breaks stand outside the marks: they are added to the translated text and are not
    // part of it.
    QCOMPARE(page.noteWidget()->noteValueItem().text, QStringLiteral("\n\n\n\n<The note is locked>"));
    checkNoteGeometry(page);
    QCoreApplication::removeTranslator(&marking);
    QApplication::processEvents();
    QCOMPARE(page.noteWidget()->titleLabelItem().text, QStringLiteral("Title"));
}

// Supplies main() with a QApplication, which the widgets and the style sheet need. The moc file is
// included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(TstDetailViews)
#include "tst_detailviews.moc"
