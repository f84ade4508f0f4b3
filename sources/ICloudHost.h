#pragma once
// The start screen as the iCloud tab's host: hands the tab the screen's
// window, skin values, tab lock, device page and its sgiCloud hand-over.

#include "ICloudPageHost.h"

class frmRecoverStartup;

class ICloudHost : public ICloudPageHost {
public:
    explicit ICloudHost(frmRecoverStartup& screen) : m_screen(screen) { }

    QWidget* dialogParent() const override;
    QObject* helperParent() override;
    QColor linkColor() const override;
    QMovie* verifyMovie() const override;
    QMovie* downloadMovie() const override;
    QIcon iconiPhone() const override;
    QIcon iconiPad() const override;
    QIcon iconiPod() const override;
    void storeDownloadedColor(const QColor& colour) override;
    void storeDownloadPartColor(const QColor& colour) override;
    void lockTabs(int mode) override;
    void showDevicePage() override;
    void handOver(DeviceBackup* backup, bool fromTable) override;

    QPixmap icloudRemovePixmap(int i) const override;
    QColor icloudDownloadedColor() const override;
    QColor icloudDownloadPartColor() const override;
    void invokeTableOperate(const QModelIndex& index, int operation) override;

private:
    frmRecoverStartup& m_screen;
};
