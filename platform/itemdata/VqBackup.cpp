#include "VqBackup.h"

#include "VqData.h"

#include <QCoreApplication>

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("VqBackup", text);
}
bool validType(int type)
{
    return type >= 0 && type < VqBackup::kTypeCount;
}
} // namespace

VqBackup::VqBackup() = default;

VqBackup::~VqBackup()
{
    for (VqData*& d : m_data) {
        delete d;
        d = nullptr;
    }
}

VqData* VqBackup::getVqData(int type) const
{
    if (!validType(type))
        return nullptr;
    QMutexLocker lock(&m_mutex);
    return m_data[type];
}

VqData* VqBackup::createVqData(int type)
{
    if (!validType(type))
        return nullptr;
    QMutexLocker lock(&m_mutex);
    if (!m_data[type])
        m_data[type] = type == 8 ? new VqContactData() : new VqData(type);
    return m_data[type];
}

QString VqBackup::dataTypeName(int type)
{
    switch (type) {
    case 0: return tr("Camera Roll");
    case 1: return tr("Photo Stream");
    case 2: return tr("Photo Library");
    case 3: return tr("App Photos");
    case 4: return tr("App Videos");
    case 5: return tr("App Audio");
    case 6: return tr("Messages");
    case 7: return tr("Message Attachments");
    case 8: return tr("Contacts");
    case 9: return tr("Call History");
    case 10: return tr("Voicemail");
    case 11: return tr("WhatsApp");
    case 12: return tr("WhatsApp Attachments");
    case 13: return tr("Notes");
    case 14: return tr("Calendar");
    case 15: return tr("Reminders");
    case 16: return tr("Voice Memos");
    case 17: return tr("Safari Bookmarks");
    case 18: return tr("Safari History");
    case 19: return tr("App Documents");
    default: return QString();
    }
}

QString VqBackup::dataGroupName(int group)
{
    switch (group) {
    case 0: return tr("Media");
    case 1: return tr("Messages & Contacts");
    case 2: return tr("Memos & Others");
    default: return QString();
    }
}

QStringList VqBackup::dataTypeConfigNames()
{
    return {QStringLiteral("CamareRoll"), QStringLiteral("PhotoStream"), QStringLiteral("PhotoLibrary"),
            QStringLiteral("AppPhotos"), QStringLiteral("AppVideos"), QStringLiteral("AppAudio"),
            QStringLiteral("Message"), QStringLiteral("MessageAttachment"), QStringLiteral("Contact"),
            QStringLiteral("CallHistory"), QStringLiteral("Voicemail"), QStringLiteral("WhatsApp"),
            QStringLiteral("WhatsAppAttachments"), QStringLiteral("Note"), QStringLiteral("Calendar"),
            QStringLiteral("Reminder"), QStringLiteral("VoiceMemo"), QStringLiteral("SafariBookmark"),
            QStringLiteral("SafariHistory"), QStringLiteral("AppDocument")};
}

bool VqBackup::displayIcon(int type)
{
    switch (type) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 12: case 19:
        return true;
    default:
        return false;
    }
}

bool VqBackup::displayDetail(int type)
{
    switch (type) {
    case 6: case 8: case 11: case 13: case 14: case 15:
        return true;
    default:
        return false;
    }
}

bool VqBackup::fromFile(int type)
{
    return displayIcon(type);
}

QString VqBackup::backupProperty(int index) const
{
    QMutexLocker lock(&m_mutex);
    const QString shown = m_displayProps.value(index);
    return shown.isEmpty() ? m_props.value(index) : shown;
}

QString VqBackup::backupPropertyOriginal(int index) const
{
    QMutexLocker lock(&m_mutex);
    return m_props.value(index);
}

void VqBackup::setBackupProperty(const QString& value, int index)
{
    QMutexLocker lock(&m_mutex);
    m_props.insert(index, value);
}

void VqBackup::setBackupPropertyDisplay(const QString& value, int index)
{
    QMutexLocker lock(&m_mutex);
    m_displayProps.insert(index, value);
}

int VqBackup::listCount(int type, bool checkedOnly) const
{
    VqData* d = getVqData(type);
    return d ? d->listCount(checkedOnly) : 0;
}

qint64 VqBackup::listSize(int type, bool checkedOnly) const
{
    VqData* d = getVqData(type);
    return d ? d->listSize(checkedOnly) : 0;
}

QString VqBackup::listName(int type) const
{
    return QStringLiteral("%1 (%2)").arg(dataTypeName(type)).arg(listCount(type, false));
}

void VqBackup::setRestore(bool restore)
{
    QMutexLocker lock(&m_mutex);
    m_restore = restore;
}

bool VqBackup::isRestore() const
{
    QMutexLocker lock(&m_mutex);
    return m_restore;
}

void VqBackup::resetRecoverStat()
{
    for (int t = 0; t < kTypeCount; ++t)
        if (VqData* d = getVqData(t))
            d->resetRecover(false);
}

quint64 VqBackup::recoverItemSize() const
{
    quint64 bytes = 0;
    for (int t = 0; t < kTypeCount; ++t)
        if (VqData* d = getVqData(t))
            bytes += quint64(qMax<qint64>(0, d->recoverSize()));
    return bytes;
}

void VqBackup::setPhotoRotateAngle(const QString& path, int angle)
{
    QMutexLocker lock(&m_mutex);
    m_angles.insert(path, ((angle % 360) + 360) % 360);
}

bool VqBackup::getPhotoRotateAngle(const QString& path, int& angle) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_angles.constFind(path);
    if (it == m_angles.cend())
        return false;
    angle = *it;
    return true;
}

void VqBackup::setPhotoLocation(const QString& path, const QString& place)
{
    QMutexLocker lock(&m_mutex);
    m_places.insert(path, place);
}

bool VqBackup::getPhotoLocation(const QString& path, QString& place) const
{
    QMutexLocker lock(&m_mutex);
    auto it = m_places.constFind(path);
    if (it == m_places.cend())
        return false;
    place = *it;
    return true;
}
