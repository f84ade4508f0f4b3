#pragma once
// The rows of the backup page's table of local backups: one row a backup of
// the controller's list (its device and file, iOS version, time, serial
// number, size), one row an unreadable file of the backup folder. Each cell
// keeps the record's index in the list (-1 for an unreadable file) and its
// file, so rows are found again by their file whatever the sorting. The
// texts belong to the page (translated as its own).

#include <QCoreApplication>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>

#include <functional>

#include "BRBackupManage.h"

class BackupController;
class QTableWidget;
class QTableWidgetItem;

class BackupListTable
{
    Q_DECLARE_TR_FUNCTIONS(FrmBackupRestore)
public:
    // `encryptIcons`: the skin's two icons (encrypted, plain), read when a
    // row is made; `deletePicture`: the delete button the size column draws.
    BackupListTable(QTableWidget* table, BackupController* control, const QList<QIcon>& encryptIcons,
                    std::function<QPixmap()> deletePicture);

    // The record's index a cell stands for (-1: an unreadable file), its file.
    static int indexOf(const QTableWidgetItem* item);
    static QString pathOf(const QTableWidgetItem* item);

    // Every row anew from the controller's list and its unreadable files.
    void fill(const QList<BRBackupInfo>& list, const QStringList& unreadable);
    // A row for a listed backup or an unreadable file, unless listed already.
    void appendRowForPath(const QString& path);
    void appendUnreadableRow(const QString& path);
    int rowOfPath(const QString& path) const;
    int readableRowCount() const;
    // Chooses the row of the record at `index`.
    void selectIndex(int index);
    // The iOS version and serial number cells: "—" while a password keeps them.
    void setRowDetails(int row, const BRBackupInfo& info);
    // After the record at `removed` left the list.
    void shiftRowIndexes(int removed);
    void fitListColumns();
    void retranslate();
    // What the delete question names: device, time and size, or the file.
    QString deleteDetails(const QString& path) const;

private:
    QString rowNameText(const BRBackupInfo& info) const;
    QString unreadableNameText(const QString& path) const;
    void fillBackupRow(const BRBackupInfo& info, int row);
    void fillUnreadableRow(const QString& path, int row);

    QTableWidget* m_table;
    BackupController* m_control;
    const QList<QIcon>& m_encryptIcons;
    std::function<QPixmap()> m_deletePicture;
};
