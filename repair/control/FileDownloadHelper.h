#pragma once
// One checked download: the file goes to "<target>.temp", is resumed from
// there on a later attempt, and is moved to the target only once its SHA-1
// matched. Exactly one downloadFinished per start().

#include "Sha1Stream.h"

#include <QObject>
#include <QPointer>
#include <QString>

class ThreadDownload;
class TransferStall;
class TransferStallWatch;
class FileCheckThread;

class FileDownloadHelper : public QObject {
    Q_OBJECT
public:
    enum DownloadFinishState {
        Finished = 0,       // the target is complete and checked
        StoppedByUser = 2,
        TransferFailed = 3, // network or HTTP error
        HashMismatch = 4,
        TargetMissing = 5,  // the target is missing after the move
        TooLarge = 6,       // the server sent more than the file's size; removed
        Stalled = 7,        // too little arrived over the stall window; the part is kept
    };
    // The bound of a download whose size is not known beforehand: more than
    // any firmware file, far less than a disk.
    static constexpr qint64 kDefaultMaxSize = qint64(16) << 30;

    explicit FileDownloadHelper(QObject* parent = nullptr);
    ~FileDownloadHelper() override;

    // Empty folder: "<tmpFolder>/Download"; empty file name: the last path
    // component of the address (never a path of its own).
    void setTask(const QString& url, const QString& sha1, const QString& folder, const QString& fileName);
    QString targetPath() const { return m_target; }
    QString tempPath() const { return m_target + QStringLiteral(".temp"); }
    // The file name a download is stored under: fileName, else the last
    // path component of url, cut to a plain name (no folder part); "",
    // "." and ".." become "download.bin".
    static QString plainFileName(const QString& url, const QString& fileName);

    // The file's size when it is known (the catalogue's), else 0 for the
    // default bound: a download never grows past it.
    void setMaxSize(qint64 bytes) { m_maxSize = bytes > 0 ? bytes : kDefaultMaxSize; }
    qint64 maxSize() const { return m_maxSize; }

    void start();
    void cancel();
    // Holds the transfer (and the stall watch) until resumed.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

    // The stall rule every download follows (TransferStall.h: under 1 KiB in
    // 60 s, or under 64 KiB in 10 minutes); tests shorten its silence
    // window, and the delay before the transfer
    // (100 ms).
    void setStallTimeoutMs(int ms);
    void setStallWindow(qint64 ms, qint64 minBytes);
    const TransferStall& stallRule() const;
    void setStartDelayMs(int ms) { m_startDelayMs = ms; }
    // The transfer, for tests that watch it (its pause taking hold).
    const ThreadDownload* transfer() const { return m_pDownload; }

signals:
    void downloadFinished(int nFinishState);
    void downloadProgress(int nProgress);
    // Bytes so far and in all, including an earlier attempt's part.
    void downloadBytes(qint64 received, qint64 total);

private:
    void onStarted();
    void onDownloadProgress(qint64 received, qint64 total);
    void onTimeout();
    void onReplyFinished();
    void onFileCheckFinished(bool ok);
    void onStartDownload();
    void finish(int state);
    bool moveTempToTarget();
    ThreadDownload* makeDownload();
    void dropCheck();
    void startCheck();

    QString m_url;
    QString m_sha1;
    QString m_folder;
    QString m_target;
    ThreadDownload* m_pDownload = nullptr;
    QPointer<FileCheckThread> m_pThread;
    TransferStallWatch* m_stall = nullptr; // on the program's clock
    bool m_bStopped = false;
    bool m_stalled = false; // this run's transfer was ended by the stall watch
    bool m_paused = false;
    bool m_finished = false;
    bool m_active = false; // between start() and its downloadFinished
    int m_startDelayMs = 100;
    qint64 m_maxSize = kDefaultMaxSize;
    int m_run = 0; // counts start(): a delayed step of an earlier one is dropped
};
