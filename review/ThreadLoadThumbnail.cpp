/*
 * Loads the pictures and details of file rows on a worker thread and hands them back to the rows.
 * request() queues row numbers as ranges, takeRow() sleeps until one needs loading,
 * loadThumbnail() reads the files, and apply() writes the outcome through a queued call. A row's
 * state goes from Idle to InFlight, then to Applied, or back to Idle when a photo gave no picture.
 * The mutex guards the queue and these states, but the copied sources are read without it during a
 * load, so rows and settings must be in place before the thread starts.
 */
#include "ThreadLoadThumbnail.h"

#include "CCommonUtils.h"
#include "ConfinedPath.h"
#include "PhotoExif.h"
#include "VqBackup.h"
#include "VqFileItem.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTransform>

#include <memory>

struct ThreadLoadThumbnail::Found {
    bool refused = false;  // outside the scan's folders: no picture
    bool file = false;     // a file was read (not a folder)
    // Stays true for folders and refused files, so they count as done and are not requested again.
    bool loaded = true;
    std::unique_ptr<QImage> image;
    bool exifOk = false;
    QString cameraModel;
    QString dateTaken;
    QString placeTaken;
    QString format;
};

ThreadLoadThumbnail::ThreadLoadThumbnail(QObject* parent, int nThreadFlagID)
    : QThread(parent), m_generation(nThreadFlagID), m_exif(new PhotoExif())
{
    qRegisterMetaType<QImage*>("QImage*");
}

ThreadLoadThumbnail::~ThreadLoadThumbnail()
{
    // Owners delete a loader only after its thread has ended (they retire
    // it); one on the stack is stopped here and ends within one picture.
    stop();
    if (isRunning())
        wait();
    // Freed after the wait, because the worker reads every file's EXIF data through this one
    // object.
    delete m_exif;
}

void ThreadLoadThumbnail::setThumbnailSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

void ThreadLoadThumbnail::setProtectMedia(bool protect)
{
    m_protect = protect;
}

// The copies need both the rows and the backup, so each setter takes them anew and the two may be
// called in either order.
void ThreadLoadThumbnail::setBackup(VqBackup* backup)
{
    m_backup = backup;
    copySources();
}

void ThreadLoadThumbnail::setItems(const QList<VqFileItem*>& items)
{
    m_items = items;
    copySources();
}

void ThreadLoadThumbnail::copySources()
{
    // Built aside without the lock, then put in place together with fresh row states. A null item
    // still gets an entry, left invalid, so that positions keep matching row numbers.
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
    QMutexLocker lock(&m_mutex);
    m_sources = sources;
    m_rowState = QVector<char>(m_sources.size(), Idle);
}

void ThreadLoadThumbnail::request(int row)
{
    {
        QMutexLocker lock(&m_mutex);
        // A row outside the list skips these tests and is queued all the same; takeRow() passes
        // over it.
        if (row >= 0 && row < m_items.size() && row < m_rowState.size()) {
            VqFileItem* item = m_items.at(row);
            if (!item || item->thumbnailLoaded() || m_rowState.at(row) == InFlight)
                return;
            // Loaded before and dropped by the memory budget since: again.
            m_rowState[row] = Idle;
        }
        // Rows 4, 5 and 6 asked for in turn become one range (4, 6); row 10 after them opens a new
        // range (10, 10).
        if (!m_queue.isEmpty() && m_queue.last().second + 1 == row)
            m_queue.last().second = row;
        else
            m_queue.append(qMakePair(row, row));
    }
    m_wake.wakeOne();
}

void ThreadLoadThumbnail::stop()
{
    {
        // Set under the mutex, so the flag cannot change between takeRow()'s test and its wait,
        // where the wake would be missed.
        QMutexLocker lock(&m_mutex);
        m_stop.store(true);
    }
    m_wake.wakeAll();
}

QVector<QPair<int, int>> ThreadLoadThumbnail::queuedRanges() const
{
    QMutexLocker lock(&m_mutex);
    return m_queue;
}

bool ThreadLoadThumbnail::takeRow(int& row)
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        if (m_stop.load())
            return false;
        while (!m_queue.isEmpty()) {
            QPair<int, int>& first = m_queue.first();
            // The range (4, 6) yields 4 and shrinks to (5, 6); once 6 is taken, its start is 7 and
            // the range goes. The row is copied out first, since removeFirst() ends the life of
            // the reference.
            row = first.first++;
            if (first.first > first.second)
                m_queue.removeFirst();
            // A row queued twice is loaded once: the second time its state is no longer Idle.
            if (row < 0 || row >= m_sources.size() || !m_sources.at(row).valid || m_rowState.at(row) != Idle)
                continue;
            m_rowState[row] = InFlight;
            return true;
        }
        // Idle: asleep until a request or stop() wakes it.
        m_wake.wait(&m_mutex);
    }
}

void ThreadLoadThumbnail::run()
{
    int row = 0;
    while (takeRow(row))
        loadThumbnail(row);
}

void ThreadLoadThumbnail::setMediaRoots(const QStringList& roots)
{
    m_mediaRoots = roots;
}

void ThreadLoadThumbnail::loadThumbnail(int row)
{
    const Source& src = m_sources.at(row);
    // Shared, so the queued call holds the result and the picture is freed with it when the call
    // is not delivered.
    auto found = std::make_shared<Found>();

    // Paths come from the backup's data: a file (or a link in the backup
    // folder) leading outside the scan's folders is not read.
    const bool confined = src.folder
        || !confinedPath(src.path, m_mediaRoots, PathRoots::Want::RegularFile).isEmpty();
    if (!confined) {
        found->refused = true;
    } else if (!src.folder) {
        found->file = true;
        const QString& path = src.path;
        // Reads are bracketed by this pair of calls, false before and true after;
        // loadScaledImage() does the same for its own read.
        if (m_protect)
            CCommonUtils::protectMediaFile(path, false);
        const bool exifOk = m_exif->loadFromFile(path);
        if (m_protect)
            CCommonUtils::protectMediaFile(path, true);

        // The angle stored in the backup wins over the one in the file's EXIF data; with neither,
        // the picture is not turned.
        const int angle = src.hasAngle ? src.angle : (exifOk ? m_exif->getRotateAngle() : 0);

        QString format;
        QImage* image = loadScaledImage(path, m_protect, m_width, m_height, angle, &format);
        // The backup's own thumbnail steps in when the file gives no picture. It must pass the
        // same folder test, is not turned, and reports no format, as its type is not the file's.
        if (!image && !src.thumbPath.isEmpty()
            && !confinedPath(src.thumbPath, m_mediaRoots, PathRoots::Want::RegularFile).isEmpty())
            image = loadScaledImage(src.thumbPath, m_protect, m_width, m_height, 0, nullptr);
        found->image.reset(image);

        QString date;
        if (exifOk) {
            date = m_exif->getDateTime();
            // Finds a date such as "2021:05:06 07:08:09" inside longer text. Text that does not
            // match, or is no real date, is kept as it stands.
            static const QRegularExpression re(
                QStringLiteral("[0-9]{4}:[0-9]{2}:[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
            const QRegularExpressionMatch m = re.match(date);
            if (m.hasMatch()) {
                const QDateTime dt = QDateTime::fromString(m.captured(0), QStringLiteral("yyyy:MM:dd hh:mm:ss"));
                if (dt.isValid())
                    date = CCommonUtils::datetimeToMinute(dt, true);
            }
            found->exifOk = true;
            found->cameraModel = m_exif->getDeviceInfo();
        }
        // Without an EXIF date the file's modification time is shown.
        if (date.isEmpty()) {
            const QDateTime mtime = QFileInfo(path).lastModified();
            if (mtime.isValid())
                date = CCommonUtils::datetimeToMinute(mtime, true);
        }
        found->dateTaken = date;

        QString place = src.place;
        if (place.isEmpty() && exifOk)
            place = m_exif->getGPSInfo();
        found->placeTaken = place;

        // Falls back on the name's ending: "a.b.jpg" gives "jpg", a name without a dot gives
        // nothing.
        if (format.isEmpty()) {
            const int dot = src.name.lastIndexOf(QLatin1Char('.'));
            format = dot >= 0 ? src.name.mid(dot + 1) : QString();
        }
        found->format = format;

        // Just a photo without a picture counts as not loaded and may be asked for again; other
        // files count as done either way.
        if (src.fileType == VqFileItem::Photo)
            found->loaded = image != nullptr;
    }
    // Handed over in the loader's own (user-interface) thread; dropped with
    // the loader when it is gone by then.
    QMetaObject::invokeMethod(this, [this, row, found] { apply(row, *found); }, Qt::QueuedConnection);
}

void ThreadLoadThumbnail::apply(int row, Found& found)
{
    // A stopped loader's owner may have let the rows go.
    if (m_stop.load() || row < 0 || row >= m_items.size())
        return;
    VqFileItem* item = m_items.at(row);
    if (!item)
        return;
    if (found.refused) {
        item->setThumbnail(nullptr);
    } else if (found.file) {
        // release() gives up the picture here, so Found no longer frees it. The details are
        // written before the row is marked as loaded.
        item->setThumbnail(found.image.release());
        VqFileItem::DetailInfo& info = item->detailInfoToUpdate();
        if (found.exifOk)
            info.cameraModel = found.cameraModel;
        info.dateTaken = found.dateTaken;
        info.placeTaken = found.placeTaken;
        info.format = found.format;
    }
    item->setThumbnailLoaded(found.loaded);
    {
        QMutexLocker lock(&m_mutex);
        if (row < m_rowState.size())
            m_rowState[row] = found.loaded ? Applied : Idle;
    }
    emit signalUpdateThumbnail(row, item->thumbnail(), m_generation);
}

namespace {

bool readScaled(const QString& path, int boxW, int boxH, int angle, QImage& out, QString* format)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // loadScaledImage() turns the picture by the given angle afterwards; a transform here as well
    // would turn it twice.
    reader.setAutoTransform(false);
    const QSize full = reader.size();
    if (full.isValid()) {
        // Multiplied in 64 bits, as a claimed size could overflow an int. 15000 x 10000 is exactly
        // the limit and still accepted.
        if (qint64(full.width()) * full.height() > ThreadLoadThumbnail::kMaxPixels)
            return false;
        // Decode straight at the box size (the box turned with the picture).
        QSize box(boxW, boxH);
        // For a quarter turn a box of 120 x 80 becomes 80 x 120, so the picture fits the real box
        // once turned.
        if (angle % 180 != 0)
            box.transpose();
        // Pictures are only shrunk here. A 10000 x 10 strip in a 100 x 100 box would come out 100
        // x 0, so each side is kept at 1 or more.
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

QImage* ThreadLoadThumbnail::loadScaledImage(const QString& path, bool protect, int width, int height,
                                             int angle, QString* format)
{
    if (protect)
        CCommonUtils::protectMediaFile(path, false);
    QImage image;
    const bool ok = readScaled(path, width, height, angle, image, format);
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
    // A picture smaller than the box on both sides keeps its size; otherwise it is fitted, so 100
    // x 200 in a 120 x 90 box ends as 45 x 90. A width or height of zero means no scaling.
    if (!(width * r > image.width() && height * r > image.height()) && width > 0 && height > 0)
        image = image.scaled(int(width * r), int(height * r), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        return nullptr;
    return new QImage(image);
}
