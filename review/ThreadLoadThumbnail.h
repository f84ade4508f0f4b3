#pragma once
// Loads the thumbnails and photo details of the listed file rows in a worker
// thread. Painting feeds it: each painted cell requests its row, so only what
// the user scrolls to is loaded. Requests are merged into ranges of rows; an
// idle worker sleeps until a request or stop() wakes it.
//
// The worker reads only its own copies of what it needs (paths, kinds, the
// stored angles and places, taken when the rows are set) and hands each
// picture back by a queued call; the rows, their details and the thumbnail
// memory budget are written in the user-interface thread, and only while
// the loader was not stopped. So a loader left running after its owner gave
// up waiting touches nothing of the scan. It is deleted only after its
// thread has ended (owners hand it to Async::retire()).

#include <QList>
#include <QMutex>
#include <QPair>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <atomic>

class PhotoExif;
class QImage;
class VqBackup;
class VqFileItem;

class ThreadLoadThumbnail : public QThread {
    Q_OBJECT
public:
    ThreadLoadThumbnail(QObject* parent, int nThreadFlagID);
    ~ThreadLoadThumbnail() override;

    void setThumbnailSize(int width, int height);
    void setProtectMedia(bool protect);
    // The stored angles and places of the rows' photos are looked up here
    // when the rows are set; the worker never reads the backup.
    void setBackup(VqBackup* backup);
    // Files are read only when, with every link resolved, they lie inside
    // one of these folders (none set: nothing is read).
    void setMediaRoots(const QStringList& roots);
    // Before start(); null entries are never loaded.
    void setItems(const QList<VqFileItem*>& items);

    // User-interface thread, while the thread runs. A row whose thumbnail is
    // loaded (or on its way) is not asked for again.
    void request(int row);
    // Ends the worker after the picture it is reading and wakes an idle one;
    // pictures read but not yet handed over are dropped.
    void stop();
    bool isStopping() const { return m_stop.load(); }
    int generation() const { return m_generation; }
    // The waiting ranges (first row, last row), oldest first.
    QVector<QPair<int, int>> queuedRanges() const;

    // Reads a picture scaled into width x height (decoded at that size when
    // the format allows), turned by angle degrees. Null for a file that is not
    // a decodable image or is unreasonably large. The caller owns the result.
    static QImage* loadScaledImage(const QString& path, bool protect, int width, int height,
                                   int angle, QString* format);
    // Pictures above this many pixels are refused.
    static constexpr qint64 kMaxPixels = 150LL * 1000 * 1000;

signals:
    void signalUpdateThumbnail(int pos, QImage* im, int nThreadFlagID);

protected:
    void run() override;

private:
    // What the worker knows of one row: copies, taken in setItems().
    struct Source {
        bool valid = false;
        bool folder = false;
        int fileType = 0;
        QString path;
        QString thumbPath;
        QString name;
        bool hasAngle = false;
        int angle = 0;
        QString place;
    };
    // What it found for one row, handed to the user-interface thread.
    struct Found;
    enum RowState : char { Idle, InFlight, Applied };

    void copySources();
    // Waits for a row to load; false once stopped.
    bool takeRow(int& row);
    void loadThumbnail(int row);
    // User-interface thread: writes what was found into the row.
    void apply(int row, Found& found);

    std::atomic<bool> m_stop{false};
    int m_width = 0;
    int m_height = 0;
    bool m_protect = false;
    QStringList m_mediaRoots;
    // Read and written in the user-interface thread only.
    QList<VqFileItem*> m_items;
    VqBackup* m_backup = nullptr;
    // The worker's own copies; fixed while it runs.
    QVector<Source> m_sources;
    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QVector<QPair<int, int>> m_queue;  // guarded by m_mutex
    QVector<char> m_rowState;          // guarded by m_mutex
    const int m_generation;
    PhotoExif* m_exif;
};
