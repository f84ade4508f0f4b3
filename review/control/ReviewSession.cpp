#include "ReviewSession.h"

#include "CDevice.h"
#include "CiPhoneBackup.h"
#include "CiTunesBackup.h"
#include "CiTunesBackupManager.h"
#include "Clock.h"
#include "DataTypeId.h"
#include "DeviceBackup.h"
#include "HeapReturn.h"
#include "Log.h"
#include "PreferenceData.h"
#include "ThreadLoadData.h"
#include "VqBackup.h"
#include "VqThumbnailCache.h"
#include "OpenedCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QStringList>

namespace {
const char kTag[] = "frmRecoverReview";
// The texts keep the review screen's translations (its context).
struct ReviewTexts {
    Q_DECLARE_TR_FUNCTIONS(frmRecoverReview)
};

// What the opening work hands back: the reader when the folder is a
// readable backup (it goes with the answer when nobody takes it), else why not.
struct OpenAnswer {
    std::shared_ptr<std::unique_ptr<CiTunesBackup>> reader;
    QString refusal;
};

OpenAnswer openBackupFolder(const QString& folder)
{
    OpenAnswer answer;
    auto backup = std::make_unique<CiTunesBackup>(CiTunesBackupManager::getInstance());
    if (!backup->parseFromPath(folder)) {
        Log(kTag, 1, "Not a readable backup folder: %s", qUtf8Printable(backup->statusText()));
        answer.refusal = backup->refusalText();
        return answer;
    }
    answer.reader = std::make_shared<std::unique_ptr<CiTunesBackup>>(std::move(backup));
    return answer;
}

// One line per kind: its name and the files named.
QStringList kindLines(const QMap<int, QStringList>& files)
{
    QStringList lines;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        lines << QStringLiteral("%1: %2").arg(VqBackup::dataTypeName(it.key()), it.value().join(QStringLiteral(", ")));
    return lines;
}

// What the reader could not read for want of room, as one message.
QString fullDiskText(const CiTunesBackup* reader)
{
    QStringList lines = kindLines(reader->lostToFullDisk());
    if (lines.isEmpty())
        lines << ReviewTexts::tr("the backup's list of files");
    return ReviewTexts::tr("The disk of \"%1\" is full, so the scan could not read everything. Free some "
                           "space there and scan again. Missing:\n\n%2")
        .arg(QDir::toNativeSeparators(reader->diskFullFolder()), lines.join(QLatin1Char('\n')));
}

// Damage, files another program kept locked and files the folder lacks (a
// partial copy) told apart, in one message; "" when there is none of them.
QString damageText(const CiTunesBackup* reader)
{
    const QMap<int, QStringList> damaged = reader->damagedSources();
    const QMap<int, QStringList> locked = reader->lockedSources();
    const QMap<int, QStringList> missing = reader->missingSources();
    QStringList parts;
    if (!damaged.isEmpty())
        parts << ReviewTexts::tr("Some data could not be read completely because parts of the backup are damaged. "
                    "What could still be read is shown.\n\n%1")
                     .arg(kindLines(damaged).join(QLatin1Char('\n')));
    // Nothing wrong with these files: a second scan once the other program
    // lets go of them reads them whole.
    if (!locked.isEmpty())
        parts << ReviewTexts::tr("Some data could not be read completely because another program was using these "
                                 "files of the backup. Close any program that may be using the backup and scan "
                                 "again. What could be read is shown.\n\n%1")
                     .arg(kindLines(locked).join(QLatin1Char('\n')));
    if (!missing.isEmpty()) {
        QStringList lines;
        for (auto it = missing.cbegin(); it != missing.cend(); ++it)
            lines << ReviewTexts::tr("%1: %n file(s) missing", nullptr, it.value().size())
                         .arg(VqBackup::dataTypeName(it.key()));
        const QStringList absent = reader->absentPlists();
        const QString head = absent.isEmpty()
            ? ReviewTexts::tr("Some files that the backup's file list names are not in the backup folder, so "
                              "these kinds may lack data:")
            : ReviewTexts::tr("The backup folder is an incomplete copy (%1 missing): files that its file list "
                              "names are not in the folder, so these kinds may lack data:")
                  .arg(absent.join(QStringLiteral(", ")));
        parts << head + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
    }
    return parts.join(QStringLiteral("\n\n"));
}

// Why a direct scan cannot read the device, for the user.
QString deviceRefusal(CiPhoneBackup::Status status)
{
    switch (status) {
    case CiPhoneBackup::Status::Unsupported:
        return ReviewTexts::tr("Scanning a device directly is not available yet.");
    case CiPhoneBackup::Status::NotInScanningMode:
        return ReviewTexts::tr("Your device is not in scanning mode any more. Please enter scanning mode and "
                               "scan again.");
    default:
        return ReviewTexts::tr("No device is connected. Please connect your device and scan again.");
    }
}
} // namespace

ReviewSession::ReviewSession(QObject* parent)
    : QObject(parent)
{
}

ReviewSession::~ReviewSession()
{
    abandonLoading();
}

void ReviewSession::setSource(SourceKind kind, const QString& path, bool restoreMode, const QSet<int>& types)
{
    // The source before, when it was an opened backup, is read no more here
    // (the same tree handed over again is kept).
    const QString tree = m_openedCopy ? m_openedCopy->tree() : QString();
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (kind != BackupPathSource || tree.isEmpty() || (clean != tree && !clean.startsWith(tree + QLatin1Char('/'))))
        m_openedCopy.reset();
    if (kind == BackupPathSource && !path.isEmpty())
        if (std::shared_ptr<OpenedCopy> copy = OpenedCopy::claim(path))
            m_openedCopy = copy;
    m_kind = kind;
    m_path = path;
    m_restoreMode = restoreMode;
    m_types = types;
}

void ReviewSession::setDeviceSource(const QString& path)
{
    setSource(DeviceSource, path, false, {});
}

void ReviewSession::setBackupPathSource(const QString& path, bool restoreMode, const QSet<int>& types)
{
    setSource(BackupPathSource, path, restoreMode, types);
}

void ReviewSession::setBackupIndexSource(int index)
{
    setSource(BackupIndexSource, m_path, false, {});
    m_index = index;
}

void ReviewSession::setCloudSource(DeviceBackup* backup, bool fromTable)
{
    setSource(CloudSource, m_path, false, {});
    m_cloud = backup;
    m_cloudFromTable = fromTable;
}

QString ReviewSession::invalidText() const
{
    // A backup the program made or downloaded is not a folder the user chose.
    return m_restoreMode || m_kind == CloudSource
        ? ReviewTexts::tr("The selected backup is invalid, please choose another one.")
        : ReviewTexts::tr("The selected folder is invalid, please choose another one.");
}

QString ReviewSession::backupFolder(QString* refusal) const
{
    switch (m_kind) {
    case DeviceSource:
    case BackupPathSource:
        return m_path;
    case BackupIndexSource: {
        // The list's entry may be deleted by a new search of the list (the
        // start screen searches again when its page shows) while a stopped
        // loading still ends: the loading reads through a reader of its own.
        CiTunesBackup* listed =
            m_index < 0 ? nullptr : CiTunesBackupManager::getInstance()->backupByIndex(uint(m_index));
        if (listed)
            return listed->backupPath();
        break;
    }
    case CloudSource:
        // The download was unpacked into an iTunes-format backup folder.
        if (m_cloud)
            return m_cloud->getBackupPath();
        break;
    case NoSource:
        return QString();
    }
    *refusal = ReviewTexts::tr("The selected backup is invalid, please choose another one.");
    return QString();
}

ReviewSession::OpenStart ReviewSession::open(QString* refusal)
{
    QString why;
    if (m_state != State::Idle || m_loading) {
        Log(kTag, 2, "A review is still open; not opened again");
        why = ReviewTexts::tr("The previous scan is still stopping. Please try again in a moment.");
    } else if (isDirectScan()) {
        auto device = std::make_unique<CiPhoneBackup>(CDevice::instance(), ensureWorkingFolder());
        if (device->status() == CiPhoneBackup::Status::Ready) {
            m_device = std::move(device);
            m_state = State::Opened;
            return OpenStart::Opened;
        }
        Log(kTag, 1, "Direct scan refused (%d)", int(device->status()));
        why = deviceRefusal(device->status());
    } else {
        const QString folder = backupFolder(&why);
        if (!folder.isEmpty()) {
            m_state = State::Opening;
            m_work = Async::run(
                this, [folder](const StopToken&) { return openBackupFolder(folder); },
                [this](const OpenAnswer& answer) {
                    m_work = AsyncHandle();
                    takeOpened(answer.reader ? std::move(*answer.reader) : nullptr, answer.refusal);
                });
            return OpenStart::Pending;
        }
        if (m_kind != NoSource && why.isEmpty())
            why = invalidText();
    }
    if (refusal)
        *refusal = why;
    return OpenStart::Refused;
}

void ReviewSession::takeOpened(std::unique_ptr<CiTunesBackup> reader, const QString& refusal)
{
    if (!reader) {
        m_state = State::Idle;
        QString text = invalidText();
        if (!refusal.isEmpty())
            text += QStringLiteral("\n\n") + refusal;
        emit refused(text);
        return;
    }
    m_opened = std::move(reader);
    m_password.clear();
    if (!m_opened->isEncrypted()) {
        m_state = State::Opened;
        emit opened();
        return;
    }
    m_state = State::AskingPassword;
    emit passwordNeeded(m_opened.get());
}

void ReviewSession::answerPassword(const QString& password)
{
    if (m_state != State::AskingPassword || !m_opened)
        return;
    m_state = State::CheckingPassword;
    auto check = std::make_shared<CiTunesBackup::PasswordCheck>(m_opened->passwordCheck());
    m_work = Async::run(
        this,
        [check, password](const StopToken&) {
            const bool opens = check->opens(password);
            const CiTunesBackup::PasswordResult r = check->result();
            // 1: opens, 0: wrong, -1: the backup itself is unusable.
            if (opens)
                return 1;
            return r == CiTunesBackup::PasswordResult::Damaged || r == CiTunesBackup::PasswordResult::Refused ? -1 : 0;
        },
        [this, password](int answer) {
            m_work = AsyncHandle();
            if (answer <= 0) {
                m_state = State::AskingPassword;
                emit passwordRefused(answer < 0);
                return;
            }
            m_password = password;
            m_state = State::Opened;
            emit opened();
        });
}

void ReviewSession::givePasswordUp()
{
    if (!isAskingPassword())
        return;
    m_work = AsyncHandle();
    m_opened.reset();
    m_openedCopy.reset();
    m_state = State::Idle;
}

void ReviewSession::cancelStart()
{
    if (!isStarting())
        return;
    m_work = AsyncHandle();
    m_opened.reset();
    m_state = State::Idle;
}

QString ReviewSession::ensureWorkingFolder()
{
    if (m_workFolder.isEmpty()) {
        QString name;
        for (int i = 0; i < 4; ++i)
            name += QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(256), 2, 16, QLatin1Char(' '));
        m_workFolder = PreferenceData::instance()->tmpFolder() + QStringLiteral("/tmp/") + name;
    }
    QDir().mkpath(m_workFolder);
    QFile::setPermissions(m_workFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return m_workFolder;
}

void ReviewSession::cleanWorkingFolder()
{
    if (m_workFolder.isEmpty() || !QFileInfo::exists(m_workFolder))
        return;
    // Moved aside at once (the next review reuses the name), removed in the
    // background: a scan's extracted files can take a while to delete.
    const QString aside = m_workFolder + QStringLiteral(".old-%1").arg(Clock::currentMSecsSinceEpoch());
    if (!QDir().rename(m_workFolder, aside)) {
        Log(kTag, 2, "Working folder could not be moved aside; removed in place");
        QDir(m_workFolder).removeRecursively();
        return;
    }
    // Let go of at once; counted as running work until it has ended, so the
    // end of the program gives it its bounded time.
    Async::run(QCoreApplication::instance(), [aside](const StopToken&) { QDir(aside).removeRecursively(); }, [] {})
        .release();
}

void ReviewSession::fillBackupProperties(CiTunesBackup* backup)
{
    VqBackup* store = m_store.get();
    store->setBackupProperty(backup->deviceName(), VqBackup::PropName);
    store->setBackupProperty(backup->iOSVersion(), VqBackup::PropIosVersion);
    store->setBackupProperty(backup->serialNumber(), VqBackup::PropSerialNumber);
    store->setBackupProperty(backup->deviceType(), VqBackup::PropProductType);
    store->setBackupProperty(backup->udid(), VqBackup::PropUdid);
    const QString typeName = backup->deviceTypeName();
    if (!typeName.isEmpty())
        store->setBackupPropertyDisplay(typeName, VqBackup::PropProductType);
}

ThreadLoadData* ReviewSession::prepareLoading()
{
    if (m_state != State::Opened)
        return nullptr;
    const QString work = ensureWorkingFolder();
    m_store = std::make_shared<VqBackup>();
    m_store->setRestore(m_restoreMode);
    // Every job reading the backup shares the store: the opened tree stays
    // until the last of them has let go.
    if (m_openedCopy)
        m_store->keepWhileRead(m_openedCopy);
    m_stopped = false;
    m_loading = new ThreadLoadData(this);
    // The loading counts in cloud kind codes; the backup page hands over data kinds.
    QSet<int> requested;
    if (m_restoreMode)
        for (int kind : qAsConst(m_types))
            if (cloudTypeOfDataType(kind) >= 0)
                requested.insert(cloudTypeOfDataType(kind));
    m_loading->setTypes(m_restoreMode, requested);
    if (m_device) {
        m_device->collectInfos(m_store.get());
        m_loading->setDevice(m_device.release());
    } else {
        m_reader = m_opened.release();
        m_reader->setTmpPathForRecovery(work);
        fillBackupProperties(m_reader);
        // Decrypted copies stay inside the working folder, which end() cleans.
        m_loading->setPasswords(m_password, QDir(work).filePath(QStringLiteral("decrypt")));
        m_loading->setiTunesBackup(m_reader, true);
        if (m_kind == CloudSource)
            m_loading->setiCloudBackup(m_cloud, m_cloudFromTable);
    }
    m_password.clear();
    m_loading->setResultStore(m_store);
    ThreadLoadData* loading = m_loading;
    connect(m_loading, &ThreadLoadData::finished, this, [this, loading] {
        if (loading == m_loading)
            emit loaded();
    });
    m_state = State::Loading;
    return m_loading;
}

void ReviewSession::startLoading()
{
    if (m_loading)
        m_loading->start();
}

bool ReviewSession::isLoading() const
{
    return m_loading && !m_loading->isFinished();
}

void ReviewSession::stopLoading()
{
    if (!m_loading)
        return;
    disconnect(m_loading, nullptr, this, nullptr);
    m_loading->stop();
}

void ReviewSession::end()
{
    delete m_loading;  // deletes its reader too
    m_loading = nullptr;
    m_reader = nullptr;
    releaseResults();
    m_opened.reset();
    m_device.reset();
    // The review of an opened backup is over: its tree goes once the last
    // job holding it has let go (here, when none does any more).
    m_openedCopy.reset();
    m_state = State::Idle;
    cleanWorkingFolder();
    CiTunesBackupManager::releaseCache();
    releaseMemory();
}

void ReviewSession::releaseResults()
{
    if (!m_store)
        return;
    // A large scan's records take tens of milliseconds to let go of here,
    // and far longer for a phone of many years: the screen would stand
    // still that long. Whatever else still holds them (a stopped job, a
    // thumbnail loader) lets go of them on its own as before; the last
    // holder hands the memory back. Counted as running work until it has
    // ended, so the end of the program gives it its bounded time.
    Async::run(QCoreApplication::instance(), [results = std::move(m_store)](const StopToken&) mutable { results.reset(); },
               [] {})
        .release();
}

void ReviewSession::releaseMemory()
{
    // Thumbnails replaced while the review was shown wait for the next
    // painting to be freed; no review paints any more.
    VqThumbnailCache::instance()->trim();
    // The scan's reader and file list, and the results when nothing else
    // holds them (else they hand back when they go).
    HeapReturn::request();
}

QString ReviewSession::decryptionFailureText() const
{
    if (m_reader && !m_reader->diskFullFolder().isEmpty())
        return ReviewTexts::tr("The disk of \"%1\" is full, so the backup could not be decrypted. Free some "
                               "space there and scan again.")
            .arg(QDir::toNativeSeparators(m_reader->diskFullFolder()));
    const bool wrong = m_reader && m_reader->lastPasswordResult() == CiTunesBackup::PasswordResult::WrongPassword;
    return wrong ? ReviewTexts::tr("The password is incorrect, so the backup could not be decrypted.")
                 : ReviewTexts::tr("The iTunes backup file is damaged and cannot be decrypted.");
}

QStringList ReviewSession::endOfLoadingMessages() const
{
    if (!m_loading)
        return {};
    if (m_loading->decryptionFailed())
        return {decryptionFailureText()};
    QStringList messages;
    const QString lowSpace = m_loading->lowSpacePath();
    if (!lowSpace.isEmpty())
        messages << ReviewTexts::tr("\"%1\" has not enough space, which will cause scanning uncompleted. "
                                    "Please clean up \"%1\" first.")
                        .arg(QDir::toNativeSeparators(lowSpace));
    if (m_loading->isStopped() || !m_reader)
        return messages;
    // Not damage in the backup: the scan had no room to work.
    if (!m_reader->diskFullFolder().isEmpty())
        messages << fullDiskText(m_reader);
    const QString damage = damageText(m_reader);
    if (!damage.isEmpty())
        messages << damage;
    return messages;
}

void ReviewSession::abandonLoading()
{
    m_work = AsyncHandle();
    m_opened.reset();
    m_device.reset();
    ThreadLoadData* loading = m_loading;
    m_loading = nullptr;
    m_reader = nullptr;
    // Never waited for: the stopped work owns its reader and shares the
    // result store, the only things it still writes into, so it ends alone
    // (counted as running work until then, which the end of the program
    // gives a bounded time).
    delete loading;
    releaseResults();
    m_openedCopy.reset();
    m_state = State::Idle;
    releaseMemory();
}
