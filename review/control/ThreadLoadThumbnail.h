#pragma once
// Loads the thumbnails and photo details of the listed file rows as a Job.
// Painting feeds it: each painted cell requests its row, so only what the
// user scrolls to is loaded. Requests are merged into ranges of rows; an
// idle work sleeps until a request or stop() wakes it.
//
// The worker reads only its own copies of what it needs (paths, kinds, the
// stored angles and places, taken when the rows are set) and hands each
// picture back by a queued call; the rows, their details and the thumbnail
// memory budget are written in the user-interface thread, and only while
// the loader was not stopped. So a loader left running after its owner gave
// up waiting touches nothing of the scan. Deleting it never waits: its work
// stops and ends alone, and what it found is dropped.

#include "Job.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QVector>

#include <memory>

class QImage;
class VqBackup;
class VqFileItem;

namespace ThumbDetail {
struct State;
}

class ThreadLoadThumbnail : public QObject {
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
    void start();
    // From start() until its work has returned and that was heard here.
    bool isRunning() const { return m_job.isRunning(); }

    // User-interface thread, while the thread runs. A row whose thumbnail is
    // loaded (or on its way) is not asked for again.
    void request(int row);
    // Ends the worker after the picture it is reading and wakes an idle one;
    // pictures read but not yet handed over are dropped.
    void stop();
    bool isStopping() const;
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

    // What it found for one row, handed to the user-interface thread.
    struct Found;

signals:
    void signalUpdateThumbnail(int pos, QImage* im, int nThreadFlagID);
    // The work has returned.
    void finished();

private:
    void copySources();
    // User-interface thread: writes what was found into the row.
    void apply(int row, Found& found);

    // Read and written in the user-interface thread only.
    QList<VqFileItem*> m_items;
    VqBackup* m_backup = nullptr;
    const int m_generation;
    // The work's own copies, its queue and its flags, shared with it.
    std::shared_ptr<ThumbDetail::State> m_state;
    Job m_job;
};
