/*
 * Lays a note's title, notice, other fields and body out in two columns, then paints them from
 * stored rectangles. setNotice and setFields only store their input; setContent turns everything
 * into items and, on an active view, has layoutContent place them and return the height the widget
 * is resized to. paintEvent works out no positions. resizeEvent repeats the layout for a new
 * width, and m_laidOutWidth keeps the height change that follows from starting it again.
 */
#include "NoteWidget.h"

#include <CCommonUtils.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>

namespace {

const int kPictureInset = 25;  // pictures stay this much narrower than the column
const int kPictureGap = 6;     // space above each picture

} // namespace

NoteWidget::NoteWidget(QWidget* parent)
    : QWidget(parent)
    , m_columnGap(detailScaled(12))
    , m_lineSpacing(detailScaled(12))
    , m_labelWidth(detailScaled(55))
{
    // The skin's background is drawn under the painted content.
    setAttribute(Qt::WA_StyledBackground);
}

NoteWidget::~NoteWidget() = default;

// Neither lays out nor repaints, so it belongs before setContent, which skips the layout while the
// view is inactive.
void NoteWidget::setActive(bool active)
{
    m_active = active;
}

void NoteWidget::setNotice(const QString& text)
{
    m_noticeText = text;
}

void NoteWidget::setFields(const QList<QPair<QString, QString>>& fields)
{
    m_fieldTexts = fields;
}

bool NoteWidget::setContent(QLabel* titleLabel, QLabel* titleValue, QLabel* noteLabel, QLabel* noteValue,
                            QList<VqNoteItem::NotePiece*>* pieces)
{
    // Qt puts off applying style sheet fonts and colours until a widget is shown. The page keeps
    // these labels hidden, so they are polished here before being read. The title pair serves all
    // rows.
    titleLabel->ensurePolished();
    titleValue->ensurePolished();
    m_labelFont = titleLabel->font();
    m_valueFont = titleValue->font();
    m_labelColor = titleLabel->palette().color(QPalette::WindowText);
    m_valueColor = titleValue->palette().color(QPalette::WindowText);
    auto take = [](DetailTextItem& item, QLabel* label) {
        // A fresh item also drops the old elided text, which shown() would prefer to the new text.
        item = DetailTextItem();
        item.text = CCommonUtils::normalizeStringForSurrogate(label->text());
    };
    take(m_titleLabel, titleLabel);
    take(m_titleValue, titleValue);
    take(m_noteLabel, noteLabel);
    take(m_noteValue, noteValue);
    m_notice = DetailTextItem();
    m_notice.text = m_noticeText;
    m_fieldItems.clear();
    for (const auto& field : qAsConst(m_fieldTexts)) {
        FieldItem item;
        item.label.text = CCommonUtils::normalizeStringForSurrogate(field.first);
        item.value.text = CCommonUtils::normalizeStringForSurrogate(field.second);
        m_fieldItems.append(item);
    }
    m_hasPieces = pieces && !pieces->isEmpty();
    m_pieces.clear();
    if (m_hasPieces)
        for (const VqNoteItem::NotePiece* piece : *pieces)
            if (piece)
                m_pieces.append(*piece);
    m_pieceItems.clear();
    if (!m_active)
        return true;
    // layoutContent has already recorded this width, so the resizeEvent caused by a new height
    // stops at its width test. An unchanged height causes no event, hence the update().
    resize(width(), layoutContent());
    update();
    return true;
}

int NoteWidget::layoutContent()
{
    const int W = width();
    const int H = m_columnGap;
    const int S = m_lineSpacing;
    m_laidOutWidth = W;
    m_pieceItems.clear();

    // The label column is as wide as its longest label ("Completed",
    // "Location"), within two fifths of the view: a label is never broken.
    int labelWidth = m_labelWidth;
    {
        const QFontMetrics fm(m_labelFont, this);
        auto widen = [&](const QString& text) { labelWidth = qMax(labelWidth, fm.horizontalAdvance(text) + 1); };
        widen(m_titleLabel.text);
        widen(m_noteLabel.text);
        for (const FieldItem& field : qAsConst(m_fieldItems))
            widen(field.label.text);
        // At 300 wide the cap is 120: a longest label of 80 gives a column of 80, one of 150 gives
        // 120. At 100 wide two fifths is only 40, so a base width of 55 holds instead.
        labelWidth = qMin(labelWidth, qMax(m_labelWidth, W * 2 / 5));
    }
    const int labelX = m_marginLeft + H / 2;
    const int valueX = labelX + labelWidth + H;
    // Room for the scroll bar, half a gap and the margin stays free on the right. With W 300, H 12
    // and a label column of 55, labelX is 15, valueX 82 and valueWidth 191.
    const int valueWidth = W - m_scrollBarWidth - H / 2 - m_marginRight - valueX;
    const int labelAlign = Qt::AlignRight | Qt::AlignTop;
    const int valueAlign = Qt::AlignLeft | Qt::AlignTop;
    int y = m_marginTop;

    // Labels are measured in the label font, values in the value font: the
    // fonts they are painted with.
    auto pair = [&](DetailTextItem& label, DetailTextItem& value) {
        // Each side moves its own point down from the same y, and the lower one starts the next
        // row. Text heights 20 and 60 with spacing 12 from y 9 give two rectangles 60 tall and
        // return 81.
        QPoint lp(labelX, y), vp(valueX, y);
        layoutDetailText(label, labelAlign, lp, labelWidth, m_labelFont, S, this);
        layoutDetailText(value, valueAlign, vp, valueWidth, m_valueFont, S, this);
        const int h = qMax(label.rect.height(), value.rect.height());
        label.rect.setHeight(h);
        value.rect.setHeight(h);
        return qMax(lp.y(), vp.y());
    };
    y = pair(m_titleLabel, m_titleValue);
    if (!m_notice.text.isEmpty()) {
        QPoint p(valueX, y);
        layoutDetailText(m_notice, valueAlign, p, valueWidth, m_valueFont, S, this);
        y = p.y();
    }
    // A field's value (a date, a place, a list's name) reads on one line:
    // without room beside its label it goes under it.
    const DetailPairColumns columns{labelX, labelWidth, valueX, valueWidth, labelAlign, valueAlign};
    for (FieldItem& field : m_fieldItems)
        y = layoutDetailPair(field.label, field.value, columns, y, m_labelFont, m_valueFont, S, false, this);
    const int noteTop = y;
    // The label needs its rectangle either way. With pieces, y then goes back to noteTop so that
    // the first piece starts on the label's row.
    y = pair(m_noteLabel, m_noteValue);
    if (showsPieces()) {
        y = noteTop;
        for (const VqNoteItem::NotePiece& piece : m_pieces) {
            if (piece.type == 0) {
                PieceItem item;
                item.text.text = CCommonUtils::normalizeStringForSurrogate(piece.text);
                QPoint p(valueX, y);
                layoutDetailText(item.text, valueAlign, p, valueWidth, m_valueFont, S, this);
                y = p.y();
                m_pieceItems.append(item);
            } else if (piece.type == 1 && !piece.picture.isNull()) {
                PieceItem item;
                item.picture = piece.picture;
                const int maxWidth = valueWidth - kPictureInset;
                // Only shrinks. Scaling to a width of zero or less would give a null image, which
                // paintEvent takes for a text piece. m_pieces keeps the full-size picture, so a
                // wider column later scales from that.
                if (item.picture.width() > maxWidth && maxWidth > 0)
                    item.picture = item.picture.scaledToWidth(maxWidth, Qt::SmoothTransformation);
                // With valueWidth 191 the limit is 166, so a picture of 400 by 200 becomes 166 by
                // 83; from y 81 its top is 87 and y becomes 169.
                item.text.rect = QRect(QPoint(valueX, y + kPictureGap), item.picture.size());
                y = item.text.rect.bottom();
                m_pieceItems.append(item);
            }
        }
    }
    return y + m_marginBottom;
}

void NoteWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Following the pane's width: wrap and scale anew, keep the new height.
    if (m_active && width() != m_laidOutWidth)
        resize(width(), layoutContent());
}

void NoteWidget::paintEvent(QPaintEvent* e)
{
    if (!m_active) {
        QWidget::paintEvent(e);
        return;
    }
    QPainter painter(this);
    drawDetailText(painter, m_titleLabel, m_labelFont, m_labelColor);
    drawDetailText(painter, m_noteLabel, m_labelFont, m_labelColor);
    drawDetailText(painter, m_titleValue, m_valueFont, m_valueColor);
    for (const FieldItem& field : qAsConst(m_fieldItems)) {
        drawDetailText(painter, field.label, m_labelFont, m_labelColor);
        drawDetailText(painter, field.value, m_valueFont, m_valueColor);
    }
    if (!m_notice.text.isEmpty())
        drawDetailText(painter, m_notice, m_valueFont, m_labelColor);
    // m_noteValue has a rectangle even when pieces are shown; drawing both would print one over
    // the other.
    if (!showsPieces()) {
        drawDetailText(painter, m_noteValue, m_valueFont, m_valueColor);
        return;
    }
    for (const PieceItem& item : m_pieceItems) {
        if (!item.picture.isNull())
            painter.drawImage(item.text.rect.topLeft(), item.picture);
        else
            drawDetailText(painter, item.text, m_valueFont, m_valueColor);
    }
}
