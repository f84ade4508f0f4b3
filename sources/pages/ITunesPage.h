#pragma once
// The iTunes page of the start screen: the table of the backups the backup
// reader finds on this computer, the Start and Select buttons, and the
// hand-over of the chosen backup (by list index or by folder), told by the
// page's own signals.

#include "CiTunesBackupManager.h"

#include <QList>
#include <QObject>

class StartupSkin;
class ITunesPageView;
class QTableWidgetItem;
class QWidget;
namespace Ui {
class ITunesPage;
}

class ITunesPage : public QObject {
    Q_OBJECT
public:
    // Drives `view`; the folder chooser opens over `dialogParent`.
    ITunesPage(ITunesPageView& view, QWidget& dialogParent, const StartupSkin& skin, QObject* parent);

    // Fills the table once and connects the page's buttons (the only place
    // they are connected, so one click is one hand-over).
    void setup();
    void retranslateTable();
    // Row icons, once the skin has set all six.
    void refreshIcons();

    void start();
    void onCellDoubleClicked(int row, int column);
    void onCurrentChanged(QTableWidgetItem* current);
    void selectBackupFolder();

signals:
    // The user chose a listed backup (its index in the backup reader's list)
    // or a backup folder of their own.
    void backupChosen(unsigned int index);
    void folderChosen(const QString& path);

private:
    void setRowIcons();
    void handOver(const QTableWidgetItem* item);

    Ui::ITunesPage* ui;
    QWidget& m_dialogParent;
    const StartupSkin& m_skin;
    // The folders this page's search could not open, told by the empty list.
    QList<CiTunesBackupManager::Skipped> m_skipped;
};
