#pragma once
// Fills the review's result store from its source in the background: asks
// the screen for the passwords of locked notes, lets the backup reader
// decrypt an encrypted backup and collect its records (or reads a device in
// scanning mode directly), and reports progress through the reader's
// callback. The screen polls progress(), and drives
// pause, resume and stop from its loading bar.

#include "CIProgressCallback.h"
#include "CiTunesBackup.h"
#include "DeviceBackupFwd.h"

#include <QMetaType>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class CiPhoneBackup;
class VqBackup;

class ThreadLoadData : public QThread, public CIProgressCallback, public DiskSizeChecker {
    Q_OBJECT
public:
    explicit ThreadLoadData(QObject* parent = nullptr);
    // The owner stops the thread and waits for it first (or, when it does
    // not end in time, lets it delete itself once it has).
    ~ThreadLoadData() override;

    // ---- set-up, before start()
    // types: cloud data-kind codes; with useRequested (restore mode) and a
    // non-empty set only those kinds are loaded.
    void setTypes(bool useRequested, QSet<int> types);
    // A direct scan of a device in scanning mode; the thread owns the reader
    // (and drops a backup reader set before).
    void setDevice(CiPhoneBackup* device);
    void setPasswords(QString password, QString decryptFolder);
    // Drops a device reader set before.
    void setiTunesBackup(CiTunesBackup* backup, bool owned);
    // A downloaded iCloud backup (read through the backup reader): its
    // downloaded kinds, taken here, decide the kinds loaded. Not kept.
    void setiCloudBackup(DeviceBackup* backup, bool fromTable);
    // Not owned: it must outlive the thread.
    void setResultStore(VqBackup* store);
    // Shared: the thread keeps it as long as it runs, so an owner that goes
    // before the thread has ended leaves it nothing gone to write into.
    void setResultStore(const std::shared_ptr<VqBackup>& store);

    // ---- control, from the user-interface thread
    void pause();
    // True when no pause is left.
    bool resume();
    // Ends every pause and the wait for the notes passwords; the reader ends
    // its work at its next step.
    void stop();
    double progress() const;
    bool isPaused() const { return m_pauseCount.load() > 0; }
    // The screen has handed the notes passwords to the reader (or gave up).
    void notePasswordAnswered();

    // ---- results, after finished()
    QSet<int> loadedTypes() const;
    QString lowSpacePath() const;
    bool isStopped() const { return m_stop.load(); }
    // The backup could not be decrypted (nothing was collected); the reader's
    // lastPasswordResult() tells a wrong password from a damaged backup.
    bool decryptionFailed() const { return m_decryptFailed.load(); }
    // The direct scan's reader (its status tells how the reading ended).
    const CiPhoneBackup* deviceReader() const { return m_pDevice; }

    // ---- progress callback and free-space check, from the worker thread
    void setRange(int max) override;
    int range() const override;
    bool advance(double step) override;
    bool finish() override;
    bool hasEnoughSpace(const QString& path, qint64 needed) override;

signals:
    void signalRangeChanged(int max);
    void signalFinished();
    // The password is the backup's, for trying it on locked notes first.
    void needNotePassword(CiTunesBackup* backup, const QString& password);
    // A direct scan has read the device's facts into the result store.
    void deviceInfoUpdate();
    void signalDecryptionFailed();

protected:
    void run() override;

private:
    // Sleeps up to one second, or until stop, resume or an answer wakes it.
    void nap(const std::function<bool()>& done);
    void addProgress(double step);
    void finishFileKinds();
    void loadBackup();
    // False when the scan was stopped before it read anything.
    bool loadDevice();
    // The cloud kinds to read of a downloaded iCloud backup.
    static QSet<int> cloudKinds(DeviceBackup* backup);

    std::atomic<int> m_range{0};
    std::atomic<double> m_total{0.0};
    std::atomic<int> m_pauseCount{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_answered{false};
    std::atomic<bool> m_decryptFailed{false};
    QMutex m_napMutex;
    QWaitCondition m_wake;

    CiTunesBackup* m_pBackup = nullptr;
    bool m_bOwned = false;
    CiPhoneBackup* m_pDevice = nullptr;
    bool m_bCloud = false;
    QSet<int> m_cloudKinds;
    QString m_strPassword;
    QString m_strDecryptFolder;
    VqBackup* m_pStore = nullptr;
    std::shared_ptr<VqBackup> m_keptStore;
    bool m_bUseRequested = false;

    mutable QMutex m_resultMutex;
    QSet<int> m_types;
    QString m_strLowSpacePath;
};

Q_DECLARE_METATYPE(CiTunesBackup*)
