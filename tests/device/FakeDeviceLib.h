#pragma once

#include <QThread>

#include <atomic>
// Stand-in of the device libraries for the tests of the real-device backend:
// events are fired from a thread of their own, as the libraries do, and
// lockdownd answers whatever the test set for a UDID. Nothing here touches
// hardware.

#include "DeviceLib.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>

#include <thread>

class FakeDeviceLib : public DeviceLib {
public:
    bool subscribeUsbmux(std::function<void(const UsbmuxEvent&)> cb) override
    {
        QMutexLocker l(&m_lock);
        m_usbmux = std::move(cb);
        ++usbmuxSubscriptions;
        return true;
    }
    bool subscribeRecovery(std::function<void(const RecoveryEvent&)> cb) override
    {
        QMutexLocker l(&m_lock);
        m_recovery = std::move(cb);
        ++recoverySubscriptions;
        return true;
    }
    void unsubscribe() override
    {
        QMutexLocker l(&m_lock);
        m_usbmux = nullptr;
        m_recovery = nullptr;
    }
    LockdownAnswer readLockdown(const QString& udid) override
    {
        QMutexLocker l(&m_lock);
        ++lockdownReads;
        return m_answers.value(udid);
    }
    int restartNormal(const QString& udid) override
    {
        // A held restart stands for a library call that takes its time.
        while (holdRestart.load())
            QThread::yieldCurrentThread();
        QMutexLocker l(&m_lock);
        restarted << udid;
        return 0;
    }
    int leaveRecovery(quint64 ecid) override
    {
        QMutexLocker l(&m_lock);
        leftRecovery << ecid;
        return 0;
    }

    std::atomic<bool> holdRestart{false};

    void setAnswer(const QString& udid, const LockdownAnswer& a)
    {
        QMutexLocker l(&m_lock);
        m_answers.insert(udid, a);
    }
    void fire(const UsbmuxEvent& e)
    {
        std::thread([this, e] {
            QMutexLocker l(&m_lock);
            if (m_usbmux)
                m_usbmux(e);
        }).join();
    }
    void fire(const RecoveryEvent& e)
    {
        std::thread([this, e] {
            QMutexLocker l(&m_lock);
            if (m_recovery)
                m_recovery(e);
        }).join();
    }
    int subscribedUsbmux()
    {
        QMutexLocker l(&m_lock);
        return usbmuxSubscriptions;
    }

    int usbmuxSubscriptions = 0;
    int recoverySubscriptions = 0;
    int lockdownReads = 0;
    QStringList restarted;
    QList<quint64> leftRecovery;

private:
    QMutex m_lock;
    std::function<void(const UsbmuxEvent&)> m_usbmux;
    std::function<void(const RecoveryEvent&)> m_recovery;
    QHash<QString, LockdownAnswer> m_answers;
};
