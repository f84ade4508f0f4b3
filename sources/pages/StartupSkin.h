#pragma once
// The start screen's skin values: colours, backup icons, animations and
// pictures the style sheet sets through the screen's properties. The screen
// keeps the property names; the values and how a path or picture text
// becomes a movie or pixmaps live here.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QMovie;
class QWidget;

// One animation: the file chosen for the screen's resolution, the ratio the
// high-resolution rule reported for it and, for the animations the screen
// plays from the skin itself, the movie.
struct SkinAnimation {
    QString path;
    float ratio = 1.0f;
    QMovie* movie = nullptr;
};

// Row icons of the iTunes and iCloud backup lists, and the device icon.
struct BackupIcons {
    QIcon device;
    QIcon iPhone, iPhoneLock;
    QIcon iPad, iPadLock;
    QIcon iPod, iPodLock;
    QIcon cloudiPhone, cloudiPad, cloudiPod;
};

class StartupSkin {
public:
    StartupSkin() = default;
    StartupSkin(const StartupSkin&) = delete;
    StartupSkin& operator=(const StartupSkin&) = delete;
    ~StartupSkin() { releaseMovies(); }

    // Resolves the path for the screen's resolution. With a labels root the
    // animation also gets a new movie: the old one is first taken off every
    // label under the root.
    static void setAnimation(SkinAnimation& animation, const QString& path, QWidget* labelsRoot);
    // Splits a picture text at "*" and loads the parts when there are
    // exactly as many as the property needs; otherwise the pixmaps stay.
    static void loadPictureParts(const QString& text, QPixmap* pixmaps, int count);
    static QPixmap part(const QPixmap* pixmaps, int count, int i)
    {
        return i >= 0 && i < count ? pixmaps[i] : QPixmap();
    }

    // The icon of a backup row: iCloud list or iTunes list, by device kind.
    QIcon backupIcon(bool iCloud, const QString& deviceType, bool encrypted) const;
    // True once the skin has set all six iTunes row icons.
    bool hasAlliTunesIcons() const;
    void releaseMovies();

    QColor colorLink;
    QColor colorWarnTip;
    BackupIcons icons;

    SkinAnimation indeterminate;
    SkinAnimation icloudVerify;
    SkinAnimation icloudDownload;
    SkinAnimation analyzingDevice;
    SkinAnimation stateDing;

    QString icloudRemoveImg;
    QString stateSmallPicture;
    QString stateBigPicture;
    QString bigRepairingPicture;
    QString bigDownloadingPicture;
    QString deviceStatePicture;
    QString deviceIcons;

    QPixmap pixIcloudRemove[2];
    QPixmap pixStateSmall[2];
    QPixmap pixDeviceState[4];
    QPixmap pixDeviceIcons[4];
    QColor colorIcloudDownloaded = QColor(Qt::green);
    QColor colorIcloudDownloadPart = QColor(Qt::yellow);
};
