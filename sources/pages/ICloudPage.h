#pragma once
// The iCloud page of the start screen, as far as it exists: the sign-in
// state under the account fields, the backup table's texts, the progress
// lines that follow the language, and the state the exit checks read. The
// download and sign-in work fill the hooks in when they are built.

#include <QObject>

class frmRecoverStartup;
namespace Ui {
class frmRecoverStartup;
}

class ICloudPage : public QObject {
    Q_OBJECT
public:
    ICloudPage(Ui::frmRecoverStartup* ui, frmRecoverStartup& screen);

    void setState(bool retrievingList, bool downloading, bool listLoaded);
    bool isRetrievingList() const { return m_bRetrievingList; }
    bool isDownloading() const { return m_bDownloading; }
    bool isListLoaded() const { return m_bListLoaded; }

    // Texts that follow the language: the sign-in state, the table, and the
    // progress lines of the running task.
    void updateLblVerify();
    void retranslateTable();
    void retranslateProgress();

    // Hooks of the download and sign-in work.
    void pauseWork(bool pause);
    void stopWork();
    bool isWorkerRunning() const;
    // Whether the download already knows its total size.
    bool isDownloadSizeKnown() const;

private:
    Ui::frmRecoverStartup* ui;
    int m_nVerifyState = 0; // sign-in state shown under the account fields
    bool m_bRetrievingList = false;
    bool m_bDownloading = false;
    bool m_bListLoaded = false;
};
