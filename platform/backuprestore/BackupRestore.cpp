#include "BackupRestore.h"

#include "DataTypeId.h"
#include "DeviceBackend.h"
#include "Log.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqRecords.h"

#include <QDateTime>

namespace {
const char kTag[] = "Backup";
const int kProgressMax = 1000;

// Text of one vCard value: backslash, comma, semicolon and line breaks escaped.
QString vcardText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\\n");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else {
            out += c;
        }
    }
    return out;
}

// A label of the address book as a vCard type: "_$!<Mobile>!$_" -> "MOBILE".
QString vcardType(const QString& label)
{
    QString t = label;
    if (t.startsWith(QLatin1String("_$!<")) && t.endsWith(QLatin1String(">!$_")))
        t = t.mid(4, t.size() - 8);
    QString out;
    for (const QChar c : t)
        if (c.isLetterOrNumber() || c == QLatin1Char('-'))
            out += c.toUpper();
    return out;
}

QString typed(const char* name, const QString& label)
{
    const QString type = vcardType(label);
    return type.isEmpty() ? QLatin1String(name) : QLatin1String(name) + QLatin1String(";TYPE=") + type;
}

DeviceRecord recordOf(VqContactItem* item)
{
    return BackupRestore::contactRecord(item);
}

DeviceRecord recordOf(VqNoteItem* item)
{
    return BackupRestore::noteRecord(item);
}

BackupRestore::Error errorOf(RecordWriteResult r)
{
    switch (r) {
    case RecordWriteResult::OK: return BackupRestore::NoError;
    case RecordWriteResult::DeviceGone: return BackupRestore::DeviceGone;
    case RecordWriteResult::NotTrusted: return BackupRestore::NotTrusted;
    case RecordWriteResult::Locked: return BackupRestore::Locked;
    case RecordWriteResult::NotSupported: return BackupRestore::NotSupported;
    case RecordWriteResult::Fail: break;
    }
    return BackupRestore::Failed;
}
} // namespace

BackupRestore::BackupRestore() = default;
BackupRestore::~BackupRestore() = default;

void BackupRestore::setFunProgress(void* owner, ProgressFn callback)
{
    m_owner = owner;
    m_callback = callback;
}

void BackupRestore::setDevice(void* handle, std::shared_ptr<DeviceRecordWriter> writer)
{
    m_handle = handle;
    m_writer = std::move(writer);
}

bool BackupRestore::progress(int value) const
{
    return m_callback && m_callback(m_owner, value);
}

DeviceRecord BackupRestore::contactRecord(const VqContactItem* item)
{
    DeviceRecord r;
    r.kind = DeviceRecord::Contact;
    r.title = item->value(0);
    const VqContactPrivate* c = item->detailContent();
    QStringList lines{QStringLiteral("BEGIN:VCARD"), QStringLiteral("VERSION:3.0")};
    const QString name = c ? c->headerText(0) : QString();
    const QString org = c ? c->headerText(5) : QString();
    // A vCard needs a formatted name; one without a name shows what the list showed.
    lines << QStringLiteral("FN:") + vcardText(!name.isEmpty() ? name : r.title);
    lines << QStringLiteral("N:;") + vcardText(name) + QStringLiteral(";;;");
    if (c) {
        if (!c->headerText(2).isEmpty())
            lines << QStringLiteral("NICKNAME:") + vcardText(c->headerText(2));
        if (!c->headerText(3).isEmpty())
            lines << QStringLiteral("TITLE:") + vcardText(c->headerText(3));
        if (!org.isEmpty() || !c->headerText(4).isEmpty())
            lines << QStringLiteral("ORG:") + vcardText(org) + QLatin1Char(';') + vcardText(c->headerText(4));
        bool ok = false;
        const double seconds = c->birthday().toDouble(&ok);
        if (ok) {
            const QDateTime base(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
            lines << QStringLiteral("BDAY:") + base.addSecs(qint64(seconds)).date().toString(Qt::ISODate);
        }
        for (const VqContactProperty* p : c->properties()) {
            const QStringList values = p->values();
            if (values.isEmpty())
                continue;
            switch (p->propType()) {
            case 3:
                lines << typed("TEL", p->label()) + QLatin1Char(':') + vcardText(values.first());
                break;
            case 4:
                lines << typed("EMAIL", p->label()) + QLatin1Char(':') + vcardText(values.first());
                break;
            case 5: {
                // Post office box and extended address are not kept apart.
                QStringList parts{QString(), QString()};
                for (const QString& v : values)
                    parts << vcardText(v);
                lines << typed("ADR", p->label()) + QLatin1Char(':') + parts.join(QLatin1Char(';'));
                break;
            }
            case 22:
                lines << typed("URL", p->label()) + QLatin1Char(':') + vcardText(values.first());
                break;
            default:
                break;
            }
        }
        if (!c->notes().isEmpty())
            lines << QStringLiteral("NOTE:") + vcardText(c->notes());
    }
    lines << QStringLiteral("END:VCARD");
    r.body = lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n");
    return r;
}

DeviceRecord BackupRestore::noteRecord(VqNoteItem* item)
{
    DeviceRecord r;
    r.kind = DeviceRecord::Note;
    r.title = item->value(0);
    r.body = item->value(4);
    r.created = item->sortValue(1).toDateTime();
    r.modified = item->sortValue(2).toDateTime();
    return r;
}

bool BackupRestore::restore(QList<int>& restoredTypes, int& contacts, int& notes, bool& stopped, VqBackup* store,
                            const QSet<int>& types, void* handle)
{
    restoredTypes.clear();
    contacts = 0;
    notes = 0;
    stopped = false;
    m_error = NoError;
    if (!store) {
        m_error = Failed;
        return false;
    }

    // Only contacts and notes can go to a device.
    QList<VqContactItem*> contactItems;
    QList<VqNoteItem*> noteItems;
    if (types.contains(DT_Contact))
        if (VqData* data = store->getVqData(DT_Contact))
            for (VqAbstractItem* item : data->recoverItems())
                if (auto* c = dynamic_cast<VqContactItem*>(item))
                    contactItems << c;
    if (types.contains(DT_Note))
        if (VqData* data = store->getVqData(DT_Note))
            for (VqAbstractItem* item : data->recoverItems())
                if (auto* n = dynamic_cast<VqNoteItem*>(item))
                    noteItems << n;
    const int total = contactItems.size() + noteItems.size();

    auto fail = [this](Error e) {
        m_error = e;
        Log(kTag, 2, "restore to device ended: error %d", int(e));
        return false;
    };
    if (!m_writer || handle != m_handle)
        return fail(DeviceGone);
    if (progress(0)) {
        stopped = true;
        return fail(Stopped);
    }
    RecordWriteResult r = m_writer->begin(contactItems.size(), noteItems.size());
    if (r != RecordWriteResult::OK)
        return fail(errorOf(r));

    int done = 0;
    auto writeAll = [&](const auto& items, int& count, int type) -> bool {
        for (auto* item : items) {
            r = m_writer->write(recordOf(item));
            if (r != RecordWriteResult::OK) {
                fail(errorOf(r));
                return false;
            }
            ++count;
            ++done;
            if (progress(int(qint64(done) * kProgressMax / total))) {
                // What is on the device stays there; the session is closed.
                m_writer->finish();
                stopped = true;
                fail(Stopped);
                return false;
            }
        }
        if (!items.isEmpty())
            restoredTypes << type;
        return true;
    };
    if (!writeAll(contactItems, contacts, DT_Contact) || !writeAll(noteItems, notes, DT_Note))
        return false;
    r = m_writer->finish();
    if (r != RecordWriteResult::OK) {
        restoredTypes.clear();
        return fail(errorOf(r));
    }
    progress(kProgressMax);
    Log(kTag, 1, "restored to device: %d contact(s), %d note(s)", contacts, notes);
    return true;
}
