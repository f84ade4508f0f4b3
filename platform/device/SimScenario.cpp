/*
 * Turns a JSON scenario into simulated devices with their later changes, and plays those changes
 * on a SimulatedDevices. SimScenario::read() parses the document, lets one reader per part fill a
 * local SimScenario, and copies it out only when no reader gave a reason to refuse. The events it
 * returns have no device pointer yet; SimTimeline::add() fills it in once the caller has the
 * _device_st. After that plugIn() attaches the devices and planChanges() hands the timed changes
 * to the simulation; both empty their list, so an entry is played once.
 */
#include "SimScenario.h"

#include "Log.h"
#include "SimulatedDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {
// Takes the name in any letter case. An unknown or missing one gives false and leaves *out alone,
// so readFailNextBackup() refuses the file before it arms the plan.
bool resultByName(const QString& name, BackupResult* out)
{
    static const QHash<QString, BackupResult> names = {
        {QStringLiteral("nolockdown"), BackupResult::NoLockDown},
        {QStringLiteral("nokey"), BackupResult::NoKey},
        {QStringLiteral("keyerror"), BackupResult::KeyError},
        {QStringLiteral("noexe"), BackupResult::NoExe},
        {QStringLiteral("fail"), BackupResult::Fail},
        {QStringLiteral("devicedrop"), BackupResult::DeviceDrop},
        {QStringLiteral("locked"), BackupResult::Locked},
        {QStringLiteral("nospace"), BackupResult::NoSpace},
    };
    const auto it = names.constFind(name.toLower());
    if (it == names.cend())
        return false;
    *out = it.value();
    return true;
}

// Takes only a whole JSON number from DeviceOff to DeviceOther. For 2.5 toInt(-1) answers -1,
// which lies below the range; the text "1" is no number and is refused too. *out is written on
// success only, so a caller's default survives a failure.
bool readStatus(const QJsonValue& v, int* out)
{
    if (!v.isDouble())
        return false;
    const int s = v.toInt(-1);
    if (s < DeviceOff || s > DeviceOther || double(s) != v.toDouble())
        return false;
    *out = s;
    return true;
}

bool readEcid(const QJsonValue& v, quint64* out)
{
    // No ECID given is a valid answer and reads as 0.
    if (v.isUndefined() || v.isNull()) {
        *out = 0;
        return true;
    }
    if (v.isDouble()) {
        const double x = v.toDouble();
        // The range is tested before the cast, because converting a negative or far too large
        // double to quint64 is undefined. The upper bound is 2^53, up to which a double holds each
        // whole number exactly. The cast there and back finds fractions: 1.5 becomes 1, and 1.0 is
        // not 1.5.
        if (x < 0 || x > 9007199254740992.0 || x != double(quint64(x)))
            return false;
        *out = quint64(x);
        return true;
    }
    // Text can carry the full 64 bits, such as 1311768467463790320, which lies above 2^53. Another
    // JSON type, such as true or a list, fails on isString().
    bool ok = false;
    *out = v.toString().trimmed().toULongLong(&ok, 10);
    return v.isString() && ok;
}

// The files of an unencrypted iTunes-layout backup folder, to be what a
// simulated device's backups hold: the regular files its Manifest.db lists.
// They are held in memory, so a simulated backup holds at most 20,000 files
// of 256 MB together (unless a test sets other limits); what goes beyond is
// not read but told in *tooLarge (and the log), and the device's backups then
// fail, as a real backup that cannot take the device's data does.
int g_maxContentFiles = 20000;
// Both limits count within one readBackupContent() call, so the contents of several devices in one
// scenario add up in memory.
qint64 g_maxContentBytes = 256LL * 1024 * 1024;

// Walks the rows of Manifest.db and appends each file it can read to *files. It fails, with *why
// set, only when the manifest is missing or unreadable; listed files that are absent or over the
// limits are counted, logged and left out, and the answer is still true. Pass an empty list: its
// size counts toward the file limit, while the byte total starts at 0 here.
bool readBackupContent(const QString& folder, QList<SimBackupFile>* files, QString* tooLarge,
                       QString* why)
{
    const QFileInfo manifest(QDir(folder).filePath(QStringLiteral("Manifest.db")));
    if (!manifest.isFile() || manifest.isSymLink()) {
        *why = QStringLiteral("no Manifest.db in %1").arg(folder);
        return false;
    }
    // Qt keeps connections by name for the whole process; the list's address gives reads into
    // different lists different names.
    const QString connection = QStringLiteral("sim-content-%1").arg(quintptr(files));
    bool ok = true;
    int beyond = 0;          // listed files that did not fit
    qint64 beyondBytes = 0;
    QString firstBeyond;
    int absent = 0;          // listed files the folder lacks (or holds as no regular file)
    {
        // This block ends the life of db and q before removeDatabase() below, since Qt wants no
        // database object or query left on a connection that is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(manifest.absoluteFilePath());
        // Read-only, so that reading a scenario neither creates nor changes a database in the
        // user's backup folder.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery q(db);
        if (!db.open() || !q.exec(QStringLiteral("SELECT fileID, domain, relativePath FROM Files WHERE flags = 1"))) {
            *why = QStringLiteral("Manifest.db in %1 cannot be read").arg(folder);
            ok = false;
        }
        qint64 total = 0;
        while (ok && q.next()) {
            const QString id = q.value(0).toString();
            // A fileID is a SHA-1 in 40 hex digits, and its file lies in a subfolder named by the
            // first two: ab12... is found at ab/ab12.... A row with an ID of another length counts
            // as absent.
            if (id.size() != 40) {
                ++absent;
                continue;
            }
            const QFileInfo fi(QDir(folder).filePath(id.left(2) + QLatin1Char('/') + id));
            if (!fi.isFile() || fi.isSymLink()) {
                ++absent;
                continue;
            }
            // The size is checked before reading, so a file that is too large never gets into
            // memory. The walk goes on after a miss, and a later, smaller file may still fit: with
            // a limit of 100 bytes, files of 60, 50 and 30 leave 60 and 30 held and 50 beyond.
            if (files->size() >= g_maxContentFiles || total + fi.size() > g_maxContentBytes) {
                if (!beyond)
                    firstBeyond = q.value(1).toString() + QLatin1Char('/') + q.value(2).toString();
                ++beyond;
                beyondBytes += fi.size();
                continue;
            }
            QFile in(fi.absoluteFilePath());
            if (!in.open(QIODevice::ReadOnly)) {
                ++absent;
                continue;
            }
            const QByteArray content = in.readAll();
            total += content.size();
            files->append({q.value(1).toString(), q.value(2).toString(), content});
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!ok)
        return false;
    if (absent)
        Log("Device", 1, "simulated backup content %s: %d listed files are not in the folder and are left out",
            folder.toUtf8().constData(), absent);
    // This is no refusal: readDevice() has the text put into the device's
    // behaviour.contentTooLarge, and the scenario stays valid.
    if (beyond) {
        *tooLarge = QStringLiteral("%1 files (%2 bytes, the first %3) beyond the %4 files or %5 bytes a simulated "
                                   "backup holds")
                        .arg(beyond)
                        .arg(beyondBytes)
                        .arg(firstBeyond)
                        .arg(g_maxContentFiles)
                        .arg(g_maxContentBytes);
        Log("Device", 2, "simulated backup content %s: %s; its backups will fail", folder.toUtf8().constData(),
            tooLarge->toUtf8().constData());
    }
    return true;
}
} // namespace

// Counts for contents read from now on, in the whole process, until the next call; what a scenario
// already holds stays.
void SimScenario::setContentLimits(int files, qint64 bytes)
{
    g_maxContentFiles = files;
    g_maxContentBytes = bytes;
}

namespace {
// A whole number the file gives for `key`, if any.
std::optional<int> intValue(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    // toInt() answers its default for what is no whole number: two defaults
    // tell such a value from a real one.
    const int a = v.toInt(0);
    // A missing key, 2.5 or the text "5" gives 0 and then 1, so the setting stays unset and the
    // file is not refused for it. A real 0 gives 0 twice and is kept.
    if (a != v.toInt(1))
        return std::nullopt;
    return a;
}
} // namespace

namespace {
// Each reader below answers the reason a part of the file is refused, or
// an empty string when it is good.

QString readEvents(const QJsonValue& evs, QList<SimTimedChange>* out)
{
    if (!evs.isUndefined() && !evs.isArray())
        return QStringLiteral("\"events\" is not a list");
    const QJsonArray events = evs.toArray();
    for (const QJsonValue& ev : events) {
        const QJsonObject e = ev.toObject();
        SimTimedChange c;
        // A missing or fractional time becomes -1 and is refused below with the negative ones. An
        // entry that is no object gives an empty one here, and isObject() then catches it.
        c.atMs = e.value(QStringLiteral("atMs")).toInt(-1);
        if (!ev.isObject() || c.atMs < 0)
            return QStringLiteral("an event without a valid \"atMs\"");
        if (e.contains(QStringLiteral("status")) && !readStatus(e.value(QStringLiteral("status")), &c.status))
            return QStringLiteral("an event \"status\" is not 0 to 5");
        // The key being there makes it a change; without it the field stays at -1, for unchanged.
        // A value that is no boolean reads as false.
        if (e.contains(QStringLiteral("trusted")))
            c.trusted = e.value(QStringLiteral("trusted")).toBool() ? 1 : 0;
        if (e.contains(QStringLiteral("locked")))
            c.locked = e.value(QStringLiteral("locked")).toBool() ? 1 : 0;
        if (e.contains(QStringLiteral("backupPassword"))) {
            // The flag tells "set this password", an empty one included, from "leave the password
            // as it is", which the string alone could not.
            c.setPassword = true;
            c.password = e.value(QStringLiteral("backupPassword")).toString();
        }
        out->append(c);
    }
    return QString();
}

// A folder named by the file: relative to the file's own folder.
QString besideFile(const QString& path, const QString& folder)
{
    // Built on the scenario's own folder and not on the working directory: with /tmp/a/s.json,
    // "content" becomes /tmp/a/content.
    return QFileInfo(folder).isAbsolute() ? folder : QFileInfo(path).absoluteDir().filePath(folder);
}

// Fills one device and answers at the first fault. *out may be half filled by then, which does no
// harm because readDevices() appends a device only after an empty answer.
QString readDevice(const QJsonObject& o, const QString& path, QSet<QString>* udids, SimScenario::Device* out)
{
    SimScenario::Device& s = *out;
    s.info.udid = o.value(QStringLiteral("udid")).toString().trimmed();
    if (s.info.udid.isEmpty())
        return QStringLiteral("\"udid\" missing");
    // Separators and a leading dot are refused, as they would give the name a meaning of its own
    // within a path. The check follows the trimming, so "  .x" is caught as well.
    if (s.info.udid.contains(QLatin1Char('/')) || s.info.udid.contains(QLatin1Char('\\'))
        || s.info.udid.startsWith(QLatin1Char('.')))
        return QStringLiteral("\"udid\" is not a plain name");
    if (udids->contains(s.info.udid))
        return QStringLiteral("\"udid\" used twice");
    udids->insert(s.info.udid);
    s.info.name = o.value(QStringLiteral("name")).toString();
    s.info.type = o.value(QStringLiteral("type")).toString();
    s.info.productType = o.value(QStringLiteral("productType")).toString();
    s.info.hardwareModel = o.value(QStringLiteral("hardwareModel")).toString();
    s.info.productCode = o.value(QStringLiteral("productCode")).toString();
    s.info.version = o.value(QStringLiteral("version")).toString();
    s.info.serial = o.value(QStringLiteral("serial")).toString();
    if (!readEcid(o.value(QStringLiteral("ecid")), &s.info.ecid))
        return QStringLiteral("\"ecid\" is not an unsigned decimal number");
    s.behaviour.password = o.value(QStringLiteral("backupPassword")).toString();
    s.behaviour.trusted = o.value(QStringLiteral("trusted")).toBool(true);
    s.behaviour.locked = o.value(QStringLiteral("locked")).toBool(false);
    // Read as a double because sizes from 2 GiB up do not fit an int, and toInt() would answer its
    // default for them. Without the key it is 65536.
    s.behaviour.backupSize = qint64(o.value(QStringLiteral("backupSizeBytes")).toDouble(64 * 1024));
    const QString scanFolder = o.value(QStringLiteral("scanningModeFolder")).toString();
    if (!scanFolder.isEmpty())
        s.behaviour.scanning.folder = besideFile(path, scanFolder);
    s.behaviour.scanning.msPerFile = qMax(0, o.value(QStringLiteral("scanningModeMsPerFile")).toInt(0));
    const QString contentFolder = o.value(QStringLiteral("backupContentFolder")).toString();
    if (!contentFolder.isEmpty()) {
        QString why;
        // Loads the files into memory right here. A folder without a readable Manifest.db refuses
        // the whole scenario, while one beyond the limits only fills contentTooLarge.
        if (!readBackupContent(besideFile(path, contentFolder), &s.behaviour.files, &s.behaviour.contentTooLarge,
                               &why))
            return why;
    }
    // Without the key the device keeps DeviceOff, so plugIn() passes it over and only an event can
    // bring it in.
    if (o.contains(QStringLiteral("status")) && !readStatus(o.value(QStringLiteral("status")), &s.status))
        return QStringLiteral("\"status\" is not 0 to 5");
    return readEvents(o.value(QStringLiteral("events")), &s.events);
}

QString readDevices(const QJsonValue& devs, const QString& path, QList<SimScenario::Device>* out)
{
    if (!devs.isUndefined() && !devs.isArray())
        return QStringLiteral("\"devices\" is not a list");
    // Shared by all readDevice() calls of this file, which is how a UDID used twice is found.
    QSet<QString> udids;
    const QJsonArray arr = devs.toArray();
    for (int i = 0; i < arr.size(); ++i) {
        // Counted from 1 for the reader of the message: the second entry's fault begins with
        // "device 2: ".
        const QString where = QStringLiteral("device %1: ").arg(i + 1);
        if (!arr.at(i).isObject())
            return where + QStringLiteral("not an object");
        SimScenario::Device s;
        const QString why = readDevice(arr.at(i).toObject(), path, &udids, &s);
        if (!why.isEmpty())
            return where + why;
        out->append(s);
    }
    return QString();
}

QString readFailNextBackup(const QJsonValue& fv, SimBackupRuns::Plan* plan)
{
    if (fv.isUndefined())
        return QString();
    if (!fv.isObject())
        return QStringLiteral("\"failNextBackup\" is not an object");
    const QJsonObject fo = fv.toObject();
    if (!resultByName(fo.value(QStringLiteral("result")).toString(), &plan->result))
        return QStringLiteral("\"failNextBackup\" has an unknown \"result\"");
    plan->armed = true;
    // Out-of-range values are moved to the nearest end and not refused: 150 becomes 100 and -5
    // becomes 0. A missing or fractional value is 0.
    plan->atPercent = qBound(0, fo.value(QStringLiteral("atPercent")).toInt(0), 100);
    return QString();
}

// Its list of results differs from that of backups, because a restore session answers with
// RecordWriteResult.
QString readFailNextRestore(const QJsonValue& rv, SimRecordRestores::Plan* plan)
{
    if (rv.isUndefined())
        return QString();
    if (!rv.isObject())
        return QStringLiteral("\"failNextRestore\" is not an object");
    static const QHash<QString, RecordWriteResult> names = {
        {QStringLiteral("fail"), RecordWriteResult::Fail},
        {QStringLiteral("notrusted"), RecordWriteResult::NotTrusted},
        {QStringLiteral("locked"), RecordWriteResult::Locked},
        {QStringLiteral("notsupported"), RecordWriteResult::NotSupported},
        {QStringLiteral("devicegone"), RecordWriteResult::DeviceGone},
    };
    const QJsonObject ro = rv.toObject();
    const auto it = names.constFind(ro.value(QStringLiteral("result")).toString().toLower());
    if (it == names.cend())
        return QStringLiteral("\"failNextRestore\" has an unknown \"result\"");
    plan->armed = true;
    plan->result = it.value();
    // SimRecordWriter compares this with the records written so far. With 0 the session already
    // ends in begin(); with 2 the first write() still answers OK and the second ends the session,
    // its record being kept by the device. There is no upper bound, and a number above the
    // session's records never takes effect.
    plan->atRecord = qMax(0, ro.value(QStringLiteral("atRecord")).toInt(0));
    return QString();
}

QString readPlugin(const QJsonValue& pv, SimScenario* scenario)
{
    if (pv.isUndefined())
        return QString();
    if (!pv.isObject())
        return QStringLiteral("\"plugin\" is not an object");
    const QJsonObject po = pv.toObject();
    ScanningPlugin plugin;
    plugin.url = po.value(QStringLiteral("url")).toString().trimmed();
    plugin.size = qint64(po.value(QStringLiteral("size")).toDouble(0));
    plugin.md5 = QByteArray::fromHex(po.value(QStringLiteral("md5")).toString().toLatin1());
    plugin.sha1 = QByteArray::fromHex(po.value(QStringLiteral("sha1")).toString().toLatin1());
    plugin.needUpdate = po.value(QStringLiteral("needUpdate")).toBool(false);
    // The lengths are of decoded bytes: 32 hex digits make 16 and 40 make 20. fromHex() skips
    // characters that are no hex digits, so a digest with missing or mistyped digits comes out
    // short and is refused here.
    if (plugin.size <= 0 || plugin.md5.size() != 16 || plugin.sha1.size() != 20)
        return QStringLiteral("\"plugin\" needs \"size\" (bytes), \"md5\" (32 hex digits) and \"sha1\" "
                              "(40 hex digits)");
    scenario->plugin = plugin;
    return QString();
}

// The timings and switches of the whole run.
QString readRunSettings(const QJsonObject& root, SimScenario* scenario)
{
    // The optional is set only when the object is there, since 0 is a real value: a failure before
    // any share of the steps has passed.
    const QJsonValue fwv = root.value(QStringLiteral("failNextFirmwareRestore"));
    if (fwv.isObject())
        scenario->failNextFirmwareRestore =
            qBound(0, fwv.toObject().value(QStringLiteral("atPercent")).toInt(0), 100);
    else if (!fwv.isUndefined())
        return QStringLiteral("\"failNextFirmwareRestore\" is not an object");
    scenario->stepMs = intValue(root, QStringLiteral("stepMs"));
    scenario->percentPerStep = intValue(root, QStringLiteral("percentPerStep"));
    // Unlike the settings read with intValue(), this and the DFU time are no optionals: a file
    // without them gives false and -1.
    scenario->scanningMode = root.value(QStringLiteral("scanningMode")).toBool(false);
    scenario->enterDfuWhenAwaitedMs = root.value(QStringLiteral("enterDfuWhenAwaitedMs")).toInt(-1);
    scenario->restoreStepMs = intValue(root, QStringLiteral("restoreStepMs"));
    scenario->firmwareRestoreStepMs = intValue(root, QStringLiteral("firmwareRestoreStepMs"));
    if (root.contains(QStringLiteral("dropDuringBackup")))
        scenario->dropDuringBackup = root.value(QStringLiteral("dropDuringBackup")).toInt(0);
    return QString();
}
} // namespace

bool SimScenario::read(const QString& path, SimScenario* out, QString* error)
{
    // The caller may pass a null error when it does not want the reason.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open the file (%1)").arg(f.errorString()));
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (pe.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not valid JSON: %1 at offset %2").arg(pe.errorString()).arg(pe.offset));
    if (!doc.isObject())
        return fail(QStringLiteral("the top level is not an object"));
    const QJsonObject root = doc.object();

    // Read everything first; nothing changes unless the whole file is good.
    SimScenario scenario;
    // The list is built before the loop starts, so all five readers run, from left to right, even
    // when the first one finds a fault. The loop then reports the first reason in that order: with
    // a bad device and a bad plugin, the device's is told.
    for (const QString& why :
         {readDevices(root.value(QStringLiteral("devices")), path, &scenario.devices),
          readFailNextBackup(root.value(QStringLiteral("failNextBackup")), &scenario.failNextBackup),
          readFailNextRestore(root.value(QStringLiteral("failNextRestore")), &scenario.failNextRestore),
          readPlugin(root.value(QStringLiteral("plugin")), &scenario), readRunSettings(root, &scenario)}) {
        if (!why.isEmpty())
            return fail(why);
    }
    *out = scenario;
    return true;
}

// ------------------------------------------------------------- timeline

void SimTimeline::add(_device_st* device, int status, const QList<SimTimedChange>& events)
{
    m_initialStatus.append(qMakePair(device, status));
    for (SimTimedChange c : events) {
        // Works on a copy, since the events read from the file do not know their device.
        c.device = device;
        m_changes.append(c);
    }
}

void SimTimeline::plugIn()
{
    for (const auto& initial : qAsConst(m_initialStatus))
        if (initial.second != DeviceOff)
            m_sim.attachQuietly(initial.first, initial.second);
    // A later call attaches only devices added since, and does not plug in again one that has left
    // in the meantime.
    m_initialStatus.clear();
}

void SimTimeline::planChanges()
{
    for (const SimTimedChange& c : qAsConst(m_changes)) {
        // The lambda holds its own copy of the change, because m_changes is emptied below. It also
        // holds this, so the timeline must live until the last planned change has run or been
        // dropped.
        m_sim.later(c.atMs, [this, c] {
            // The behaviour is set before the status, so that what reacts to a device coming back
            // already finds its new values. A record restore session that is open keeps the
            // trusted and locked values it was opened with.
            SimBehaviour& b = m_sim.behaviour(c.device);
            if (c.trusted >= 0)
                b.trusted = c.trusted != 0;
            if (c.locked >= 0)
                b.locked = c.locked != 0;
            if (c.setPassword)
                b.password = c.password;
            if (c.status >= 0)
                m_sim.applyStatus(c.device, c.status);
        });
    }
    m_changes.clear();
}
