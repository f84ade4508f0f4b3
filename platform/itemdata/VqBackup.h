#pragma once
// One scan's result: a VqData per kind of data (0..19), the properties of the
// scanned device or backup, and the photo facts the scan stored (rotation,
// place). Filled by the scan thread while the screen reads it; every member
// function is safe to call from both.

#include "DataTypeId.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>

class VqData;

class VqBackup {
public:
    enum BackupPropertyIndex { PropName = 0, PropIosVersion = 2, PropSerialNumber = 3,
                               PropProductType = 4, PropUdid = 6 };
    static constexpr int kTypeCount = DT_Count;

    VqBackup();
    ~VqBackup();
    VqBackup(const VqBackup&) = delete;
    VqBackup& operator=(const VqBackup&) = delete;

    // The data of a kind; null until the scan created it.
    VqData* getVqData(int type) const;
    // Creates the data of a kind when missing (a VqContactData for DT_Contact).
    VqData* createVqData(int type);

    static QString dataTypeName(int type);
    static QString dataGroupName(int group);
    // The settings key names of the kinds, by id ("CamareRoll", ...).
    static QStringList dataTypeConfigNames();
    static bool displayIcon(int type);   // thumbnails instead of a table
    static bool displayDetail(int type); // has a detail pane
    static bool fromFile(int type);      // a kind made of files

    // "Display" form of a property (product type shown as a model name when
    // the scan gave one), and the value as the source reported it.
    QString backupProperty(int index) const;
    QString backupPropertyOriginal(int index) const;
    void setBackupProperty(const QString& value, int index);
    // Display form of a property (set by the scan, e.g. "iPhone 12" for "iPhone13,2").
    void setBackupPropertyDisplay(const QString& value, int index);

    int listCount(int type, bool checkedOnly) const;
    qint64 listSize(int type, bool checkedOnly) const;
    // Tree text of a kind: "<name> (<files>)".
    QString listName(int type) const;

    void setRestore(bool restore);
    bool isRestore() const;
    // Clears the recovery marks of every kind.
    void resetRecoverStat();
    // Bytes of every marked file of every kind.
    quint64 recoverItemSize() const;

    // Facts the scan stored about photo files (keyed by file path).
    void setPhotoRotateAngle(const QString& path, int angle);
    bool getPhotoRotateAngle(const QString& path, int& angle) const;
    void setPhotoLocation(const QString& path, const QString& place);
    bool getPhotoLocation(const QString& path, QString& place) const;

    // Files the scan named but did not write (the photos of an encrypted
    // backup are decrypted only when a thumbnail, a preview or a recovery
    // needs them). Set by the scan; any thread.
    class FileMaker {
    public:
        virtual ~FileMaker() = default;
        // Whether the path is one of the files not written yet.
        virtual bool names(const QString& path) const = 0;
        // Writes the file of a path it names (once; later calls find it
        // there); false when it cannot.
        virtual bool make(const QString& path) = 0;
        // The size the file of a path it names will have (-1 when it does
        // not name it or does not know).
        virtual qint64 sizeOf(const QString& path) const = 0;
        // Up to `max` first bytes of the file of a path it names, read into
        // memory without writing the file (empty when it cannot): for a
        // look at a header or a small file from a thread that must not
        // wait for a whole file to be written.
        virtual QByteArray head(const QString& path, qint64 max) = 0;
        // About how many files it names (how long letting it go takes).
        virtual int count() const { return 0; }
    };
    void setFileMaker(const std::shared_ptr<FileMaker>& maker);
    // A file the scan will write on demand (it may be there already).
    bool isMadeOnDemand(const QString& path) const;
    // Before a file row's file is read: writes it when it is made on
    // demand; false when it was to be made but could not be. True for any
    // other path (whether that is there is the reader's matter). Blocks
    // while the file is decrypted: not for the interface thread.
    bool ensureFile(const QString& path) const;
    // The maker itself, for work that may outlive this store's user (null
    // when the scan made every file).
    std::shared_ptr<FileMaker> fileMaker() const;
    // What the scan reads from stays as long as this store or a maker it
    // handed out lives: `source` goes with the last of them.
    void keepWhileRead(const std::shared_ptr<void>& source);

private:
    std::shared_ptr<FileMaker> m_fileMaker;
    std::shared_ptr<void> m_source;
    mutable QMutex m_mutex;
    VqData* m_data[kTypeCount] = {};
    QHash<int, QString> m_props;
    QHash<int, QString> m_displayProps;
    QHash<QString, int> m_angles;
    QHash<QString, QString> m_places;
    bool m_restore = false;
};
