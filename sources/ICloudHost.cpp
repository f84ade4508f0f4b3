#include "ICloudHost.h"

#include "frmRecoverStartup.h"

QWidget* ICloudHost::dialogParent() const
{
    return m_screen.parentWindow() ? m_screen.parentWindow() : m_screen.window();
}

QObject* ICloudHost::helperParent() { return &m_screen; }

QColor ICloudHost::linkColor() const { return m_screen.skin().colorLink; }

QMovie* ICloudHost::verifyMovie() const { return m_screen.icloudVerifyMovie(); }

QMovie* ICloudHost::downloadMovie() const { return m_screen.icloudDownloadMovie(); }

QIcon ICloudHost::iconiPhone() const { return m_screen.skin().icons.cloudiPhone; }

QIcon ICloudHost::iconiPad() const { return m_screen.skin().icons.cloudiPad; }

QIcon ICloudHost::iconiPod() const { return m_screen.skin().icons.cloudiPod; }

void ICloudHost::storeDownloadedColor(const QColor& colour) { m_screen.storeIcloudDownloadedColor(colour); }

void ICloudHost::storeDownloadPartColor(const QColor& colour) { m_screen.storeIcloudDownloadPartColor(colour); }

void ICloudHost::lockTabs(int mode) { m_screen.lockTabs(mode); }

void ICloudHost::showDevicePage() { m_screen.showDevicePage(); }

void ICloudHost::handOver(DeviceBackup* backup, bool fromTable)
{
    emit m_screen.sgiCloud(backup, fromTable);
    m_screen.setInFront(false);
}

QPixmap ICloudHost::icloudRemovePixmap(int i) const { return m_screen.icloudRemovePixmap(i); }

QColor ICloudHost::icloudDownloadedColor() const { return m_screen.icloudDownloadedColor(); }

QColor ICloudHost::icloudDownloadPartColor() const { return m_screen.icloudDownloadPartColor(); }

void ICloudHost::invokeTableOperate(const QModelIndex& index, int operation)
{
    m_screen.invokeTableOperate(index, operation);
}
