#include "VqBackup.h"

#include "VqData.h"
#include "DataTypeId.h"
#include "HeapReturn.h"
#include "VqRecords.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("VqBackup", text);
}
bool validType(int type)
{
    return type >= 0 && type < VqBackup::kTypeCount;
}

// Something a store lets go of on one thread: a kind's rows, the photo
// facts, or the files left to be made on demand; weighed by about how many
// blocks it frees.
struct FreePart {
    qint64 weight = 0;
    std::function<void()> run;
};

FreePart rowsPart(QVector<VqAbstractItem*>&& rows)
{
    FreePart part;
    part.weight = rows.size();
    // A conversation's row holds its messages.
    for (VqAbstractItem* row : qAsConst(rows)) {
        if (auto* sms = dynamic_cast<VqSMSItem*>(row))
            part.weight += sms->detailContent() ? sms->detailContent()->chats().size() : 0;
        else if (auto* chat = dynamic_cast<VqWhatsappItem*>(row))
            part.weight += chat->detailContent() ? chat->detailContent()->messages().size() : 0;
        else
            break;  // a kind of other rows
    }
    part.run = [rows = std::move(rows)] { qDeleteAll(rows); };
    return part;
}

// A hash's nodes and the keys only it still holds once the rows are gone.
template <typename Hash>
FreePart hashPart(Hash&& hash)
{
    FreePart part;
    part.weight = 2 * qint64(hash.size());
    part.run = [hash = std::move(hash)]() mutable { Hash().swap(hash); };
    return part;
}

// The files a scan left to be made on demand, let go of: a name and an
// entry for each (unless a view still holds the maker).
FreePart makerPart(std::shared_ptr<VqBackup::FileMaker>&& maker)
{
    FreePart part;
    part.weight = maker ? 2 * qint64(maker->count()) : 0;
    part.run = [maker = std::move(maker)]() mutable { maker.reset(); };
    return part;
}

// Frees the parts, on a few threads where they are many: a scan's results
// are hundreds of thousands of records of several blocks each, and letting
// them go one by one took as long as a third of the scan. Each kind goes
// whole on one thread: its rows were made by the threads that read that
// kind, and the C library takes a lock on the heap of the thread that made a
// block to free it, so threads freeing the same kind's rows wait on each
// other.
void freeParts(std::vector<FreePart>& parts)
{
    constexpr qint64 kShared = 4096;  // fewer blocks in all are freed here
    constexpr int kMostThreads = 4;
    qint64 weight = 0;
    for (const FreePart& p : parts)
        weight += p.weight;
    // The largest first, so that the longest does not start last.
    std::sort(parts.begin(), parts.end(), [](const FreePart& a, const FreePart& b) { return a.weight > b.weight; });
    const int threads = weight < kShared ? 1 : qBound(1, QThread::idealThreadCount(), kMostThreads);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k = next++; k < parts.size(); k = next++) {
            parts[k].run();
            parts[k].run = nullptr;  // what the part held goes on this thread
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers)
        t.join();
}
} // namespace

VqBackup::VqBackup() = default;

VqBackup::~VqBackup()
{
    {
        // The heaps keep what the rows free until the hand-back below: a
        // heap's top given back piece by piece as the rows went cost a
        // fifth of the freeing.
        const HeapReturn::LargeSteps keep;
        std::vector<FreePart> parts;
        for (VqData* d : m_data)
            if (d)
                parts.push_back(rowsPart(std::exchange(d->m_top, {})));
        // A camera roll's facts are a block or two for each photo, and an
        // encrypted backup's files left to be made on demand as many: freed
        // alone after the rows, each added half the time the largest kind's
        // rows take to the store's end.
        parts.push_back(hashPart(std::exchange(m_angles, {})));
        parts.push_back(hashPart(std::exchange(m_places, {})));
        parts.push_back(makerPart(std::exchange(m_fileMaker, {})));
        freeParts(parts);
        for (VqData*& d : m_data) {
            delete d;
            d = nullptr;
        }
    }
    // A scan's results are most of what a review held: the memory they
    // took goes back to the system, not only to the heap.
    HeapReturn::request();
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
        m_data[type] = type == DT_Contact ? new VqContactData() : new VqData(type);
    return m_data[type];
}

QString VqBackup::dataTypeName(int type)
{
    switch (type) {
    case DT_CameraRoll: return tr("Camera Roll");
    case DT_PhotoStream: return tr("Photo Stream");
    case DT_PhotoLibrary: return tr("Photo Library");
    case DT_AppPhotos: return tr("App Photos");
    case DT_AppVideos: return tr("App Videos");
    case DT_AppAudio: return tr("App Audio");
    case DT_Message: return tr("Messages");
    case DT_MessageAttachment: return tr("Message Attachments");
    case DT_Contact: return tr("Contacts");
    case DT_CallHistory: return tr("Call History");
    case DT_Voicemail: return tr("Voicemail");
    case DT_WhatsApp: return tr("WhatsApp");
    case DT_WhatsAppAttachment: return tr("WhatsApp Attachments");
    case DT_Note: return tr("Notes");
    case DT_Calendar: return tr("Calendar");
    case DT_Reminder: return tr("Reminders");
    case DT_VoiceMemo: return tr("Voice Memos");
    case DT_SafariBookmark: return tr("Safari Bookmarks");
    case DT_SafariHistory: return tr("Safari History");
    case DT_AppDocument: return tr("App Documents");
    default: return QString();
    }
}

QString VqBackup::dataGroupName(int group)
{
    switch (group) {
    case DG_Media: return tr("Media");
    case DG_MessagesContacts: return tr("Messages & Contacts");
    case DG_MemosOthers: return tr("Memos & Others");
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
    return isFileDataType(type);
}

bool VqBackup::displayDetail(int type)
{
    switch (type) {
    case DT_Message: case DT_Contact: case DT_WhatsApp:
    case DT_Note: case DT_Calendar: case DT_Reminder:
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

void VqBackup::setFileMaker(const std::shared_ptr<FileMaker>& maker)
{
    QMutexLocker lock(&m_mutex);
    m_fileMaker = maker;
}

std::shared_ptr<VqBackup::FileMaker> VqBackup::fileMaker() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_fileMaker || !m_source)
        return m_fileMaker;
    // The maker handed out holds the source too: it reads from there.
    auto both = std::make_shared<std::pair<std::shared_ptr<FileMaker>, std::shared_ptr<void>>>(m_fileMaker, m_source);
    return std::shared_ptr<FileMaker>(both, m_fileMaker.get());
}

void VqBackup::keepWhileRead(const std::shared_ptr<void>& source)
{
    QMutexLocker lock(&m_mutex);
    m_source = source;
}

bool VqBackup::isMadeOnDemand(const QString& path) const
{
    const std::shared_ptr<FileMaker> maker = fileMaker();
    return maker && maker->names(path);
}

bool VqBackup::ensureFile(const QString& path) const
{
    const std::shared_ptr<FileMaker> maker = fileMaker();
    return !maker || !maker->names(path) || maker->make(path);
}
