#pragma once
// Download of the scanning-mode plugin: fetches the archive the device layer
// names into "<plugin path>.zip.dl" (continuing the part a failed transfer
// left; a transfer the user stopped leaves nothing to continue), checks its
// MD5 and SHA-1 against the device layer's digests, unpacks it beside the
// plugin path and deletes the archive. Accepted only when the plugin is in
// place. The caller opens it without waiting (open()) and reads the result
// from finished(int); failed transfers are counted in the caller's counter.

#include "JxDialogBase.h"

#include "AsyncTask.h"

#include <QPointer>
#include <QString>

class JxMessageBox;
class QCloseEvent;
class QTimer;
class ThreadDownload;
class TransferStallWatch;
namespace Ui {
class dlgDownloadProgress;
}

class dlgDownloadProgress : public JxDialogBase {
    Q_OBJECT
public:
    explicit dlgDownloadProgress(QWidget* parent = nullptr);
    ~dlgDownloadProgress() override;

    // The caller's count of failed transfers; it must outlive the dialog.
    void setTryCounter(int* counter) { m_tryCounter = counter; }
    // Prepares the plugin folder and starts the transfer.
    void startDownload();
    // Why the dialog closed without a plugin, in words for the user; empty
    // when the user stopped it or declined another attempt.
    QString failureText() const { return m_failure; }
    // The dialog closed because a transfer failed once too often (not
    // stopped by the user, not a damaged archive).
    bool gaveUpAfterFailedTransfers() const { return m_gaveUp; }
    // The last failed transfer stalled: the sentence that says so (the same
    // the retry question starts with); empty otherwise.
    QString stallText() const { return m_stallText; }
    // The line under the title while hardly anything arrives ("Waiting for
    // the server: ..."); empty while the download moves.
    QString waitingText() const { return m_waiting; }
    ThreadDownload* downloadThread() const { return m_thread; }
    // The downloads' stall rule (TransferStall.h); tests shorten its window.
    void setStallWindow(qint64 ms, qint64 minBytes);

public slots:
    void reject() override;
    void slStarted();
    void slProgress(qint64 bytesReceived, qint64 bytesTotal);
    void slFinished();
    void slUpdateProgress();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::dlgDownloadProgress* ui = nullptr;
    ThreadDownload* m_thread = nullptr;
    TransferStallWatch* m_stall = nullptr;
    bool m_stalled = false; // the running transfer was ended by the stall watch
    qint64 m_received = 0;
    qint64 m_total = 0;
    QTimer* m_refresh = nullptr;
    int* m_tryCounter = nullptr;
    QString m_failure;
    QString m_stallText;
    QString m_waiting;
    QString m_tip; // the line the waiting line stands in for
    AsyncHandle m_check; // the digest check and unpacking after a transfer

    enum Phase { Idle, Downloading, AskingRetry, Checking, Closed };
    Phase m_phase = Idle;
    QString m_plugin;        // the plugin path P
    QString m_archive;       // P + ".zip.dl"
    int m_ownCount = 0;      // counts failures when the caller gave no counter
    bool m_stopAsking = false;         // the stop question is open
    bool m_userStop = false;           // the user answered Yes to it
    bool m_finishedWhileAsking = false;
    bool m_checkStopRequested = false;
    bool m_gaveUp = false;             // closed after the last failed transfer
    bool m_oversize = false;           // more bytes came than the plugin may have
    qint64 m_limit = 0;                // the plugin archive's size
    QPointer<JxMessageBox> m_box;      // the open question, if shown

    void handleFinished();
    // Shows or clears the waiting line by the stall rule's silence window.
    void updateWaiting();
    void setWaiting(const QString& text);
    void onStalled();
    void startTransfer(bool again);
    void askStop();
    void startCheck();
    void removeArchive();
    void finishWith(int result);
};
