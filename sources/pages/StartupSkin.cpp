#include "StartupSkin.h"

#include "CCommonUtils.h"
#include "HiDpiImage.h"

#include <QLabel>
#include <QMovie>
#include <QStringList>
#include <QWidget>

void StartupSkin::setAnimation(SkinAnimation& animation, const QString& path, QWidget* labelsRoot)
{
    float ratio = 1.0f;
    animation.path = resolveHiDpiImagePath(path, ratio);
    animation.ratio = ratio;
    if (!labelsRoot)
        return;
    if (animation.movie) {
        for (QLabel* label : labelsRoot->findChildren<QLabel*>()) {
            if (label->movie() == animation.movie)
                label->clear();
        }
        animation.movie->stop();
        animation.movie->deleteLater();
    }
    animation.movie = new QMovie(animation.path);
}

void StartupSkin::loadPictureParts(const QString& text, QPixmap* pixmaps, int count)
{
    const QStringList parts = text.split(QLatin1Char('*'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != count)
        return;
    for (int i = 0; i < count; ++i)
        pixmaps[i] = CCommonUtils::getPixmapFromString(parts.at(i));
}

QIcon StartupSkin::backupIcon(bool iCloud, const QString& deviceType, bool encrypted) const
{
    if (deviceType.contains(QLatin1String("ipad"), Qt::CaseInsensitive))
        return iCloud ? icons.cloudiPad : (encrypted ? icons.iPadLock : icons.iPad);
    if (deviceType.contains(QLatin1String("ipod"), Qt::CaseInsensitive))
        return iCloud ? icons.cloudiPod : (encrypted ? icons.iPodLock : icons.iPod);
    return iCloud ? icons.cloudiPhone : (encrypted ? icons.iPhoneLock : icons.iPhone);
}

bool StartupSkin::hasAlliTunesIcons() const
{
    for (const QIcon* icon :
        {&icons.iPhone, &icons.iPhoneLock, &icons.iPad, &icons.iPadLock, &icons.iPod, &icons.iPodLock}) {
        if (icon->isNull())
            return false;
    }
    return true;
}

void StartupSkin::releaseMovies()
{
    for (SkinAnimation* a : {&icloudVerify, &icloudDownload, &stateDing}) {
        delete a->movie;
        a->movie = nullptr;
    }
}
