#pragma once
// The process-wide helper object: the free-space rule used before every
// large write, the system volume, job names of the edition, device texts,
// cloud data-kind conversion, the lunar text fix, and a message box titled
// with the product name. No widgets in this header: the box is the ui kit's
// JxMessageBox, reached only from the .cpp.
//
// Created without parent on the first instance() call (in the UI thread,
// before any worker starts) and never destroyed. The stateless helpers are
// static and thread-safe unless noted; call them through the class or the
// instance alike.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

// Edition brands with the alternative layout ("Torvik", "Zandor", "Lumera").
bool isAltBrandLayout();
// The "Corvane" edition (any case).
bool isCorvaneBrand();

class JxMessageBox;
class QNetworkAccessManager;
class QNetworkReply;
class QObject;
class QWidget;

class UICommonUtils : public QObject {
    Q_OBJECT
public:
    static UICommonUtils* instance();

    // False only when the free space of the volume holding path (or its
    // nearest existing parent) is known and not greater than needed. A
    // negative need counts as 0. Unknown free space never blocks work.
    static bool checkDiskSpace(const QString& path, qint64 needed);
    // Bytes free to the calling user on the volume holding path, or its
    // nearest existing parent. 0 with *known false for an empty path or when
    // the volume cannot be asked.
    static quint64 freeDiskSpace(const QString& path, bool* known = nullptr);
    // Root path of the volume holding the user's home folder.
    static QString systemVolumeRoot();
    // The volume that holds path (or its nearest existing parent) as the
    // user knows it: its mount point, with this system's separators.
    static QString volumeNameOf(const QString& path);
    // What every "no room" message says: the volume of folder, what the work
    // needs (needed > 0; otherwise only that it is more than is free) and
    // what is free there, then what the user is to do. purpose completes
    // "There is not enough free space on <volume> ..." (e.g. "for the backup
    // of your device"); then is a sentence whose %1, if any, is the volume.
    // Reads the free space now. Any thread.
    static QString noRoomText(const QString& folder, qint64 needed, const QString& purpose, const QString& then);
    // A byte count in the largest unit that keeps it at 1024 or below, with
    // two decimals, through a format such as "%1 %2B" ("1.50 MB"); the unit
    // letters are translated as the main window's.
    static QString formatByteSize(quint64 bytes, const QString& format);

    // Translated job name (0 recovery, 1 repair, 2 backup) for the edition
    // brand; empty for other jobs and unknown brands. UI thread.
    static QString moduleName(int job);
    // English text of a job-name key ("Velmor_win_Recover"), used when the
    // translation files have none; empty for an unknown key.
    static QString moduleNameFallback(const QString& key);

    static QString deviceInfoText(const QString& name, const QString& type,
                                  const QString& version, const QString& serial);
    static QString deviceInfoTextWithBackupDate(const QString& name, const QString& type,
                                                const QString& version, const QString& serial,
                                                const QString& backupDate);

    // A box titled with the product name, information icon, the given
    // standard buttons (JxMessageBox values) and default button, its text
    // selectable with the mouse (to copy a path or a code). A non-blank
    // okText / cancelText replaces the caption of the Ok / Cancel button;
    // blank ones keep the usual captions. Opened without waiting
    // (window-modal over parent); the pressed button (Cancel when closed)
    // goes to `done` unless context is gone by then. Returns the open box,
    // null when the message-box test seam answered instead. UI thread.
    static JxMessageBox* messageBox(QWidget* parent, const QString& text, int buttons, int defaultButton,
                                    const QString& okText, const QString& cancelText, QObject* context,
                                    std::function<void(int)> done);

    // DataTypeId of a cloud data-kind code; -1 for an unknown code.
    static int itemTypeFromCloudType(int cloudType);
    // Simplified lunar month characters to the forms the Japanese UI shows.
    static void normalizeLunarText(QString& text);

    // ---------------------------------------------------------------------
    // Usage statistics (UI thread). Each scan start of a data source
    // (module 0 device, 1 iTunes backup, 2 iCloud, 3 local backup) posts a
    // count to the edition's "zuxStatisticsServer"; a report the server did
    // not accept with "0" rides on the next report of its module while the
    // program runs. An edition without an address reports nothing.
    void reportModule(int module);
    // The kinds chosen for an iCloud download (cloud kind codes), posted
    // once to "cloudCountUrl" without reading the answer.
    void reportICloudTypes(const QSet<int>& cloudTypes);

    struct StatEntry {
        int module = 0;
        int state = 0; // 0 sent, waiting for the answer; 1 failed; 2 accepted
        int count = 0;
        QNetworkReply* reply = nullptr;
    };
    // Removes the entries of that module and state; the sum of their counts.
    int takeStatEntries(int module, int state);
    StatEntry* findStatEntry(QNetworkReply* reply);
    // Writes text (UTF-8) to fileName in the test output folder, when that
    // folder exists.
    static void writeTestFile(const QString& fileName, const QString& text);
    // What is kept (tests).
    QList<StatEntry> statEntries() const;
    // Test seam: the network manager the reports use (null: the program's).
    void setNetworkAccessManagerForTest(QNetworkAccessManager* manager);

private slots:
    void onReplyFinished();
    // ---------------------------------------------------------------------

private:
    UICommonUtils();
    ~UICommonUtils() override;
    Q_DISABLE_COPY(UICommonUtils)

    QNetworkAccessManager* statsNetwork() const;
    QList<StatEntry*> m_statEntries;
    QNetworkAccessManager* m_testNetwork = nullptr;
};
