#pragma once
// Collectors of the file-backed kinds and the small record kinds around
// them: camera roll, photo stream, photo library (0, 1, 2), app photos,
// videos, audio and documents (3, 4, 5, 19), voice memos (16), Safari
// bookmarks and history (17, 18).
//
// What each photo kind covers:
//  0  camera roll: Media/DCIM/ (CameraRollDomain, MediaDomain on old iOS);
//  1  photo stream: My Photo Stream (Media/PhotoStreamsData/) and shared
//     albums (Media/PhotoData/PhotoCloudSharingData/);
//  2  photo library: the rest of Media/PhotoData/ (the iCloud Photos
//     originals in CPLAssets/, pictures synced from a computer in Sync/)
//     and Media/Photos/ on very old iOS; edited copies of camera-roll
//     pictures (folders named after DCIM/) and thumbnails are left out.
// Photos.sqlite adds dates, original names, places, orientation and the
// "Recently Deleted" state to the files it knows; files it does not know are
// still listed, dated from their EXIF data or their modification time.

#include "Collector.h"

#include <QDateTime>

class PhotoExif;
class VqFileItem;

namespace Collect {

class FileLookAhead;

// Registers the collectors of kinds 0-5 and 16-19.
void registerMediaCollectors();

// The collectors themselves (kind as in DataTypeId).
std::unique_ptr<Collector> makePhotoCollector(int kind);     // 0, 1, 2
std::unique_ptr<Collector> makeAppMediaCollector(int kind);  // 3, 4, 5, 19
std::unique_ptr<Collector> makeVoiceMemoCollector();         // 16
std::unique_ptr<Collector> makeSafariCollector(int kind);    // 17, 18

namespace Media {

// "yyyy-MM-dd hh:mm:ss" in local time; "" for an invalid time.
QString timeText(const QDateTime& t);
// "hh:mm:ss" of a duration in seconds.
QString durationText(double seconds);
// "12 B", "1.50 KB", "3.20 MB", ...
QString sizeText(qint64 bytes);

// The date taken that a picture's EXIF data gives (invalid when none).
QDateTime exifDate(const QString& path);
// The same with a reader kept for many pictures (its buffer is reused).
QDateTime exifDate(const QString& path, PhotoExif& reader);
// The same from the first bytes of a stored file.
QDateTime exifDate(StoredHead& head, PhotoExif& reader);
// Modification time of a listed file from its metadata (invalid when none).
QDateTime modifiedTime(const BackupFileEntry& entry);

// The last path component.
QString fileNameOf(const QString& relativePath);
// Lower-case extension without the dot ("" when none).
QString extensionOf(const QString& relativePath);

// A readable, non-empty local copy of a listed media file: "" (with a log
// line) for a file that is missing, unsafe, undecryptable or zero bytes.
// `size` receives the file's byte count. A file whose size differs from the
// one the backup lists (cut or emptied) is reported damaged for the kind
// being collected when `reportDamage` is true; a cut file is still given,
// with what it holds.
QString mediaFile(CollectContext& ctx, const BackupFileEntry& entry, qint64* size, bool reportDamage = true);
// The same with the stored file looked up ahead (reported damaged when cut).
QString mediaFile(CollectContext& ctx, FileLookAhead& files, const BackupFileEntry& entry, qint64* size);

// A file row with the usual columns of the file kinds (name, size, date).
VqFileItem* fileRow(const QString& name, int fileType, const QString& path, qint64 size, const QDateTime& date,
                    bool deleted);

} // namespace Media

} // namespace Collect
