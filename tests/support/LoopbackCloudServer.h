#pragma once
// A server of the cloud backup protocol (platform/cloud/CloudProtocol.md) on
// 127.0.0.1, for tests and hand-run checks. It runs on its own thread and
// serves several connections at once (HTTP/1.1, kept alive unless the client
// asks otherwise).
//
// Content: accounts (Apple ID, password, two-factor flag), each with backups
// read from iTunes-format backup folders on disk (Info.plist for the device,
// Manifest.db for the files: regular files only, contents from
// <id[0:2]>/<id>, digests computed once when the backup is added).
//
// It can misbehave on purpose: a delay before every answer, a byte rate for
// file contents, a status for the next requests of a path, connections cut
// mid-body, wrong bytes for a file, a 200 to a range request, every
// session ended at once, a restart (sessions and connections gone), a
// freeze (nothing answered or sent until it thaws), and a backup whose files
// change while it is listed. Every setter may be called from any thread while
// the server runs. The request log keeps method, path and Range header only
// (never a body or a header carrying a credential).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>

#include <memory>
#include <QStringList>

class LoopbackListener;

class LoopbackCloudServer {
public:
    struct BackupInfo {
        QString id;  // 1..128 of [A-Za-z0-9._-]
        QString deviceName;
        QString productType;
        QString productClass;  // "iPhone", "iPad", "iPod" (from the product type)
        QString serialNumber;
        QString iosVersion;
        qint64 backupTime = 0;  // seconds since 1970
        QString udid;
    };
    struct File {
        QString fileId;  // as in Manifest.db
        QString domain;
        QString relativePath;
        qint64 size = 0;  // of the content on disk
        QString sha256;   // lower-case hex of the content on disk
        int mode = 0100644;
        qint64 modified = 0;  // seconds since 1970
        QString contentPath;  // where the content is read from
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray range;  // the Range header, empty when none
    };

    // Port 0: any free port. port() is 0 when the wanted one was taken.
    explicit LoopbackCloudServer(quint16 wantedPort = 0);
    ~LoopbackCloudServer();

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path (which starts with "/").
    QString url(const QString& path = QString()) const;

    // Adds an account, or replaces the password and flag of an existing one.
    void addAccount(const QString& appleId, const QString& password, bool twoFactor = false);
    // Adds the iTunes-format backup in `folder` to the account (which must
    // exist). `id` empty: the folder's name. False (with the reason in
    // *error) when the folder cannot be read, the id is not a valid one or
    // already taken. Slow for large backups (every file is hashed).
    bool addBackup(const QString& appleId, const QString& folder, const QString& id = QString(),
                   QString* error = nullptr);
    // Same with the device fields given (id must be set); only the files
    // are read from the folder.
    bool addBackup(const QString& appleId, const BackupInfo& info, const QString& folder, QString* error = nullptr);
    // The backup's files are read again from `folder` (the backup changed on
    // the service: new contents, new digests). False when it cannot be read.
    bool replaceBackupFiles(const QString& backupId, const QString& folder, QString* error = nullptr);
    QList<BackupInfo> backups(const QString& appleId) const;
    QList<File> files(const QString& backupId) const;
    QStringList accounts() const;

    // Misbehaviour.
    void setLatency(int ms);                       // before every answer
    void setRateLimit(qint64 bytesPerSecond);      // of file contents; 0: unlimited
    // The next `count` requests whose path starts with pathPrefix are
    // answered with `status` (and a small JSON error body) before anything else.
    void failNext(const QString& pathPrefix, int status, int count = 1);
    // The next `downloads` file-content replies are cut (connection closed)
    // after `bodyBytes` bytes of their body.
    void dropAfter(qint64 bodyBytes, int downloads = 1);
    // The file's contents are served with every byte changed (same length).
    void setCorrupt(const QString& fileId, bool corrupt = true);
    // Range headers are ignored: the whole file with 200.
    void setIgnoreRange(bool ignore);
    // Every session token stops being valid (later requests get 401).
    void revokeAllTokens();
    // As a restarted server: every session is forgotten and every open
    // connection is closed (a body being sent is cut).
    void restart();
    // While frozen the server neither answers nor sends a byte; connections
    // stay open and go on where they were once it thaws.
    void setFrozen(bool frozen);
    bool isFrozen() const;
    int generation() const;
    int sessionCount() const;

    QList<Request> requests() const;
    // Requests whose path starts with pathPrefix.
    int requestCount(const QString& pathPrefix) const;
    void clearRequests();

    // Used by the server's connections (any thread).
    struct Reply {
        int status = 200;
        QByteArray json;        // body when contentPath is empty
        QString contentPath;    // a file's contents
        qint64 from = 0;        // first byte of the file sent
        qint64 end = 0;         // after the last byte sent
        qint64 size = 0;        // the file's whole size
        bool ranged = false;    // 206 with Content-Range
        bool corrupt = false;
        qint64 dropAfter = -1;  // close after this many body bytes
    };
    void record(const Request& request);
    int latency() const;
    qint64 rateLimit() const;
    Reply answer(const QByteArray& method, const QByteArray& path, const QByteArray& authorization,
                 const QByteArray& range, const QByteArray& body);

private:
    struct Account {
        QString password;
        bool twoFactor = false;
        QStringList backupIds;
    };
    struct Backup {
        QString account;
        BackupInfo info;
        QList<File> files;
        QMap<QString, int> byId;  // fileId -> index in files
    };
    struct Failure {
        QString prefix;
        int status = 0;
        int count = 0;
    };
    static bool readInfo(const QString& folder, BackupInfo* info, QString* error);
    static bool readFiles(const QString& folder, QList<File>* files, QString* error);
    bool insertBackup(const QString& appleId, const BackupInfo& info, const QList<File>& files, QString* error);
    Reply authReply(const QByteArray& body);

    mutable QMutex m_lock;
    QMap<QString, Account> m_accounts;
    QMap<QString, Backup> m_backups;
    QMap<QByteArray, QString> m_tokens;  // token -> Apple ID
    QList<Failure> m_failures;
    QSet<QString> m_corrupt;
    qint64 m_dropBytes = -1;
    int m_dropCount = 0;
    bool m_ignoreRange = false;
    int m_latencyMs = 0;
    bool m_frozen = false;
    int m_generation = 0;
    qint64 m_rate = 0;
    QList<Request> m_requests;

    quint16 m_port = 0;
    std::unique_ptr<LoopbackListener> m_listener;
};
