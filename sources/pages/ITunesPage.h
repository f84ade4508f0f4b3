#pragma once
// The iTunes page of the start screen: the table of the backups the backup
// reader finds on this computer, the Start and Select buttons, and the
// hand-over of the chosen backup (by list index or by folder) through the
// screen's sgiTunes.

#include "CiTunesBackupManager.h"

#include <QList>
#include <QObject>

class StartupSkin;
class QTableWidgetItem;
class frmRecoverStartup;
namespace Ui {
class ITunesPage;
}

class ITunesPage : public QObject {
    Q_OBJECT
public:
    ITunesPage(Ui::ITunesPage* ui, frmRecoverStartup& screen, const StartupSkin& skin);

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

private:
    void setRowIcons();
    void handOver(const QTableWidgetItem* item);

    Ui::ITunesPage* ui;
    frmRecoverStartup& m_screen;
    const StartupSkin& m_skin;
    // The folders this page's search could not open, told by the empty list.
    QList<CiTunesBackupManager::Skipped> m_skipped;
};
