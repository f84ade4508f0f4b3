#pragma once
// Resumable download of one file (firmware, scanning plugin).

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class ThreadDownload : public QThread {
    Q_OBJECT
public:
    enum Status { Done = 0, Stopped = 1, NotRun = 2, TransferError = 3, HttpError = 4 };

    explicit ThreadDownload(QObject* parent = nullptr);
    ~ThreadDownload() override;

    void startDownload(const QString& address, const QString& filePath, qint64 sizeLimit);
    void stop();
    void setPaused(bool paused);
    int downloadStatus() const { return m_status; }
    QString address() const { return m_address; }
    QString filePath() const { return m_filePath; }

signals:
    void sgProgress(qint64 bytesReceived, qint64 bytesTotal);

protected:
    void run() override;

private:
    QString m_address;
    QString m_filePath;
    qint64 m_sizeLimit = 0;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_status{NotRun};
    QMutex m_pauseLock;
    QWaitCondition m_pauseWake;
};
