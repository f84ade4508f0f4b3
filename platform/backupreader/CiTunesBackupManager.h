#pragma once
// The list of iTunes-format backups on this computer, and the session's
// derived backup keys.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

class CiTunesBackup;

class CiTunesBackupManager
{
public:
    static CiTunesBackupManager* getInstance();
    static void releaseInstance();

    // Scans the search roots and the added folders; returns the count.
    // Backups are ordered newest first.
    int searchBackups();
    int numberOfBackups() const;
    // The folders the last searchBackups() took for backups but could not
    // open, each with the reason as CiTunesBackup::refusalText() gives it.
    struct Skipped {
        QString folder;
        QString reason;
    };
    QList<Skipped> skippedFolders() const;
    // Owned by the manager; null outside 0..numberOfBackups()-1.
    CiTunesBackup* backupByIndex(uint index) const;

    // The folders searched: the platform's usual places that exist (XDG data
    // folder's MobileSync/Backup, ~/.local/share/MobileSync/Backup,
    // ~/MobileSync/Backup), unless replaced by setSearchRoots (tests).
    static QStringList defaultSearchRoots();
    QStringList searchRoots() const;
    void setSearchRoots(const QStringList& roots);

    // A folder the user added: a backup itself or a folder holding backups.
    // Searched by the next searchBackups(); false when it is not a folder.
    bool addBackupFolder(const QString& folder);
    QStringList addedFolders() const;

    // Drops the file lists read from backups (after a scan); keys stay.
    static void releaseCache();

    // Display name of a product type ("iPhone12,1" -> "iPhone 11"). Unknown
    // types give the product type itself when keepUnknown is true, else "".
    static QString translateDeviceType(const QString& productType, bool keepUnknown);
    static QString getTypeNameByTypeString(const QString& productType);

    // Derived class keys of unlocked backups, kept for the session and
    // looked up by key bag and password verifier (used by CiTunesBackup).
    bool sessionKeys(const QByteArray& bagId, const QByteArray& verifier, QMap<quint32, QByteArray>* keys) const;
    void storeSessionKeys(const QByteArray& bagId, const QByteArray& verifier, const QMap<quint32, QByteArray>& keys);
    void forgetSessionKeys();

    void registerBackup(CiTunesBackup* backup);
    void unregisterBackup(CiTunesBackup* backup);

private:
    CiTunesBackupManager();
    ~CiTunesBackupManager();
    void clearList();
    void scanFolder(const QString& folder, bool mayBeBackup, QSet<QString>& seen, QList<CiTunesBackup*>& found,
                    QList<Skipped>& skipped);

    struct SessionKeys {
        QByteArray verifier;
        QMap<quint32, QByteArray> keys;
    };

    mutable QMutex m_mutex;
    QList<CiTunesBackup*> m_backups;
    QList<Skipped> m_skipped;
    QStringList m_roots;
    bool m_rootsSet = false;
    QStringList m_added;
    QHash<QByteArray, SessionKeys> m_keys;
    QSet<CiTunesBackup*> m_live;
};
