#pragma once
// Developer check of a firmware catalogue: downloads every address into a
// folder, checks each file against its SHA-1 and appends one line per
// address to a text report. Addresses already named in the report are
// skipped, so a report can be continued; a failing address is tried again a
// few times and then recorded as failed.

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class ThreadDownload;
class FileCheckThread;

class FirmwareCatalogueCheck : public QObject {
    Q_OBJECT
public:
    // Tries after the first one before an address counts as failed.
    static constexpr int kMaxRetries = 3;

    explicit FirmwareCatalogueCheck(QObject* parent = nullptr);
    ~FirmwareCatalogueCheck() override;

    // urlHash: address → expected SHA-1. One finished() follows.
    void start(const QMap<QString, QString>& urlHash, const QString& reportPath, const QString& downloadFolder);
    // Ends the run: the current download or check is stopped and
    // finished() follows at once.
    void stop();
    bool isRunning() const { return m_running; }
    // Address → result text of the addresses done in this run.
    QMap<QString, QString> results() const { return m_results; }

signals:
    void finished(QString reportPath);

private:
    void next();
    void download();
    void onDownloadEnded();
    void onCheckEnded(bool ok);
    void record(const QString& result);
    void end();

    QMap<QString, QString> m_urlHash;
    QString m_reportPath;
    QString m_folder;
    QStringList m_urls;
    QString m_current;
    QString m_dest;
    int m_retry = 0;
    QMap<QString, QString> m_results;
    QPointer<ThreadDownload> m_download;
    QPointer<FileCheckThread> m_check;
    bool m_running = false;
};
