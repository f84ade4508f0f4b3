#pragma once
// Loads the thumbnails and photo details of the listed file rows in a worker
// thread. Painting feeds it: each painted cell requests its row, so only what
// the user scrolls to is loaded. Requests are merged into ranges of rows.

#include <QList>
#include <QMutex>
#include <QPair>
#include <QStringList>
#include <QThread>
#include <QVector>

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
    void setBackup(VqBackup* backup);
    // Files are read only when, with every link resolved, they lie inside
    // one of these folders (none set: nothing is read).
    void setMediaRoots(const QStringList& roots);
    void setItems(const QList<VqFileItem*>& items);

    // User-interface thread, while the thread runs.
    void request(int row);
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
    bool takeRow(int& row);
    void loadThumbnail(int row);

    std::atomic<bool> m_stop{false};
    int m_width = 0;
    int m_height = 0;
    bool m_protect = false;
    QStringList m_mediaRoots;
    QList<VqFileItem*> m_items;
    VqBackup* m_backup = nullptr;
    mutable QMutex m_mutex;
    QVector<QPair<int, int>> m_queue;
    const int m_generation;
    PhotoExif* m_exif;
};
