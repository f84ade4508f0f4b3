// Column widths of the review's table.

#include "ReviewColumns.h"
#include "ReviewHost.h"
#include <QCoreApplication>
#include "ReviewSession.h"
#include "ui_frmRecoverReview.h"

#include "ColumnFit.h"
#include "DataTypeId.h"
#include "JxResourceMgr.h"
#include "VqData.h"
#include "VqTableModel.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>

#include <numeric>

namespace {

// How many rows from the top, besides those in view, a column's content
// width is taken from: a kind can hold 100,000 rows, never measured all.
const int kSampledRows = 50;

// The width the columns of a table share: its viewport without a vertical
// scroll bar, less that bar's width when the rows will need it.
int tableRoom(QTableView* table)
{
    int room = table->maximumViewportSize().width();
    QAbstractItemModel* model = table->model();
    const int rows = model ? model->rowCount() : 0;
    const int rowsHeight = rows * table->verticalHeader()->defaultSectionSize();
    const int header = table->horizontalHeader()->isVisible() ? table->horizontalHeader()->height() : 0;
    if (table->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn
        || (table->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
            && rowsHeight > table->maximumViewportSize().height() - header))
        room -= table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table->verticalScrollBar());
    return room;
}

// What a column's title needs to read whole: its text within the header's
// margins, with a little to spare.
int titleWidth(QTableView* table, const QString& title)
{
    QHeaderView* header = table->horizontalHeader();
    return QFontMetrics(header->font()).horizontalAdvance(title)
        + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
}

// What each column's header and the sampled rows (the first ones and those
// in view) need to be shown whole, as the table's delegate paints them.
// nameExtra: what a cell of the first column needs beside its text (check
// box, the deleted rows' icon, margins).
QVector<int> contentWidths(QTableView* table, int columns, int* nameExtra)
{
    *nameExtra = 0;
    QVector<int> needs(columns, 0);
    QAbstractItemModel* model = table->model();
    if (!model)
        return needs;
    // A title needs its text (and the first one the check box beside it);
    // room for the sort arrow is not kept, as it shows on one column only.
    QHeaderView* header = table->horizontalHeader();
    for (int c = 0; c < columns; ++c)
        needs[c] = c == 0 ? header->sectionSizeHint(c) : titleWidth(table, model->headerData(c, Qt::Horizontal).toString());
    const int rows = model->rowCount();
    QVector<int> sample;
    for (int r = 0; r < qMin(rows, kSampledRows); ++r)
        sample << r;
    const int firstShown = table->rowAt(0);
    if (firstShown >= kSampledRows) {
        const int lastShown = table->rowAt(table->viewport()->height() - 1);
        for (int r = firstShown; r <= (lastShown < 0 ? rows - 1 : lastShown) && r < firstShown + 200; ++r)
            sample << r;
    }
    QStyle* style = table->style();
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.widget = table;
    option.font = table->font();
    const int icon = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, table);
    option.decorationSize = table->iconSize().isValid() ? table->iconSize() : QSize(icon, icon);
    option.textElideMode = table->textElideMode();
    // The delegate draws the text inside an extra margin on each side, and
    // kept rows of the first column line up with deleted rows' icons.
    const int margin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 2;
    QAbstractItemDelegate* delegate = table->itemDelegate();
    for (int c = 0; c < columns; ++c) {
        QAbstractItemDelegate* cellDelegate = table->itemDelegateForColumn(c);
        if (!cellDelegate)
            cellDelegate = delegate;
        const int extra = margin + (c == 0 ? option.decorationSize.width() + 4 : 0);
        for (int r : qAsConst(sample)) {
            const QModelIndex index = model->index(r, c);
            const int width = cellDelegate->sizeHint(option, index).width() + extra;
            needs[c] = qMax(needs[c], width);
            if (c == 0)
                *nameExtra = qMax(*nameExtra, width - table->fontMetrics().horizontalAdvance(index.data().toString()));
        }
    }
    return needs;
}

// The narrowest a shortened column gets, and the narrowest the detail pane
// gets to leave the table room (before the screen's zoom).
const int kFlexibleLeast = 32;
const int kDetailPaneLeast = 230;
// Characters that the column naming the rows (a name, a title, a number)
// keeps before any other column is shortened, and that the other columns
// keep while the room allows; measured as letters of a middle width.
const int kReadableNameChars = 18;
const int kReadableTextChars = 4;

columnfit::Naming readableName(QTableView* table, int nameExtra)
{
    columnfit::Naming naming;
    naming.column = 0;
    // Never narrower than its title with the check-all box.
    naming.readable = qMax(table->horizontalHeader()->sectionSizeHint(0),
                           nameExtra + table->fontMetrics().horizontalAdvance(QString(kReadableNameChars, QLatin1Char('n'))));
    return naming;
}

// A few characters of each long text, and never less than its title.
QVector<int> readableTexts(QTableView* table, const QVector<bool>& flexible)
{
    const int columns = flexible.size();
    const QFontMetrics fm(table->font());
    const int margin = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 2;
    const int text = margin + fm.horizontalAdvance(QString(kReadableTextChars, QLatin1Char('n')))
        + fm.horizontalAdvance(QChar(0x2026));
    QVector<int> out;
    for (int c = 0; c < columns; ++c) {
        const QString title = table->model() ? table->model()->headerData(c, Qt::Horizontal).toString() : QString();
        out << qMax(text, titleWidth(table, title));
    }
    return out;
}

// Splits the data area between the table and the detail pane beside it: the
// pane keeps its natural width while the table's columns (wanting `want`
// pixels) fit beside it, and gives up what they lack, down to its least
// width. Returns the width the columns get.
int roomBesideDetailPane(Ui::frmRecoverReview* ui, int want)
{
    QTableView* table = ui->tblData;
    QWidget* pane = ui->frmDetailBg;
    const int current = tableRoom(table);
    // Asked while the layout places the widgets, a new limit would be lost:
    // it is set once that is done, and the resize it brings applies the
    // widths again.
    auto limitPane = [pane](int width) {
        if (pane->maximumWidth() != width)
            QTimer::singleShot(0, pane, [pane, width] { pane->setMaximumWidth(width); });
    };
    // A hidden pane takes no room; it is sized again when it shows.
    if (!ui->stackedDetail->isVisibleTo(ui->frmTableData))
        return current;
    // Frame and scroll bar of the table.
    const int chrome = table->width() - current;
    const int switchWidth = ui->frmDetailSwitch->isVisibleTo(ui->frmTableData)
        ? ui->frmDetailSwitch->sizeHint().width() : 0;
    const int total = ui->frmTableData->width() - switchWidth;
    const int least = qMax(pane->minimumSizeHint().width(), int(kDetailPaneLeast * JxResourceMgr::getZoomDPI()));
    const int natural = qMax(least, pane->sizeHint().width());
    const int paneWidth = qBound(least, total - chrome - want, natural);
    limitPane(paneWidth);
    // Until the layout has moved the border the table keeps its width.
    return qMin(current, total - paneWidth - chrome);
}

} // namespace

ReviewColumns::ReviewColumns(ReviewHost* host, Ui::frmRecoverReview* ui, QObject* parent)
    : QObject(parent), m_pHost(host), ui(ui)
{
    // Each kind's starting shares of the table; "*" marks the columns of
    // long texts, shortened first when not everything fits. The first column
    // names the rows and keeps a readable width longest.
    m_templates = QVector<QString>(DT_Count).toList();
    m_templates[DT_Message] = QStringLiteral("22,22*,22");
    m_templates[DT_WhatsApp] = QStringLiteral("22,22*,22");
    m_templates[DT_Contact] = QStringLiteral("17,20,15*,16*,25*");
    m_templates[DT_CallHistory] = QStringLiteral("16,16,15,18,16,14*");
    m_templates[DT_Voicemail] = QStringLiteral("30,40,30");
    m_templates[DT_Note] = QStringLiteral("15,12,12,15*,20*");
    m_templates[DT_Calendar] = QStringLiteral("24,16,15,15*,25*");
    m_templates[DT_Reminder] = QStringLiteral("25,16,13,17,20,20*,20*");
    m_templates[DT_VoiceMemo] = QStringLiteral("30,30,25");
    m_templates[DT_SafariBookmark] = QStringLiteral("40,55*");
    m_templates[DT_SafariHistory] = QStringLiteral("40,55*");
}

void ReviewColumns::apply()
{
    if (!m_pHost->currentItemData() || m_pHost->currentType() < 0 || !m_pHost->tableModel() || m_pHost->tableModel()->itemData() != m_pHost->currentItemData())
        return;
    const int columns = m_pHost->currentItemData()->column();
    const QVector<int> kept = m_userWidths.value(m_pHost->currentType());
    QVector<int> widths;
    if (kept.size() == columns) {
        widths = kept;
        roomBesideDetailPane(ui, std::accumulate(kept.cbegin(), kept.cend(), 0));
    } else {
        const QStringList parts = m_templates.value(m_pHost->currentType()).split(QLatin1Char(','));
        if (parts.size() != columns)
            return;
        QVector<int> shares;
        QVector<bool> flexible;
        for (QString part : parts) {
            part = part.trimmed();
            flexible << part.endsWith(QLatin1Char('*'));
            if (flexible.last())
                part.chop(1);
            shares << part.toInt();
        }
        int nameExtra = 0;
        const QVector<int> needs = contentWidths(ui->tblData, columns, &nameExtra);
        const int room = roomBesideDetailPane(ui, std::accumulate(needs.cbegin(), needs.cend(), 0));
        widths = columnfit::fit(shares, needs, flexible, room, kFlexibleLeast, readableName(ui->tblData, nameExtra),
                                readableTexts(ui->tblData, flexible));
    }
    m_bApplying = true;
    for (int i = 0; i < widths.size(); ++i)
        ui->tblData->setColumnWidth(i, widths.at(i));
    m_bApplying = false;
}

void ReviewColumns::remember(int logicalIndex, int, int newSize)
{
    // Only a width the user dragged is kept for the kind; the stretched last
    // column follows the window and is not.
    if (m_bApplying || m_pHost->isShowingCategory() || !m_pHost->currentItemData() || !m_pHost->tableModel()
        || m_pHost->tableModel()->itemData() != m_pHost->currentItemData() || !ui->tblData->isVisible())
        return;
    const int columns = m_pHost->currentItemData()->column();
    if (logicalIndex < 0 || logicalIndex >= columns - 1)
        return;
    QVector<int>& kept = m_userWidths[m_pHost->currentType()];
    if (kept.size() != columns) {
        kept.resize(columns);
        for (int i = 0; i < columns; ++i)
            kept[i] = ui->tblData->columnWidth(i);
    }
    kept[logicalIndex] = newSize;
}

