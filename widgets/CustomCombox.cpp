/*
 * Keeps the row texts and data in two parallel lists beside blank list items, so the delegate
 * paints the drop-down rows and the combo box paints its own current text. A press on a delete
 * icon goes from the delegate to scheduleRemoval, which marks the row and starts a short timer;
 * the mark makes hidePopup ignore one close request, and the timer removes the row. Texts, data
 * and items must stay equal in number and order, since a row index addresses all three.
 */
#include "CustomCombox.h"

#include "Framework.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimer>

PrivateListWidgetDelegate::PrivateListWidgetDelegate(PrivateListWidget* list, CustomCombox* combo)
    : QStyledItemDelegate(list)
    , m_list(list)
    , m_combo(combo)
{
}

PrivateListWidgetDelegate::~PrivateListWidgetDelegate() = default;

QRect PrivateListWidgetDelegate::deleteIconRect(const QRect& row) const
{
    const QPixmap& pic = m_list->deletePixmap();
    // Converts to logical pixels: a 32 pixel picture at ratio 2 takes 16. Without a picture the
    // rectangle is empty and contains no point.
    const QSize size = pic.isNull() ? QSize() : pic.size() / pic.devicePixelRatio();
    QRect r(QPoint(0, 0), size);
    r.moveCenter(QPoint(row.left() + m_combo->textOffset() + size.width() / 2, row.top() + row.height() / 2));
    return r;
}

void PrivateListWidgetDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    // The base class draws background and selection; the items hold no text, so the row's text is
    // added below.
    QStyledItemDelegate::paint(painter, option, index);
    const QRect row = option.rect;
    int textLeft = row.left() + m_combo->textOffset();
    const QPixmap& pic = m_list->deletePixmap();
    if (!pic.isNull()) {
        painter->drawPixmap(deleteIconRect(row), pic);
        // The text starts after the combo box's icon width plus 5: offset 4 and icon width 16 put
        // it at 25.
        textLeft += m_combo->iconSize().width() + 5;
    }
    if (!index.isValid() || index.row() >= m_list->texts().size())
        return;
    // QRect::right() is the last pixel inside, hence the + 1: a row from 0 to 99 with text from 25
    // leaves 75 pixels.
    const QRect textRect(textLeft, row.top(), row.right() - textLeft + 1, row.height());
    const QFontMetrics fm(m_list->font());
    const QString text = fm.elidedText(m_list->texts().at(index.row()), Qt::ElideMiddle, textRect.width());
    painter->save();
    painter->setFont(m_list->font());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
}

bool PrivateListWidgetDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                            const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonPress && index.isValid() && !m_list->deletePixmap().isNull()) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && deleteIconRect(option.rect).contains(me->pos())) {
            m_combo->scheduleRemoval(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

PrivateListWidget::PrivateListWidget(QWidget* parent, CustomCombox* combo)
    : QListWidget(parent)
    , m_delegate(new PrivateListWidgetDelegate(this, combo))
{
    setItemDelegate(m_delegate);
    setViewMode(QListView::ListMode);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

PrivateListWidget::~PrivateListWidget() = default;

void PrivateListWidget::setDeletedPicture(const QString& path)
{
    m_deletedPicturePath = path;
    // If loading fails the pixmap stays null, and the rows then show no icon and react to no
    // delete press.
    m_deletePixmap = QPixmap();
    m_deletePixmap.load(path);
    viewport()->update();
}

void PrivateListWidget::appendRow(const QString& text, const QVariant& data)
{
    // The lists grow before the item is added, so anything that reacts to the new row already
    // finds its text.
    m_texts.append(text);
    m_datas.append(data);
    addItem(new QListWidgetItem());
}

bool PrivateListWidget::removeRowData(int row)
{
    if (row < 0 || row >= m_texts.size())
        return false;
    m_texts.removeAt(row);
    m_datas.removeAt(row);
    // The items are blank and interchangeable, so only their number has to be restored. Clearing
    // also loses the current row, which removeRow sets again.
    clear();
    for (int i = 0; i < m_texts.size(); ++i)
        addItem(new QListWidgetItem());
    return true;
}

CustomCombox::CustomCombox(QWidget* parent)
    : QComboBox(parent)
    , m_list(new PrivateListWidget(nullptr, this))
{
    m_list->setObjectName(QStringLiteral("privateListWidget"));
    m_list->setMouseTracking(true);
    // Polish now so the skin's deletedPicture applies before the first paint.
    m_list->ensurePolished();
    ensurePolished();
    Framework::customizeWidgetStyle(m_list);
    // The model has to be set before the view: QComboBox requires this order for convenience views
    // such as QListWidget, whose model is built in.
    setModel(m_list->model());
    setView(m_list);
    setEditable(false);
    setMinimumContentsLength(20);
    // An empty box stays hidden, even when its parent is shown, until appendItem shows it.
    hide();
}

CustomCombox::~CustomCombox() = default;

void CustomCombox::appendItem(const QString& text, const QVariant& data)
{
    m_list->appendRow(text, data);
    show();
}

QList<QVariant>& CustomCombox::itemDatas()
{
    // This is the live list. Values may be replaced, but adding or removing entries here would
    // shift the data against the texts.
    return m_list->datas();
}

void CustomCombox::scheduleRemoval(int row)
{
    m_markedRow = row;
    // The row is taken now: the release that follows the press may clear the
    // mark before the timer fires (a quick tap), and the delete must not be lost.
    QTimer::singleShot(10, this, [this, row] { removeRow(row); });
}

void CustomCombox::hidePopup()
{
    // The release of a delete press asks the drop-down to close; it stays open.
    if (m_markedRow != -1 && count() > 0) {
        // The mark serves for one close request, so the next one closes the drop-down as usual.
        m_markedRow = -1;
        return;
    }
    QComboBox::hidePopup();
}

void CustomCombox::removeItem()
{
    removeRow(m_markedRow);
}

void CustomCombox::removeRow(int row)
{
    // An index out of range, such as -1 when nothing is marked, changes nothing.
    if (!m_list->removeRowData(row))
        return;
    if (m_list->texts().isEmpty()) {
        hide();
        return;
    }
    // Selects the row that moved up into the gap: removing row 1 of a, b, c makes c current.
    m_list->setCurrentRow(row);
}

QString CustomCombox::shownText() const
{
    // Set up as in paintEvent, so the reported text is the one that gets drawn.
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    if (!m_list->deletePixmap().isNull())
        opt.currentIcon = QIcon(m_list->deletePixmap());
    return shownText(opt);
}

QString CustomCombox::shownText(const QStyleOptionComboBox& opt) const
{
    const int row = currentIndex();
    if (row < 0 || row >= m_list->texts().size())
        return QString();
    // A name longer than the box is shortened in the middle, as in the
    // drop-down, so the box never needs more room than its layout gives.
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // A field of 100 pixels with a 16 pixel icon leaves 100 - 2 - 16 - 4 = 78 for the text.
    int room = field.width() - 2;
    if (!opt.currentIcon.isNull())
        room -= opt.iconSize.width() + 4;
    return fontMetrics().elidedText(m_list->texts().at(row), Qt::ElideMiddle, qMax(0, room));
}

// The style's own current text comes from the blank items, so it is replaced before the label is
// drawn. The first paint also records where the edit field begins; textOffset() is -1 until then,
// and the drop-down rows align their contents to the recorded value.
void CustomCombox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    if (!m_list->deletePixmap().isNull())
        opt.currentIcon = QIcon(m_list->deletePixmap());
    opt.currentText = shownText(opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    if (m_textOffset == -1)
        m_textOffset = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).left();
}
