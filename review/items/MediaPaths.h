#pragma once
// Where the review may open a file a scan found. Paths come from the
// backup's own data (databases name attachments and media), so a crafted
// backup could point anywhere; only files inside the scan's own folders
// (its working folder and the backup folder it reads) are opened.

#include <QString>
#include <QStringList>

namespace MediaPaths {

// True when path, made absolute and cleaned of "." and "..", lies strictly
// inside one of roots. Decided from the text alone (no file system access),
// so it is cheap enough for every row of a large list.
bool isInside(const QString& path, const QStringList& roots);

} // namespace MediaPaths
