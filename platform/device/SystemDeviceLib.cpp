// The device libraries of this system behind the DeviceLib seam: usbmuxd
// events and lockdownd through libimobiledevice, recovery and DFU devices
// through libirecovery. Kept to the library calls; what the answers mean is
// decided in RealDeviceTranslate.

#include "DeviceLib.h"

#include <libimobiledevice/diagnostics_relay.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libirecovery.h>

#include <QList>

#include <mutex>

namespace {
const char* const kLabel = "kalderon";

// One per process: libimobiledevice allows a single event subscriber, and
// ending a subscription joins the libraries' threads. Backends come and go
// (the device object is released and made again), so the subscriptions stay
// and only the receiver changes; a new receiver first hears of every device
// that is already there.
class SystemDeviceLib : public DeviceLib {
public:
    bool subscribeUsbmux(std::function<void(const UsbmuxEvent&)> callback) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Set before subscribing, so an event that comes in during the subscription already finds
        // its receiver.
        m_usbmux = std::move(callback);
        // The flag stays false after a failure, so the next call tries again; after a success the
        // library isn't asked a second time.
        if (!m_usbmuxSubscribed)
            m_usbmuxSubscribed = idevice_event_subscribe(&SystemDeviceLib::onUsbmux, this) == IDEVICE_E_SUCCESS;
        for (const UsbmuxEvent& e : m_usbmuxPresent)
            m_usbmux(e);
        return m_usbmuxSubscribed;
    }

    bool subscribeRecovery(std::function<void(const RecoveryEvent&)> callback) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_recovery = std::move(callback);
        // The context doubles as the "subscribed" mark, so it is put back to null on failure and
        // the next call can retry.
        if (!m_recoveryContext
            && irecv_device_event_subscribe(&m_recoveryContext, &SystemDeviceLib::onRecovery, this) != IRECV_E_SUCCESS)
            m_recoveryContext = nullptr;
        for (const RecoveryEvent& e : m_recoveryPresent)
            m_recovery(e);
        return m_recoveryContext != nullptr;
    }

    void unsubscribe() override
    {
        // Callbacks run with this lock held, so a call from another thread waits for a running
        // one, and afterwards the old receiver is not called again. The caller must not hold a
        // lock that the receiver needs. Events still update the lists of present devices.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_usbmux = nullptr;
        m_recovery = nullptr;
    }

    // Asks in two sessions: a plain one, which gives public values even without pairing, then one
    // with a handshake for the rest. If the device can't be opened over USB, the answer comes back
    // with nothing filled in.
    LockdownAnswer readLockdown(const QString& udid) override
    {
        LockdownAnswer a;
        idevice_t device = nullptr;
        const QByteArray id = udid.toUtf8();
        if (idevice_new_with_options(&device, id.constData(), IDEVICE_LOOKUP_USBMUX) != IDEVICE_E_SUCCESS || !device)
            return a;
        lockdownd_client_t open = nullptr;
        if (lockdownd_client_new(device, &open, kLabel) == LOCKDOWN_E_SUCCESS && open) {
            a.reached = true;
            // Starts as null, so a failed read hands null to holdPlist() rather than a stray
            // pointer.
            plist_t values = nullptr;
            lockdownd_get_value(open, nullptr, nullptr, &values);
            a.publicValues = holdPlist(values);
            lockdownd_client_free(open);
        }
        // The handshake pairs when needed: that is what puts the trust
        // question on the device's screen.
        lockdownd_client_t paired = nullptr;
        const lockdownd_error_t err = lockdownd_client_new_with_handshake(device, &paired, kLabel);
        // Kept whatever the outcome: the code tells a locked device from one whose trust question
        // is still open or was refused.
        a.pairError = err;
        if (err == LOCKDOWN_E_SUCCESS && paired) {
            // Set here as well, because the plain session may have failed where this one succeeds.
            a.reached = true;
            plist_t values = nullptr;
            lockdownd_get_value(paired, nullptr, nullptr, &values);
            a.values = holdPlist(values);
            plist_t backup = nullptr;
            // A null key asks for all values of the domain at once.
            lockdownd_get_value(paired, "com.apple.mobile.backup", nullptr, &backup);
            a.backupDomain = holdPlist(backup);
            lockdownd_client_free(paired);
        }
        idevice_free(device);
        return a;
    }

    // Returns 0 when the device accepted the restart, -1 when it can't be opened, -2 when the
    // diagnostics service doesn't start and -3 when the restart is refused.
    int restartNormal(const QString& udid) override
    {
        idevice_t device = nullptr;
        const QByteArray id = udid.toUtf8();
        if (idevice_new_with_options(&device, id.constData(), IDEVICE_LOOKUP_USBMUX) != IDEVICE_E_SUCCESS || !device)
            return -1;
        int rc = -2;
        diagnostics_relay_client_t relay = nullptr;
        if (diagnostics_relay_client_start_service(device, &relay, kLabel) == DIAGNOSTICS_RELAY_E_SUCCESS && relay) {
            // With this flag the device restarts only once the relay connection has closed, so the
            // goodbye and the free below still belong to the restart.
            rc = diagnostics_relay_restart(relay, DIAGNOSTICS_RELAY_ACTION_FLAG_WAIT_FOR_DISCONNECT)
                         == DIAGNOSTICS_RELAY_E_SUCCESS
                     ? 0
                     : -3;
            diagnostics_relay_goodbye(relay);
            diagnostics_relay_client_free(relay);
        }
        idevice_free(device);
        return rc;
    }

    int leaveRecovery(quint64 ecid) override
    {
        irecv_client_t client = nullptr;
        if (irecv_open_with_ecid_and_attempts(&client, ecid, 5) != IRECV_E_SUCCESS || !client)
            return -1;
        int rc = 0;
        // Setting auto-boot makes the device start its system instead of returning to recovery,
        // and saving makes that outlast the reboot. If either fails the reboot is left out and -2
        // is returned. A 0 means the reboot was asked for, not that the device is back.
        if (irecv_setenv(client, "auto-boot", "true") != IRECV_E_SUCCESS
            || irecv_saveenv(client) != IRECV_E_SUCCESS)
            rc = -2;
        // The device drops off the bus while it reboots, so the answer of
        // the reboot command itself may be an error.
        if (rc == 0)
            irecv_reboot(client);
        irecv_close(client);
        return rc;
    }

private:
    static void onUsbmux(const idevice_event_t* event, void* user)
    {
        auto* self = static_cast<SystemDeviceLib*>(user);
        if (!event || !event->udid)
            return;
        UsbmuxEvent e;
        e.kind = event->event == IDEVICE_DEVICE_ADD      ? UsbmuxEvent::Added
                 : event->event == IDEVICE_DEVICE_REMOVE ? UsbmuxEvent::Removed
                                                         : UsbmuxEvent::Paired;
        e.udid = QString::fromUtf8(event->udid);
        e.network = event->conn_type == CONNECTION_NETWORK;
        std::lock_guard<std::recursive_mutex> lock(self->m_mutex);
        auto& present = self->m_usbmuxPresent;
        // A device can be present by cable and by network at once, so both UDID and connection
        // kind must match. Dropping the old entry first keeps one per pair; going backwards keeps
        // the indexes right while removing.
        for (int i = present.size() - 1; i >= 0; --i)
            if (present.at(i).udid == e.udid && present.at(i).network == e.network)
                present.removeAt(i);
        if (e.kind != UsbmuxEvent::Removed) {
            UsbmuxEvent added = e;
            // A later receiver needs to hear that the device is there, so a pairing is remembered
            // as an arrival. The present receiver still gets the event as it came.
            added.kind = UsbmuxEvent::Added;
            present.append(added);
        }
        if (self->m_usbmux)
            self->m_usbmux(e);
    }

    static void onRecovery(const irecv_device_event_t* event, void* user)
    {
        auto* self = static_cast<SystemDeviceLib*>(user);
        if (!event)
            return;
        RecoveryEvent e;
        e.added = event->type == IRECV_DEVICE_ADD;
        e.mode = int(event->mode);
        if (const irecv_device_info* info = event->device_info) {
            e.ecid = info->ecid;
            if (info->srnm)
                e.serial = QString::fromUtf8(info->srnm);
            // The library's table ends with an entry without product type. Several models share a
            // chip, so the board must match too; a device not in the table leaves both names
            // unset.
            for (irecv_device_t d = irecv_devices_get_all(); d && d->product_type; ++d) {
                if (d->chip_id == info->cpid && d->board_id == info->bdid) {
                    e.productType = QString::fromUtf8(d->product_type);
                    e.hardwareModel = QString::fromUtf8(d->hardware_model).toUpper();
                    break;
                }
            }
        }
        std::lock_guard<std::recursive_mutex> lock(self->m_mutex);
        auto& present = self->m_recoveryPresent;
        // Keyed by ECID alone, so a device that moves between recovery and DFU replaces its entry
        // and is replayed once, with its latest mode.
        for (int i = present.size() - 1; i >= 0; --i)
            if (present.at(i).ecid == e.ecid)
                present.removeAt(i);
        if (e.added)
            present.append(e);
        if (self->m_recovery)
            self->m_recovery(e);
    }

    // Guards the receivers, the subscription marks and the lists. It is recursive because a
    // receiver, called with the lock held, may subscribe or unsubscribe from inside its callback.
    // The calls that talk to a device don't take it, so a slow device doesn't hold up events.
    std::recursive_mutex m_mutex;
    std::function<void(const UsbmuxEvent&)> m_usbmux;
    std::function<void(const RecoveryEvent&)> m_recovery;
    bool m_usbmuxSubscribed = false;
    irecv_device_event_context_t m_recoveryContext = nullptr;
    QList<UsbmuxEvent> m_usbmuxPresent;
    QList<RecoveryEvent> m_recoveryPresent;
};
} // namespace

std::shared_ptr<DeviceLib> makeSystemDeviceLib()
{
    // Never destroyed: the libraries' event threads may run until the end.
    static const std::shared_ptr<DeviceLib> lib(new SystemDeviceLib, [](DeviceLib*) {});
    // All callers share this one object, so a new subscription takes the events away from the
    // receiver before it.
    return lib;
}
