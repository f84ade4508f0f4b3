/*
 * Loads thumbnails and photo details for a list of file items on a job's thread. setItems() and
 * setBackup() copy what the work needs into a shared State, request() queues rows, and the work
 * takes them one at a time through takeRow() and loadRow(). Each result is posted back to apply(),
 * the one place here that writes to the items. A state kept for each row under the mutex prevents
 * loading a row twice at once. Size, protection, media roots and sources are read without a lock,
 * so they must be set before start().
 */
#include "ThreadLoadThumbnail.h"

#include "CCommonUtils.h"
#include "ConfinedPath.h"
#include "PhotoExif.h"
#include "VqBackup.h"
#include "VqFileItem.h"

#include <QFileInfo>
#include <QMutex>
#include <QWaitCondition>
#include <QMetaObject>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTransform>

#include <atomic>
#include <memory>

// What loadRow() found for one row, on its way to apply(). A picture that apply() does not take is
// freed with it.
struct ThreadLoadThumbnail::Found {
    bool refused = false;  // outside the scan's folders: no picture
    bool file = false;     // a file was read (not a folder)
    // Stays true for folders, refused paths and files other than photos, even without a picture,
    // so they are not tried again. A photo that gave no picture sets it false.
    bool loaded = true;
    std::unique_ptr<QImage> image;
    bool exifOk = false;
    QString cameraModel;
    QString dateTaken;
    QString placeTaken;
    QString format;
};


namespace ThumbDetail {
// What the work knows of one row: copies, taken in setItems().
struct Source {
    // False for a null item, which keeps its place so that row numbers match the item list.
    bool valid = false;
    bool folder = false;
    int fileType = 0;
    QString path;
    QString thumbPath;
    QString name;
    // Tells an angle of 0 given by the backup from no angle at all.
    bool hasAngle = false;
    int angle = 0;
    QString place;
};
// takeRow() moves a row from Idle to InFlight and apply() moves it on to Applied, or back to Idle
// when a photo gave no picture.
enum RowState : char { Idle, InFlight, Applied };

// What the loader and its work share; the work holds it until it returns.
struct State {
    std::atomic<bool> stop{false};
    // Fixed once the work runs.
    int width = 0;
    int height = 0;
    bool protect = false;
    QStringList mediaRoots;
    QVector<Source> sources;
    // Decrypts the files an encrypted backup's scan left to be made on demand.
    std::shared_ptr<VqBackup::FileMaker> maker;
    // Makes only files the maker names; other paths are left as they are.
    void ensure(const QString& path) const
    {
        if (maker && !path.isEmpty() && maker->names(path))
            maker->make(path);
    }
    mutable QMutex mutex;
    QWaitCondition wake;
    // Ranges of rows with both ends included: (3,5) stands for 3, 4 and 5.
    QVector<QPair<int, int>> queue;  // guarded by mutex
    QVector<char> rowState;          // guarded by mutex

    // Waits for a row to load; false once stopped.
    bool takeRow(int& row)
    {
        QMutexLocker lock(&mutex);
        for (;;) {
            if (stop.load())
                return false;
            while (!queue.isEmpty()) {
                QPair<int, int>& first = queue.first();
                // Takes one row off the front range: (3,5) gives 3 and becomes (4,5), and after 5
                // the range is removed.
                row = first.first++;
                if (first.first > first.second)
                    queue.removeFirst();
                // Skips rows outside the list, null items, and rows queued twice that are already
                // being loaded or done.
                if (row < 0 || row >= sources.size() || !sources.at(row).valid || rowState.at(row) != Idle)
                    continue;
                rowState[row] = InFlight;
                return true;
            }
            // Idle: asleep until a request or stop() wakes it.
            wake.wait(&mutex);
        }
    }
};
} // namespace ThumbDetail

namespace {
using ThumbDetail::Source;
using ThumbDetail::State;

std::shared_ptr<ThreadLoadThumbnail::Found> loadRow(const State& state, PhotoExif& exif, int row)
{
    const Source& src = state.sources.at(row);
    auto found = std::make_shared<ThreadLoadThumbnail::Found>();

    // Done before the check below, which asks for a regular file and so needs the file to be
    // there. Folders skip both, since nothing is read from them.
    if (!src.folder)
        state.ensure(src.path);
    // Paths come from the backup's data: a file (or a link in the backup
    // folder) leading outside the scan's folders is not read.
    const bool confined = src.folder
        || !confinedPath(src.path, state.mediaRoots, PathRoots::Want::RegularFile).isEmpty();
    if (!confined) {
        found->refused = true;
    } else if (!src.folder) {
        found->file = true;
        const QString& path = src.path;
        if (state.protect)
            CCommonUtils::protectMediaFile(path, false);
        const bool exifOk = exif.loadFromFile(path);
        if (state.protect)
            CCommonUtils::protectMediaFile(path, true);

        // The backup's angle wins over the picture's own, even when it is 0: 90 from the backup
        // and 180 in the EXIF data turn the picture by 90.
        const int angle = src.hasAngle ? src.angle : (exifOk ? exif.getRotateAngle() : 0);

        QString format;
        QImage* image = ThreadLoadThumbnail::loadScaledImage(path, state.protect, state.width, state.height, angle, &format);
        // The thumbnail file is made and read only when the picture itself gave nothing. It is
        // loaded with angle 0 and without a format, so the format shown is not taken from the
        // thumbnail.
        if (!image)
            state.ensure(src.thumbPath);
        if (!image && !src.thumbPath.isEmpty()
            && !confinedPath(src.thumbPath, state.mediaRoots, PathRoots::Want::RegularFile).isEmpty())
            image = ThreadLoadThumbnail::loadScaledImage(src.thumbPath, state.protect, state.width, state.height, 0, nullptr);
        found->image.reset(image);

        QString date;
        if (exifOk) {
            date = exif.getDateTime();
            static const QRegularExpression re(
                QStringLiteral("[0-9]{4}:[0-9]{2}:[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
            // "2021:05:04 10:20:30" is parsed and rewritten to the minute. Text that does not
            // match, or matches with a month such as 13, stays as it was read.
            const QRegularExpressionMatch m = re.match(date);
            if (m.hasMatch()) {
                const QDateTime dt = QDateTime::fromString(m.captured(0), QStringLiteral("yyyy:MM:dd hh:mm:ss"));
                if (dt.isValid())
                    date = CCommonUtils::datetimeToMinute(dt, true);
            }
            found->exifOk = true;
            found->cameraModel = exif.getDeviceInfo();
        }
        // Without an EXIF date the file's modification time stands in.
        if (date.isEmpty()) {
            const QDateTime mtime = QFileInfo(path).lastModified();
            if (mtime.isValid())
                date = CCommonUtils::datetimeToMinute(mtime, true);
        }
        found->dateTaken = date;

        QString place = src.place;
        if (place.isEmpty() && exifOk)
            place = exif.getGPSInfo();
        found->placeTaken = place;

        // When no decoder named a format, the name's last suffix serves: "a.b.JPG" gives "JPG",
        // and a name without a dot gives an empty text.
        if (format.isEmpty()) {
            const int dot = src.name.lastIndexOf(QLatin1Char('.'));
            format = dot >= 0 ? src.name.mid(dot + 1) : QString();
        }
        found->format = format;

        if (src.fileType == VqFileItem::Photo)
            found->loaded = image != nullptr;
    }
    return found;
}
} // namespace

ThreadLoadThumbnail::ThreadLoadThumbnail(QObject* parent, int nThreadFlagID)
    : QObject(parent), m_generation(nThreadFlagID), m_state(std::make_shared<State>())
{
    // Lets a queued connection carry the picture pointer of signalUpdateThumbnail().
    qRegisterMetaType<QImage*>("QImage*");
    connect(&m_job, &Job::finished, this, &ThreadLoadThumbnail::finished);
}

ThreadLoadThumbnail::~ThreadLoadThumbnail()
{
    // Never waited for: the work ends within one picture, reading only its
    // own copies; what it still finds is dropped with the job.
    stop();
}

void ThreadLoadThumbnail::setThumbnailSize(int width, int height)
{
    m_state->width = width;
    m_state->height = height;
}

void ThreadLoadThumbnail::setProtectMedia(bool protect)
{
    m_state->protect = protect;
}

void ThreadLoadThumbnail::setBackup(VqBackup* backup)
{
    m_backup = backup;
    m_state->maker = backup ? backup->fileMaker() : nullptr;
    // Angles and places come from the backup, so the rows are copied again; setBackup() and
    // setItems() may thus be called in either order.
    copySources();
}

void ThreadLoadThumbnail::setItems(const QList<VqFileItem*>& items)
{
    // The items are not owned. apply() writes to them until stop() is called, so the loader must
    // be stopped before they are deleted.
    m_items = items;
    copySources();
}

// Reads the items on the caller's thread, so that the work need not touch them. Every row starts
// again as Idle, while rows already queued stay queued.
void ThreadLoadThumbnail::copySources()
{
    QVector<Source> sources;
    sources.reserve(m_items.size());
    for (VqFileItem* item : qAsConst(m_items)) {
        Source s;
        if (item) {
            s.valid = true;
            s.folder = item->isFolder();
            s.fileType = item->fileType();
            s.path = item->filePath();
            s.thumbPath = item->thumbFilePath();
            s.name = item->value(0);
            if (m_backup && !s.folder) {
                s.hasAngle = m_backup->getPhotoRotateAngle(s.path, s.angle);
                m_backup->getPhotoLocation(s.path, s.place);
            }
        }
        sources << s;
    }
    QMutexLocker lock(&m_state->mutex);
    m_state->sources = sources;
    m_state->rowState = QVector<char>(m_state->sources.size(), ThumbDetail::Idle);
}

void ThreadLoadThumbnail::start()
{
    m_job.start([state = m_state, self = this](JobControl& job) {
        // One EXIF reader serves all rows, used by the work's thread alone.
        PhotoExif exif;
        int row = 0;
        while (state->takeRow(row)) {
            std::shared_ptr<Found> found = loadRow(*state, exif, row);
            // Handed over on the loader's own (user-interface) thread while
            // the loader owns the job; dropped otherwise.
            job.post([self, row, found] { self->apply(row, *found); });
        }
    });
}

void ThreadLoadThumbnail::request(int row)
{
    {
        QMutexLocker lock(&m_state->mutex);
        if (row >= 0 && row < m_items.size() && row < m_state->rowState.size()) {
            VqFileItem* item = m_items.at(row);
            // A row whose picture is there or on its way is not queued again.
            if (!item || item->thumbnailLoaded() || m_state->rowState.at(row) == ThumbDetail::InFlight)
                return;
            // Loaded before and dropped by the memory budget since: again.
            m_state->rowState[row] = ThumbDetail::Idle;
        }
        // Neighbouring requests grow the last range: after (3,5), row 6 makes it (3,6), while row
        // 9 starts (9,9). Earlier ranges are not searched, so a row can be queued twice; takeRow()
        // then passes over it unless it is Idle again.
        if (!m_state->queue.isEmpty() && m_state->queue.last().second + 1 == row)
            m_state->queue.last().second = row;
        else
            m_state->queue.append(qMakePair(row, row));
    }
    m_state->wake.wakeOne();
}

void ThreadLoadThumbnail::stop()
{
    {
        QMutexLocker lock(&m_state->mutex);
        // Set under the mutex, so it cannot fall between takeRow()'s check and its wait, where the
        // wake below would be missed.
        m_state->stop.store(true);
    }
    m_state->wake.wakeAll();
    m_job.stop();
}

bool ThreadLoadThumbnail::isStopping() const
{
    return m_state->stop.load();
}

QVector<QPair<int, int>> ThreadLoadThumbnail::queuedRanges() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->queue;
}

void ThreadLoadThumbnail::setMediaRoots(const QStringList& roots)
{
    m_state->mediaRoots = roots;
}

void ThreadLoadThumbnail::apply(int row, Found& found)
{
    // A stopped loader's owner may have let the rows go.
    if (m_state->stop.load() || row < 0 || row >= m_items.size())
        return;
    VqFileItem* item = m_items.at(row);
    if (!item)
        return;
    if (found.refused) {
        item->setThumbnail(nullptr);
    } else if (found.file) {
        // release() gives the picture up to the item, so Found no longer frees it; it is null when
        // nothing could be read.
        item->setThumbnail(found.image.release());
        VqFileItem::DetailInfo& info = item->detailInfoToUpdate();
        // An unreadable EXIF block leaves the camera model the item already had.
        if (found.exifOk)
            info.cameraModel = found.cameraModel;
        info.dateTaken = found.dateTaken;
        info.placeTaken = found.placeTaken;
        info.format = found.format;
    }
    item->setThumbnailLoaded(found.loaded);
    {
        QMutexLocker lock(&m_state->mutex);
        if (row < m_state->rowState.size())
            m_state->rowState[row] = found.loaded ? ThumbDetail::Applied : ThumbDetail::Idle;
    }
    // The signal carries the item's own picture, which a receiver must not delete.
    emit signalUpdateThumbnail(row, item->thumbnail(), m_generation);
}

namespace {

bool readScaled(const QString& path, int boxW, int boxH, int angle, QImage& out, QString* format)
{
    QImageReader reader(path);
    // The file's content decides the decoder, so a wrong suffix does no harm.
    reader.setDecideFormatFromContent(true);
    // loadScaledImage() does the turning; with the reader's own transform on, a picture could be
    // turned twice.
    reader.setAutoTransform(false);
    const QSize full = reader.size();
    if (full.isValid()) {
        // Checked from the header before decoding, so no memory is taken for an oversized picture.
        // The product is 64-bit because 60000 x 60000 would overflow an int.
        if (qint64(full.width()) * full.height() > ThreadLoadThumbnail::kMaxPixels)
            return false;
        // Decode straight at the box size (the box turned with the picture).
        QSize box(boxW, boxH);
        // With angle 90 and a box of 120x80, a 4000x3000 picture is fitted into 80x120 and read at
        // 80x60; turned, it becomes 60x80 and fits the box.
        if (angle % 180 != 0)
            box.transpose();
        // Only shrinks: a picture within the box is read at its own size. expandedTo() keeps very
        // flat pictures alive: 10000x10 in a 100x100 box would come out as 100x0 and is read as
        // 100x1.
        if (box.width() > 0 && box.height() > 0
            && (full.width() > box.width() || full.height() > box.height()))
            reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        const QByteArray fmt = reader.format(); // known only before reading
        QImage img;
        if (!reader.read(&img) || img.isNull())
            return false;
        if (format)
            *format = QString::fromLatin1(fmt);
        out = img;
        return true;
    }
    // Size unknown before decoding: the common safe loader decides.
    QImage img;
    if (!CCommonUtils::imageSafeLoad(img, path, format))
        return false;
    out = img;
    return true;
}

} // namespace

// Returns a new picture that the caller must free, or null when it cannot be read.
QImage* ThreadLoadThumbnail::loadScaledImage(const QString& path, bool protect, int width, int height,
                                             int angle, QString* format)
{
    if (protect)
        CCommonUtils::protectMediaFile(path, false);
    QImage image;
    const bool ok = readScaled(path, width, height, angle, image, format);
    // Put back before the result is looked at, so a failed read also leaves the file protected
    // again.
    if (protect)
        CCommonUtils::protectMediaFile(path, true);
    if (!ok)
        return nullptr;

    if (angle != 0) {
        QTransform t;
        t.rotate(angle);
        image = image.transformed(t, Qt::SmoothTransformation);
    }
    const qreal r = image.devicePixelRatio();
    // A picture smaller than the box both ways is not enlarged: 50x40 stays as it is in 100x100,
    // while 200x50 becomes 100x25. A box without width or height leaves the size alone.
    if (!(width * r > image.width() && height * r > image.height()) && width > 0 && height > 0)
        image = image.scaled(int(width * r), int(height * r), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        return nullptr;
    return new QImage(image);
}
