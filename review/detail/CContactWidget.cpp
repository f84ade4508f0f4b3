/*
 * Turns one contact record into measured text blocks and paints them. refresh() rebuilds the model
 * (photo, header lines, groups of rows), layoutContent() gives the texts their rectangles and sets
 * the widget's height, and paintEvent() draws from those stored rectangles. A width change repeats
 * only the layout. A language change repeats the whole refresh, because labels and titles are
 * fetched while the model is built. Hidden labels supply fonts to both layout and painting, so
 * both steps must ask the same label for the same text.
 */
#include "CContactWidget.h"

#include <CCommonUtils.h>
#include <CContactHelper.h>
#include <HiDpiImage.h>
#include <JxResourceMgr.h>
#include <Log.h>
#include <UICommonUtils.h>
#include <VqRecords.h>

#include <QEvent>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <qdrawutil.h>

#include <algorithm>

namespace {

// Groups appear in this order of property type; a type missing from the list is collected by
// refresh() but gets no group. At 12 the birthday group comes first, then the properties of type
// 12 themselves.
const int kPropertyOrder[] = {3, 4, 22, 5, 12, 23, 46, 13};
const int kDroppedType = 16;
const int kBirthdayBefore = 12;

// Fills in the text only. Flags and rectangle come from layoutContent(), so an item made here has
// to be laid out before it is drawn.
DetailTextItem textItem(const QString& text)
{
    DetailTextItem item;
    item.text = CCommonUtils::normalizeStringForSurrogate(text);
    return item;
}

CContactWidget::Row makeRow(const QString& label, const QString& value, bool whole = false)
{
    return {textItem(label), textItem(value), whole};
}

// Phone numbers and e-mail addresses are never broken over lines.
const int kPhoneType = 3;
const int kEmailType = 4;

// A large name beside the photo: a word broken in two ("Ap" / "pleseed")
// reads worse than a smaller font, so the font shrinks until the longest
// word fits the column, to two thirds of its size at the most; past that
// the word still breaks.
QFont fittedNameFont(QFont font, const QString& name, int width, QPaintDevice* device)
{
    // Dropping empty parts means a blank name yields no words and keeps the full-size font.
    const QStringList words = name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // pixelSize() is -1 for a font given in points. The size is then read, stepped and set in
    // points, half a point at a time instead of one pixel.
    const bool pixels = font.pixelSize() > 0;
    const qreal full = pixels ? font.pixelSize() : font.pointSizeF();
    if (full <= 0 || words.isEmpty())
        return font;
    const auto widest = [&](const QFont& f) {
        const QFontMetrics fm(f, device);
        int w = 0;
        for (const QString& word : words)
            w = qMax(w, fm.horizontalAdvance(word));
        return w;
    };
    // A 20 px font is tried at 20, 19 and so on down to 14, since the limit is 13.33; the first
    // size whose widest word fits wins.
    for (qreal size = full; size >= full * 2 / 3; size -= pixels ? 1 : 0.5) {
        if (pixels)
            font.setPixelSize(int(size));
        else
            font.setPointSizeF(size);
        if (widest(font) <= width)
            return font;
    }
    // Nothing fitted: the font still carries the smallest size tried.
    return font;
}

// The separator appears only between two non-empty texts, so a missing half leaves no stray space
// or dash.
QString joinNonEmpty(const QString& a, const QString& b, const QString& separator)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a + separator + b;
}

} // namespace

CContactWidget::CContactWidget(QWidget* parent)
    : QWidget(parent)
    , m_columnGap(detailScaled(12))
    , m_lineSpacing(detailScaled(12))
    , m_groupSpacing(detailScaled(18))
    , m_labelWidth(detailScaled(70))
{
    // The skin's background is drawn under the painted content.
    setAttribute(Qt::WA_StyledBackground);
    // Invisible labels the skin styles; the card paints with their font and colour.
    auto carrier = [this](const char* name) {
        // Being a named child lets the skin's rules reach the label and ties its lifetime to the
        // card.
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->hide();
        return l;
    };
    m_nameCarrier = carrier("nameLabel");
    m_tagCarrier = carrier("tagLabel");
    m_groupCarrier = carrier("grpLabel");
    m_deletedMark.load(JxResourceMgr::instance()->productResourceRoot() + QStringLiteral("/DataExport/deleted.png"));
}

CContactWidget::~CContactWidget() = default;

// Keeps both pointers without owning them; the item must stay valid while it is set, because a
// language change reads it again. With either pointer null, refresh() returns at once and leaves
// the shown content alone, which is why CContactFrame::clear() calls clear() first.
bool CContactWidget::setContact(VqContactItem* item, IBackupContact* reader)
{
    m_contact = item;
    m_reader = reader;
    refresh();
    return true;
}

// Empties the contact's content but keeps the skin's pictures and the two contact pointers. A
// later language change would therefore fill the card again unless the pointers are reset as well.
void CContactWidget::clear()
{
    m_photo = QPixmap();
    m_deleted = false;
    for (DetailTextItem* t : {&m_name, &m_line2, &m_line3, &m_line4, &m_line5})
        t->text.clear();
    m_groups.clear();
}

// Only stored here; the text columns take it into account at the next layoutContent().
void CContactWidget::setScrollBarWidth(int width)
{
    m_scrollBarWidth = width;
}

QPixmap CContactWidget::loadPicture(const QString& path)
{
    if (path.isEmpty())
        return QPixmap();
    float ratio = 1.0f;
    const QString file = resolveHiDpiImagePath(path, &ratio);
    QPixmap pix(file);
    // With the ratio set, the picture keeps its logical size when a denser file was chosen.
    // pictureRect() and deletedMarkRect() divide by it.
    if (!pix.isNull())
        pix.setDevicePixelRatio(ratio);
    return pix;
}

// The text "1,2,3,4" becomes top 1, right 2, bottom 3, left 4, reordered because QMargins takes
// left first. Fewer than four parts leave the margins as they were, and a part that is not a
// number counts as 0.
void CContactWidget::parseBorder(const QString& text, QMargins& margins)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 4)
        return;
    // top, right, bottom, left
    margins = QMargins(parts[3].trimmed().toInt(), parts[0].trimmed().toInt(), parts[1].trimmed().toInt(),
                       parts[2].trimmed().toInt());
}

// Also fixes the size of the photo box, which refresh() scales photos into and the header column
// starts beside. A picture 200 pixels wide at ratio 2 is 100 logical pixels, so the box is 150
// wide at zoom 1.5. A picture that fails to load gives a box of 100 x 100 before zoom.
void CContactWidget::setDefaultContactImage(const QString& path)
{
    m_defaultPicture = loadPicture(path);
    QSize box;
    if (!m_defaultPicture.isNull()) {
        const qreal dpr = m_defaultPicture.devicePixelRatio();
        box = QSize(qRound(m_defaultPicture.width() / dpr), qRound(m_defaultPicture.height() / dpr));
    }
    if (box.width() <= 0 || box.height() <= 0)
        box = QSize(100, 100);
    const double zoom = JxResourceMgr::getZoomDPI();
    m_photoBoxSize = QSize(qRound(box.width() * zoom), qRound(box.height() * zoom));
}

QFont CContactWidget::carrierFont(QLabel* carrier) const
{
    // A label that was never shown has not been polished yet; without this its font would not be
    // the one from the style sheet.
    carrier->ensurePolished();
    return carrier->font();
}

QColor CContactWidget::carrierColor(QLabel* carrier) const
{
    carrier->ensurePolished();
    return carrier->palette().color(QPalette::WindowText);
}

void CContactWidget::refresh()
{
    if (!m_contact || !m_reader)
        return;
    clear();
    const VqContactPrivate* record = m_contact->detailContent();
    m_deleted = m_contact->flag(ItemDeleted);
    // Without a detail record the card shows just the name. The deleted flag was read before this
    // point, so the mark still appears.
    if (!record) {
        m_name = textItem(m_contact->value(0));
        layoutContent();
        update();
        return;
    }

    // Data that cannot be decoded leaves m_photo null, and shownPicture() falls back to the
    // default picture.
    if (!record->photo().isEmpty() && m_photo.loadFromData(record->photo())) {
        const QSize box = m_photoBoxSize.isValid() ? m_photoBoxSize : QSize(100, 100);
        // Photos are only ever shrunk: in a 100 x 100 box, 200 x 100 becomes 100 x 50, while a
        // smaller photo keeps its size and is centred by pictureRect().
        if (m_photo.width() > box.width() || m_photo.height() > box.height())
            m_photo = m_photo.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    m_name = textItem(m_contact->value(0));
    m_line2 = textItem(joinNonEmpty(record->headerText(0), record->headerText(1), QStringLiteral(" ")));
    const QString c = record->headerText(2);
    // An empty text must stay empty instead of becoming a pair of quotes, as layoutContent() skips
    // only empty lines.
    m_line3 = textItem(c.isEmpty() ? c : QLatin1Char('"') + c + QLatin1Char('"'));
    m_line4 = textItem(joinNonEmpty(record->headerText(3), record->headerText(4), QStringLiteral(" - ")));
    m_line5 = textItem(record->headerText(5));

    // Collected by type first, so groups follow kPropertyOrder while rows inside a group keep the
    // record's order.
    QMap<int, QList<VqContactProperty*>> byType;
    for (VqContactProperty* p : record->properties())
        if (p && p->propType() != kDroppedType)
            byType[p->propType()].append(p);

    CContactHelper helper;
    for (int code : kPropertyOrder) {
        if (code == kBirthdayBefore) {
            // Points into m_groups, so it holds only until the next append there. Both birthday
            // rows are written before this code's own group is appended below.
            Group* birthday = nullptr;
            if (!record->birthday().isEmpty()) {
                // A birthday is a day stored at midnight UTC: read in UTC it
                // is the same day west of Greenwich too.
                const QDateTime when = CCommonUtils::buildDateTimeBase2001(record->birthday().toDouble()).toUTC();
                m_groups.append({textItem(helper.groupLabelForBirthday()),
                                 {makeRow(helper.convertLabel(CContactHelper::PROP_KEY_BIRTHDAY, true),
                                          CContactHelper::getDateDesc(when))}});
                birthday = &m_groups.last();
            }
            // The second birthday joins the group of the first, or opens the group itself when
            // there is no first one.
            if (record->getAltBirthdayType() != 0) {
                QString desc = record->getAltBirthdayDesc();
                if (JxResourceMgr::instance()->currentLanguage() == QLatin1String("ja"))
                    UICommonUtils::normalizeLunarText(desc);
                if (!birthday) {
                    m_groups.append({textItem(helper.groupLabelForBirthday()), {}});
                    birthday = &m_groups.last();
                }
                birthday->rows.append(makeRow(record->getAltBirthdayLabel(), desc));
            }
        }
        Group group;
        for (const VqContactProperty* p : byType.value(code)) {
            group.rows.append(makeRow(helper.getPropLabel(p), helper.getPropValue(p, QStringLiteral("\n")),
                                      code == kPhoneType || code == kEmailType));
            // Deleted contacts show extra rows directly after the property they belong to, sorted
            // by key because they come from a QMap.
            if (m_deleted) {
                QMap<QString, QString> hidden;
                helper.getHiddenProperty(p, hidden);
                for (auto it = hidden.cbegin(); it != hidden.cend(); ++it)
                    group.rows.append(makeRow(it.key(), it.value()));
            }
        }
        // A type without properties gets no title either.
        if (!group.rows.isEmpty()) {
            group.title = textItem(helper.convertGroupLabel(code));
            m_groups.append(group);
        }
    }
    if (!record->notes().isEmpty())
        m_groups.append({textItem(helper.groupLabelForNotes()),
                         {makeRow(helper.convertLabel(CContactHelper::PROP_KEY_NOTES, true), record->notes())}});

    layoutContent();
    update();
}

// Needs the model complete and changes only geometry and the name's font, so it can run again for
// a new width without reading the record.
void CContactWidget::layoutContent()
{
    const int W = width();
    const int H = m_columnGap;
    const int S = m_lineSpacing;
    const QSize boxSize = m_photoBoxSize.isValid() ? m_photoBoxSize : QSize(100, 100);
    // Recorded before the resize() at the end: the resize event that call raises finds the same
    // width and does not start another layout.
    m_laidOutWidth = W;

    // Header column beside the photo.
    const int headerX = m_marginLeft + boxSize.width() + H;
    // At zoom 1 with a 100 pixel box and the default sizes, a card 380 wide gives headerX 121 and
    // a column of 380 - 121 - 9 - 12 - 6 = 232.
    const int headerWidth = W - headerX - m_marginRight - m_scrollBarWidth - H / 2;
    const int headerSpacing = detailScaled(6);
    const int headerAlign = Qt::AlignLeft | Qt::AlignVCenter;
    QPoint pos(headerX, m_marginTop);
    m_nameFont = fittedNameFont(carrierFont(m_nameCarrier), m_name.text, headerWidth, this);
    int headerHeight = layoutDetailText(m_name, headerAlign, pos, headerWidth, m_nameFont, headerSpacing, this);
    for (DetailTextItem* line : {&m_line2, &m_line3, &m_line4, &m_line5})
        if (!line->text.isEmpty())
            headerHeight += layoutDetailText(*line, headerAlign, pos, headerWidth, font(), headerSpacing, this);

    m_photoBox = QRect(QPoint(m_marginLeft, m_marginTop), boxSize);
    // The groups start below the taller of photo and header.
    int y = m_marginTop + qMax(boxSize.height(), headerHeight);

    const int labelX = m_marginLeft + H / 2;
    const int valueX = labelX + m_labelWidth + H;
    // For the same 380 wide card, labels start at 15, values at 97, and the value column is 256
    // wide. A title may use 338, the full span from label to the value's right edge.
    const int valueWidth = W - H / 2 - m_scrollBarWidth - valueX - m_marginRight;
    const int titleWidth = W - H / 2 - m_scrollBarWidth - labelX - m_marginRight;
    const QFont titleFont = carrierFont(m_groupCarrier);
    const QFont labelFont = carrierFont(m_tagCarrier);
    const int rowAlign = Qt::AlignLeft | Qt::AlignTop;
    for (Group& group : m_groups) {
        y += m_groupSpacing;
        if (!group.title.text.isEmpty()) {
            QPoint p(labelX, y);
            layoutDetailText(group.title, Qt::AlignLeft | Qt::AlignVCenter, p, titleWidth, titleFont, S, this);
            y = p.y();
        }
        const DetailPairColumns columns{labelX, m_labelWidth, valueX, valueWidth, rowAlign, rowAlign};
        for (Row& row : group.rows)
            y = layoutDetailPair(row.label, row.value, columns, y, labelFont, font(), S, row.whole, this);
    }
    // The width stays as given; only the height follows the content, which is what the surrounding
    // scroll area scrolls over.
    resize(W, y + m_groupSpacing + m_marginBottom);
}

void CContactWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The card follows the width of its pane; texts wrap anew for it.
    if (width() != m_laidOutWidth && m_contact && m_reader)
        layoutContent();
}

// Three rows give top, middle, bottom; two give top and bottom. The result indexes m_rowImage and
// m_rowBorder.
CContactWidget::RowKind CContactWidget::rowKind(int row, int rowCount)
{
    if (rowCount <= 1)
        return SingleRow;
    if (row == 0)
        return TopRow;
    return row == rowCount - 1 ? BottomRow : MiddleRow;
}

// Growing by half the line spacing undoes the offset the layout put above and below the text, so
// the backgrounds of neighbouring rows meet without a gap.
QRect CContactWidget::rowBackground(const Row& row) const
{
    const int H = m_columnGap;
    const int S = m_lineSpacing;
    // Beside or under its label, the value is inside the row's box.
    return row.label.rect.united(row.value.rect).adjusted(-H / 2, -S / 2, H / 2, S / 2);
}

const QPixmap& CContactWidget::shownPicture() const
{
    return m_photo.isNull() ? m_defaultPicture : m_photo;
}

QRect CContactWidget::pictureRect() const
{
    const QPixmap& pix = shownPicture();
    if (pix.isNull())
        return QRect();
    // The contact's photo is drawn at its pixel size, the skin's picture at its logical size.
    const QSize size = m_photo.isNull() ? (QSizeF(pix.size()) / pix.devicePixelRatio()).toSize() : pix.size();
    QRect r(QPoint(0, 0), size);
    r.moveCenter(m_photoBox.center());
    return r;
}

QRect CContactWidget::deletedMarkRect() const
{
    if (!m_deleted || m_deletedMark.isNull() || m_photoBox.isNull())
        return QRect();
    const QSize s = (QSizeF(m_deletedMark.size()) / m_deletedMark.devicePixelRatio()).toSize();
    // QRect::right() is the last pixel inside, hence the + 1: with a box from 9 to 108, a mark 24
    // wide starts at 85 and ends at 108.
    return QRect(m_photoBox.right() - s.width() + 1, m_photoBox.bottom() - s.height() + 1, s.width(), s.height());
}

// Order matters: the mark goes over the picture, and each row's background is drawn before its
// texts. Fonts must equal those used in layoutContent(), or texts no longer match their
// rectangles.
void CContactWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap& pix = shownPicture();
    if (!pix.isNull())
        painter.drawPixmap(pictureRect(), pix);
    const QRect mark = deletedMarkRect();
    if (!mark.isNull())
        painter.drawPixmap(mark, m_deletedMark);

    drawDetailText(painter, m_name, m_nameFont, carrierColor(m_nameCarrier));
    const QColor textColor = palette().color(QPalette::WindowText);
    for (const DetailTextItem* line : {&m_line2, &m_line3, &m_line4, &m_line5})
        drawDetailText(painter, *line, font(), textColor);

    const QFont titleFont = carrierFont(m_groupCarrier);
    const QColor titleColor = carrierColor(m_groupCarrier);
    const QFont labelFont = carrierFont(m_tagCarrier);
    const QColor labelColor = carrierColor(m_tagCarrier);
    for (const Group& group : m_groups) {
        drawDetailText(painter, group.title, titleFont, titleColor);
        for (int i = 0; i < group.rows.size(); ++i) {
            const Row& row = group.rows[i];
            const RowKind kind = rowKind(i, group.rows.size());
            const QPixmap& bg = m_rowImage[kind];
            if (!bg.isNull()) {
                const QMargins& m = m_rowBorder[kind];
                // The border margins keep their size and the middle is stretched, so one image
                // serves rows of any height.
                qDrawBorderPixmap(&painter, rowBackground(row), m, bg, bg.rect(), m, QTileRules(Qt::StretchTile));
            }
            drawDetailText(painter, row.label, labelFont, labelColor);
            drawDetailText(painter, row.value, font(), textColor);
        }
    }
}

void CContactWidget::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        Log("I18N:Contact", 1, " Before ui update");
        refresh();
        Log("I18N:Contact", 1, " After ui update");
    }
}
