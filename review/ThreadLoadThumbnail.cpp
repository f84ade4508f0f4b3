#include "ThreadLoadThumbnail.h"

#include "CCommonUtils.h"
#include "ConfinedPath.h"
#include "PhotoExif.h"
#include "VqBackup.h"
#include "VqFileItem.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTransform>

ThreadLoadThumbnail::ThreadLoadThumbnail(QObject* parent, int nThreadFlagID)
    : QThread(parent), m_generation(nThreadFlagID), m_exif(new PhotoExif())
{
    qRegisterMetaType<QImage*>("QImage*");
}

ThreadLoadThumbnail::~ThreadLoadThumbnail()
{
    // The owner stops and waits first; make sure of it anyway.
    m_stop.store(true);
    wait();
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

void ThreadLoadThumbnail::setBackup(VqBackup* backup)
{
    m_backup = backup;
}

void ThreadLoadThumbnail::setItems(const QList<VqFileItem*>& items)
{
    m_items = items;
}

void ThreadLoadThumbnail::request(int row)
{
    QMutexLocker lock(&m_mutex);
    if (!m_queue.isEmpty() && m_queue.last().second + 1 == row)
        m_queue.last().second = row;
    else
        m_queue.append(qMakePair(row, row));
}

void ThreadLoadThumbnail::stop()
{
    m_stop.store(true);
}

QVector<QPair<int, int>> ThreadLoadThumbnail::queuedRanges() const
{
    QMutexLocker lock(&m_mutex);
    return m_queue;
}

bool ThreadLoadThumbnail::takeRow(int& row)
{
    QMutexLocker lock(&m_mutex);
    if (m_queue.isEmpty())
        return false;
    QPair<int, int>& first = m_queue.first();
    row = first.first++;
    if (first.first > first.second)
        m_queue.removeFirst();
    return true;
}

void ThreadLoadThumbnail::run()
{
    while (!m_stop.load()) {
        int row = 0;
        bool got = takeRow(row);
        if (!got) {
            msleep(10);
            continue;
        }
        while (got && !m_stop.load()) {
            loadThumbnail(row);
            got = takeRow(row);
        }
    }
}

void ThreadLoadThumbnail::setMediaRoots(const QStringList& roots)
{
    m_mediaRoots = roots;
}

void ThreadLoadThumbnail::loadThumbnail(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    VqFileItem* item = m_items.at(row);
    if (!item || item->thumbnailLoaded())
        return;

    bool loaded = true;
    // Paths come from the backup's data: a file (or a link in the backup
    // folder) leading outside the scan's folders is not read.
    const bool confined = item->isFolder()
        || !confinedPath(item->filePath(), m_mediaRoots, PathRoots::Want::RegularFile).isEmpty();
    if (!confined) {
        item->setThumbnail(nullptr);
    } else if (!item->isFolder()) {
        const QString path = item->filePath();
        if (m_protect)
            CCommonUtils::protectMediaFile(path, false);
        const bool exifOk = m_exif->loadFromFile(path);
        if (m_protect)
            CCommonUtils::protectMediaFile(path, true);

        int angle = 0;
        if (!(m_backup && m_backup->getPhotoRotateAngle(path, angle)))
            angle = exifOk ? m_exif->getRotateAngle() : 0;

        QString format;
        QImage* image = loadScaledImage(path, m_protect, m_width, m_height, angle, &format);
        if (!image && !item->thumbFilePath().isEmpty()
            && !confinedPath(item->thumbFilePath(), m_mediaRoots, PathRoots::Want::RegularFile).isEmpty())
            image = loadScaledImage(item->thumbFilePath(), m_protect, m_width, m_height, 0, nullptr);
        item->setThumbnail(image);

        VqFileItem::DetailInfo& info = item->detailInfoToUpdate();
        QString date;
        if (exifOk) {
            date = m_exif->getDateTime();
            static const QRegularExpression re(
                QStringLiteral("[0-9]{4}:[0-9]{2}:[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
            const QRegularExpressionMatch m = re.match(date);
            if (m.hasMatch()) {
                const QDateTime dt = QDateTime::fromString(m.captured(0), QStringLiteral("yyyy:MM:dd hh:mm:ss"));
                if (dt.isValid())
                    date = CCommonUtils::datetimeToMinute(dt, true);
            }
            info.cameraModel = m_exif->getDeviceInfo();
        }
        if (date.isEmpty()) {
            const QDateTime mtime = QFileInfo(path).lastModified();
            if (mtime.isValid())
                date = CCommonUtils::datetimeToMinute(mtime, true);
        }
        info.dateTaken = date;

        QString place;
        if (m_backup)
            m_backup->getPhotoLocation(path, place);
        if (place.isEmpty() && exifOk)
            place = m_exif->getGPSInfo();
        info.placeTaken = place;

        if (format.isEmpty()) {
            const QString name = item->value(0);
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            format = dot >= 0 ? name.mid(dot + 1) : QString();
        }
        info.format = format;

        if (item->fileType() == VqFileItem::Photo)
            loaded = image != nullptr;
    }
    item->setThumbnailLoaded(loaded);
    emit signalUpdateThumbnail(row, item->thumbnail(), m_generation);
}

namespace {

bool readScaled(const QString& path, int boxW, int boxH, int angle, QImage& out, QString* format)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    const QSize full = reader.size();
    if (full.isValid()) {
        if (qint64(full.width()) * full.height() > ThreadLoadThumbnail::kMaxPixels)
            return false;
        // Decode straight at the box size (the box turned with the picture).
        QSize box(boxW, boxH);
        if (angle % 180 != 0)
            box.transpose();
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
    if (!(width * r > image.width() && height * r > image.height()) && width > 0 && height > 0)
        image = image.scaled(int(width * r), int(height * r), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.isNull())
        return nullptr;
    return new QImage(image);
}
