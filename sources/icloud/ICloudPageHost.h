#pragma once
// What the iCloud tab needs of the screen that shows it: the window its
// questions open over, the skin's values (link colour, animations, row
// icons, the action cells' colours and marks), the lock of the other tabs
// while work runs, the way to the device page, and the hand-over of a
// downloaded backup to the review.

#include "ICloudDownloadDelegate.h"

#include <QColor>
#include <QIcon>

class DeviceBackup;
class QMovie;
class QObject;
class QWidget;

class ICloudPageHost : public ICloudActionOwner {
public:
    // The window the page's questions and dialogs open over.
    virtual QWidget* dialogParent() const = 0;
    // The object the page's helpers (the table's delegate) belong to.
    virtual QObject* helperParent() = 0;

    virtual QColor linkColor() const = 0;
    virtual QMovie* verifyMovie() const = 0;
    virtual QMovie* downloadMovie() const = 0;
    virtual QIcon iconiPhone() const = 0;
    virtual QIcon iconiPad() const = 0;
    virtual QIcon iconiPod() const = 0;
    virtual void storeDownloadedColor(const QColor& colour) = 0;
    virtual void storeDownloadPartColor(const QColor& colour) = 0;

    // 2: work runs, the other tabs wait; 3: they are free again.
    virtual void lockTabs(int mode) = 0;
    virtual void showDevicePage() = 0;
    // A downloaded backup goes to the review (`fromTable`: chosen in the list).
    virtual void handOver(DeviceBackup* backup, bool fromTable) = 0;
};
