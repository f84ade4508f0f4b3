#include "ITunesPage.h"

#include "ITunesPageView.h"
#include "StartupSkin.h"

#include "PageTr.h"
#include "ui_ITunesPage.h"

#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Framework.h"
#include "ITunesTableWidgetItem.h"
#include "JxFileDialog.h"
#include "JxResourceMgr.h"
#include "JxSettings.h"
#include "UICommonUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QStandardPaths>

namespace {

// "Unknown" for a nameless device, in the screen's translation context.
QString deviceNameOf(const CiTunesBackup* backup)
{
    const QString name = backup->deviceName();
    return name.isEmpty() ? screenTr("Unknown") : name;
}

// The device name followed by " (type)", a blank between them.
QString rowNameOf(const CiTunesBackup* backup)
{
    QString name = deviceNameOf(backup);
    const QString type = backup->deviceTypeName();
    if (!type.isEmpty())
        name += QStringLiteral(" (") + type + QLatin1Char(')');
    return name;
}

QString rowToolTipOf(const CiTunesBackup* backup)
{
    QString tip = UICommonUtils::deviceInfoTextWithBackupDate(deviceNameOf(backup), backup->deviceTypeName(),
        backup->iOSVersion(), backup->serialNumber(), backup->backupDateString());
    // A copy without Status.plist or Manifest.plist is listed, and says so.
    if (backup->isPartialCopy())
        tip += QLatin1Char('\n')
            + screenTr("Incomplete copy of a backup: %1 missing")
                  .arg(backup->absentPlists().join(QStringLiteral(", ")));
    return tip;
}

// The date and the serial number are as wide as their texts (header and
// rows, a sample of them for a long list); the name takes the rest, so a
// long device name is not cut while the serial number has room to spare.
void fitiTunesColumns(QTableWidget* table)
{
    const int sampled = 50;
    table->ensurePolished();
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const QFontMetrics fm(table->font());
    const int padding = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 16;
    for (int c = 1; c < table->columnCount(); ++c) {
        int width = header->sectionSizeHint(c);
        for (int r = 0; r < qMin(table->rowCount(), sampled); ++r)
            if (const QTableWidgetItem* item = table->item(r, c))
                width = qMax(width, fm.horizontalAdvance(item->text()) + padding);
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        table->setColumnWidth(c, width);
    }
}

// What the empty list says: that nothing was found, and why the folders that
// looked like backups were not taken (the first few of them).
QString emptyListText(const QList<CiTunesBackupManager::Skipped>& skipped)
{
    QString text = screenTr("No relevant iTunes backup file found!");
    if (skipped.isEmpty())
        return text;
    const int shown = 3;
    text += QStringLiteral("\n\n")
        + screenTr("%n backup folder(s) could not be opened:", nullptr, skipped.size());
    for (int i = 0; i < qMin(shown, skipped.size()); ++i)
        text += QLatin1Char('\n') + QDir(skipped.at(i).folder).dirName() + QStringLiteral(": ") + skipped.at(i).reason;
    if (skipped.size() > shown)
        text += QLatin1Char('\n') + screenTr("(and %n more, named in the log)", nullptr, skipped.size() - shown);
    return text;
}

} // namespace

ITunesPage::ITunesPage(ITunesPageView& view, QWidget& dialogParent, const StartupSkin& skin, QObject* parent)
    : QObject(parent)
    , ui(view.form())
    , m_dialogParent(dialogParent)
    , m_skin(skin)
{
}

void ITunesPage::setup()
{
    // The page's own widgets take the skin's table and button looks.
    ui->tbliTunesBackup->verticalHeader()->setProperty("customHeight", true);
    ui->tbliTunesBackup->verticalHeader()->setStyleSheet(QStringLiteral("/* */"));
    Framework::customStyleNoEtchWin8(ui->btnHomeiTunesStart);

    CustomTableWidget* table = ui->tbliTunesBackup;
    Framework::customizeWidgetStyle(table);
    table->setColumnCount(3);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    retranslateTable();

    const double zoom = JxResourceMgr::getZoomDPI();
    table->horizontalHeader()->setMinimumSectionSize(int(zoom * 150));

    CiTunesBackupManager* manager = CiTunesBackupManager::getInstance();
    manager->searchBackups();
    // Now that the search tells which folders it could not open.
    m_skipped = manager->skippedFolders();
    table->setTipText(emptyListText(m_skipped));
    // The reasons are sentences: the empty list's notice wraps them inside
    // the table rather than cutting them at its edges.
    if (auto* tip = table->findChild<QLabel*>(QStringLiteral("lblTableWidgetTip"))) {
        tip->setWordWrap(true);
        tip->setContentsMargins(24, 0, 24, 0);
    }
    const int count = manager->numberOfBackups();
    ui->btnHomeiTunesStart->setEnabled(count != 0);

    if (count > 0) {
        // Rows are filled unsorted: with sorting on, each setItem would move
        // its row and the next items of that row would land in another one.
        table->setSortingEnabled(false);
        table->setRowCount(count);
        for (int i = 0; i < count; ++i) {
            const CiTunesBackup* backup = manager->backupByIndex(uint(i));
            if (!backup)
                continue;
            const QString tip = rowToolTipOf(backup);

            auto* name = new QTableWidgetItem(rowNameOf(backup));
            name->setData(Qt::UserRole, i);
            name->setToolTip(tip);
            name->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            table->setItem(i, 0, name);

            auto* date = new ITunesTableWidgetItem(backup->backupDateString());
            date->setData(Qt::UserRole, i);
            date->setToolTip(tip);
            date->setTextAlignment(Qt::AlignCenter);
            const QDateTime when = backup->backupDateTime();
            date->setData(Qt::UserRole + 1, when.isValid() ? uint(when.toTime_t()) : 0u);
            table->setItem(i, 1, date);

            auto* serial = new QTableWidgetItem(backup->serialNumber());
            serial->setData(Qt::UserRole, i);
            serial->setToolTip(tip);
            serial->setTextAlignment(Qt::AlignCenter);
            table->setItem(i, 2, serial);
        }
        // Newest first, the order the reader lists them in, with the header
        // showing it; the user may sort by any column afterwards.
        table->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
        table->setSortingEnabled(true);
        setRowIcons();
    }
    fitiTunesColumns(table);

    connect(ui->btnHomeiTunesStart, &QToolButton::clicked, this, &ITunesPage::start);
    connect(table, &QTableWidget::currentItemChanged, this, &ITunesPage::onCurrentChanged);
    connect(table, &QTableWidget::cellDoubleClicked, this, &ITunesPage::onCellDoubleClicked);
    connect(ui->btnSelectiTunesbackup, &QToolButton::clicked, this, &ITunesPage::selectBackupFolder);

    if (count > 0)
        table->setCurrentCell(0, 0);
}

void ITunesPage::retranslateTable()
{
    CustomTableWidget* table = ui->tbliTunesBackup;
    const QString headers[] = {screenTr("Name"), screenTr("Latest Backup Date"),
        screenTr("Serial Number")};
    for (int c = 0; c < 3; ++c) {
        QTableWidgetItem* header = table->horizontalHeaderItem(c);
        if (!header)
            header = new QTableWidgetItem;
        header->setText(headers[c]);
        table->setHorizontalHeaderItem(c, header);
    }
    table->setTipText(emptyListText(m_skipped));

    // New names must not re-sort the rows under the loop: sorting pauses.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    CiTunesBackupManager* manager = CiTunesBackupManager::getInstance();
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* name = table->item(row, 0);
        if (!name)
            continue;
        const CiTunesBackup* backup = manager->backupByIndex(name->data(Qt::UserRole).toUInt());
        if (!backup)
            continue;
        const QString tip = rowToolTipOf(backup);
        name->setText(rowNameOf(backup));
        for (int c = 0; c < 3; ++c) {
            if (QTableWidgetItem* item = table->item(row, c))
                item->setToolTip(tip);
        }
    }
    table->setSortingEnabled(sorting);
    fitiTunesColumns(table);
}

void ITunesPage::refreshIcons()
{
    // Icons only once the skin has set all six, so rows never mix styles.
    if (ui->tbliTunesBackup->rowCount() == 0 || !m_skin.hasAlliTunesIcons())
        return;
    setRowIcons();
}

void ITunesPage::setRowIcons()
{
    CustomTableWidget* table = ui->tbliTunesBackup;
    CiTunesBackupManager* manager = CiTunesBackupManager::getInstance();
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* name = table->item(row, 0);
        if (!name)
            continue;
        if (const CiTunesBackup* backup = manager->backupByIndex(name->data(Qt::UserRole).toUInt()))
            name->setIcon(m_skin.backupIcon(false, backup->deviceType(), backup->isEncrypted()));
    }
}

void ITunesPage::onCurrentChanged(QTableWidgetItem* current)
{
    ui->btnHomeiTunesStart->setEnabled(current != nullptr);
}

void ITunesPage::handOver(const QTableWidgetItem* item)
{
    if (!item)
        return;
    emit backupChosen(item->data(Qt::UserRole).toUInt());
}

void ITunesPage::start()
{
    handOver(ui->tbliTunesBackup->currentItem());
}

void ITunesPage::onCellDoubleClicked(int row, int column)
{
    handOver(ui->tbliTunesBackup->item(row, column));
}

void ITunesPage::selectBackupFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString start
        = JxSettings::instance()->value(SettingKeys::LocalITunesFolder, documents);
    JxFileDialog::existingDirectory(&m_dialogParent, screenTr("Select iTunes backup file"), start,
                                    QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks, this,
                                    [this](const QString& path) {
                                        if (path.isEmpty())
                                            return;
                                        JxSettings::instance()->setValue(SettingKeys::LocalITunesFolder, path);
                                        emit folderChosen(path);
                                    });
}
