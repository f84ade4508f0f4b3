/*
 * Writes the marked rows of a scan store into a folder tree, one folder per kind of data, with
 * pages, tables, cards and copied files in it. exportBackup and requiredBytes both set up a
 * Private and call its run(), which collects the marked rows, works out the progress range and
 * hands each kind to its exporter. With measure set, the same exporters run but the sink only adds
 * up sizes, so the estimate follows the path of the real export. Folders and files are made
 * through the shared sink, and step() moves the progress on and picks up stops. The exporters
 * return no result: run() learns of a stop or a failed output from aborted(), while unreadable
 * sources are counted and the run goes on.
 */
#include "CBackupExporter.h"

#include "CIProgressCallback.h"
#include "ExportFiles.h"
#include "ExportFormats.h"
#include "Log.h"

#include <DataTypeId.h>
#include <VqBackup.h>
#include <VqData.h>
#include <VqFileItem.h>
#include <VqRecords.h>

#include <QBuffer>
#include <QImageReader>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QMimeDatabase>

#include <cmath>
#include <memory>

using ExportFiles::OutFile;
using ExportFiles::Sink;
namespace F = ExportFormats;

namespace {

constexpr const char* kTag = "Export";
constexpr double kBytesPerUnit = 1 << 20;  // progress: one unit per item and per MiB copied

using Marked = QList<QPair<VqAbstractItem*, VqAbstractItem*>>;  // (folder row or null, row)

// Stands in for a class's own tr() in the free helpers here. The fixed context keeps their texts
// in the same translation group as those of the exporter.
QString tr(const char* text)
{
    return QCoreApplication::translate("CBackupExporter", text);
}

// A missing date becomes an empty string, so it leaves an empty table cell rather than a made-up
// time.
QString dateText(const QDateTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// The date a file row carries (taken, sent or recorded), invalid when none.
QDateTime fileDate(int type, const VqAbstractItem* item)
{
    // The date's column depends on the kind: 1 for voicemails and voice memos, 2 for the other
    // file kinds. A sort value that is no date converts to an invalid QDateTime, which callers
    // test with isValid().
    const int column = (type == DT_Voicemail || type == DT_VoiceMemo) ? 1 : 2;
    return item->sortValue(column).toDateTime();
}

// The file's name in the export: the name the device showed, with the
// extension of the file when the name lacks one.
QString fileName(int type, const VqFileItem* item)
{
    const QString sourceSuffix = QFileInfo(item->filePath()).suffix();
    QString name;
    QString defaultSuffix;
    // A voicemail is named by its first column and its date. "Anna" at 14:03:09 on 1 May 2020
    // becomes "Anna 2020-05-01 14-03-09", then ".amr" if the source has no extension of its own.
    // The time takes hyphens because a colon is not allowed in Windows file names.
    if (type == DT_Voicemail) {
        const QDateTime when = fileDate(type, item);
        name = item->value(0).trimmed();
        if (when.isValid())
            name += (name.isEmpty() ? QString() : QStringLiteral(" ")) + when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
        defaultSuffix = QStringLiteral("amr");
    } else {
        name = item->value(0).trimmed();
        if (type == DT_VoiceMemo)
            defaultSuffix = QStringLiteral("m4a");
    }
    // A row without a name takes the name of its source file. This must come before the extension
    // is settled, as the source's name may already carry one.
    if (name.isEmpty())
        name = QFileInfo(item->filePath()).fileName();
    // The source's own extension wins over the kind's default, so a voice memo stored as .caf does
    // not become .m4a.
    const QString suffix = sourceSuffix.isEmpty() ? defaultSuffix : sourceSuffix;
    if (!suffix.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + suffix;
    return name;
}

QString suffixForMime(const QString& mime)
{
    // Built once, at the first call. The keys are in lower case, which is why the lookup lowers
    // the type it is given; a type not listed gives an empty string, and smsAttachment then looks
    // at the content instead.
    static const QHash<QString, QString> known = {
        {"image/jpeg", "jpg"}, {"image/png", "png"}, {"image/gif", "gif"}, {"image/heic", "heic"},
        {"video/quicktime", "mov"}, {"video/mp4", "mp4"}, {"audio/amr", "amr"}, {"audio/mp4", "m4a"},
        {"audio/x-m4a", "m4a"}, {"audio/mpeg", "mp3"}, {"text/vcard", "vcf"}, {"text/x-vcard", "vcf"},
        {"application/pdf", "pdf"}};
    return known.value(mime.toLower());
}

// A name for an attachment kept under a name without extension (the
// backup's own file name): its date and the extension of its content.
QString attachmentName(const QString& name, const QString& path, const QDateTime& date, bool readContent)
{
    // A name that already has an extension is kept as it is. Otherwise a valid date replaces the
    // name rather than being added to it: "ab12" sent on 1 May 2020 at 14:03:09 becomes
    // "2020-05-01 14-03-09". Without a date the name stays, and an empty one becomes the word for
    // attachment.
    if (!QFileInfo(name).suffix().isEmpty() && !name.isEmpty())
        return name;
    QString base = date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) : name;
    if (base.isEmpty())
        base = QCoreApplication::translate("CBackupExporter", "attachment");
    // Callers pass readContent as false while counting, so that no file is opened or decrypted
    // just to find its extension. The names then differ from those of the real export, but the
    // sizes do not depend on them.
    if (!path.isEmpty() && readContent) {
        const QMimeDatabase mimes;
        // Matched by content alone, since a path without an extension tells nothing about the
        // kind.
        const QString suffix = mimes.mimeTypeForFile(path, QMimeDatabase::MatchContent).preferredSuffix();
        if (!suffix.isEmpty())
            base += QLatin1Char('.') + suffix;
    }
    return base;
}

// One message of a conversation page, whatever app it came from.
struct Attachment {
    // When both a path and bytes are set, copyInto takes the path; with neither, the attachment
    // counts as missing.
    QString name;
    QString mime;       // "" = judged by the name
    QString path;       // local file, or
    QByteArray bytes;   // the bytes themselves
};
// The common form that smsMessages and whatsappMessages fill and writeMessage turns into page and
// table, so those writers need not know the app. For an event, writeMessage uses the date, service
// and text and passes over the sender and attachments.
struct Message {
    QDateTime date;
    bool fromMe = false;
    bool event = false;
    QString sender;
    QString service;
    QString text;
    QList<Attachment> attachments;
};

enum class Shown { Image, Video, Audio, Link };

// Chooses how the page presents an attachment; the file itself is copied whatever the answer is.
Shown shownAs(const Attachment& a)
{
    QString mime = a.mime.toLower();
    // The extension counts only when no type is given. The bare "image/", "video/" or "audio/" set
    // here is enough, because the tests below look at the start of the type. An extension in none
    // of the lists leaves it empty, which ends as a link.
    if (mime.isEmpty()) {
        const QString s = QFileInfo(a.name).suffix().toLower();
        if (QStringList{"jpg", "jpeg", "png", "gif", "heic", "webp", "bmp"}.contains(s))
            mime = QStringLiteral("image/");
        else if (QStringList{"mov", "mp4", "m4v", "3gp"}.contains(s))
            mime = QStringLiteral("video/");
        else if (QStringList{"m4a", "mp3", "amr", "aac", "opus", "caf", "wav"}.contains(s))
            mime = QStringLiteral("audio/");
    }
    // An image whose type names HEIC is left to the link at the end, as many browsers cannot draw
    // that format.
    if (mime.startsWith(QLatin1String("image/")) && !mime.contains(QLatin1String("heic")))
        return Shown::Image;
    if (mime.startsWith(QLatin1String("video/")))
        return Shown::Video;
    if (mime.startsWith(QLatin1String("audio/")))
        return Shown::Audio;
    return Shown::Link;
}

// How a written attachment shows in a conversation page.
QByteArray shownHtml(Shown shown, const QByteArray& link, const QByteArray& label)
{
    // The link and label are put into the markup as they come, so the caller must have escaped
    // them, as writeAttachment does. Players get a plain link below them, which still opens the
    // file where the browser cannot play it.
    switch (shown) {
    case Shown::Image:
        return "<a href=\"" + link + "\"><img src=\"" + link + "\" alt=\"" + label + "\"/></a>\n";
    case Shown::Video:
        return "<video controls=\"controls\" src=\"" + link + "\"></video>\n<a href=\"" + link + "\">" + label
            + "</a>\n";
    case Shown::Audio:
        return "<audio controls=\"controls\" src=\"" + link + "\"></audio>\n<a href=\"" + link + "\">" + label
            + "</a>\n";
    case Shown::Link:
        break;
    }
    return "<div><a href=\"" + link + "\">" + label + "</a></div>\n";
}

} // namespace

namespace {
// A note's page and text file while they are made.
struct NotePage {
    QString dir;
    // Taken from the path the sink really made, not from the title, so the page, its text file and
    // its picture folder share one name even when the sink had to change it.
    QString base;          // the page's name without its extension
    QString title;
    QDateTime modified;
    QByteArray html;
    QString body;          // the text file below its title
    QString picturesDir;   // made with the first picture
    // Counts the pictures tried, with or without a source, and so gives the number in names such
    // as "Picture 3.png".
    int pictures = 0;
    // What the export could not take from the note is said in both files.
    void notice(const QString& what)
    {
        html += "<p class=\"notice\"><strong>" + ExportFormats::htmlText(what).toUtf8() + "</strong></p>\n";
        body += QStringLiteral("[%1]\n\n").arg(what);
    }
    void text(const QString& text)
    {
        // In the page each piece gets a block of its own, while in the text file it follows the
        // one before with nothing between, so line breaks there come from the note's own text.
        html += "<div>" + ExportFormats::htmlText(text).toUtf8() + "</div>\n";
        body += text;
    }
};
} // namespace

// The state of one run, shared by the exporters. The caller sets measure, root and, where wanted,
// callback and cancel before run(); run() itself resets the error, the stop mark, the sink and the
// unreadable count, so one object can serve several exports in turn.
struct CBackupExporter::Private {
    bool fromDFU = false;
    bool mirelle = false;
    QString error;
    bool stopped = false;
    Sink sink;
    CIProgressCallback* callback = nullptr;
    QString root;
    int unreadable = 0;      // marked items whose source could not be read
    QString firstUnreadable;
    bool measure = false;    // nothing is written: the files are only counted
    const std::atomic<bool>* cancel = nullptr;  // set by another thread to end a count early
    VqBackup* store = nullptr;  // decrypts the files the scan left to be made on demand

    void run(VqBackup* store, const QVector<int>& types);

    bool step(double units);
    // A count was given up from outside (marks the run stopped).
    bool cancelled();
    // The one place where the two ways of ending early meet: a stop asked for, or an output that
    // failed. Unreadable sources are not among them, as the export goes on past those.
    bool aborted() const { return stopped || sink.failed(); }
    void unreadableItem(const QString& why);
    std::function<bool(qint64)> byteProgress();

    double weight(int type, const Marked& items) const;
    void exportFiles(int type, const Marked& items);
    void exportContacts(const Marked& items);
    void exportConversations(int type, const Marked& items);
    bool writeConversation(OutFile* csv, const QString& dir, const QString& title, const QList<Message>& messages);
    bool writeMessage(OutFile* csv, const QString& dir, const QString& title, const QString& pageBase,
                      const Message& m, QString* filesDir, QByteArray* html);
    bool writeAttachment(const QString& dir, const QString& pageBase, const Message& m, const Attachment& a,
                         QString* filesDir, QByteArray* html, QStringList* names);
    bool smsMessages(VqSMSItem* sms, QList<Message>* messages);
    Attachment smsAttachment(const VqSMSPiece* p, const QDateTime& date) const;
    bool whatsappMessages(VqWhatsappItem* wa, const QString& title, QList<Message>* messages);
    void exportTable(int type, const Marked& items);
    void exportNotes(const Marked& items);
    bool writeNote(const QString& dir, VqAbstractItem* row);
    bool writeNoteBody(NotePage* page, VqAbstractItem* row);
    bool writeNotePicture(NotePage* page, const VqNoteItem::NotePiece* p);
    bool notePictureSource(const VqNoteItem::NotePiece* p, bool shown, int number, Attachment* a) const;
    void exportCalendar(int type, const Marked& items);
    bool copyInto(const QString& dir, const QString& name, const Attachment& a, const QDateTime& modified,
                  QString* written, bool required);
};

bool CBackupExporter::Private::cancelled()
{
    // Null during an export, which is stopped through its callback instead. Relaxed order is
    // enough because the flag announces no other data. The result is kept in stopped, so the run
    // stays stopped even if the flag were lowered again.
    if (cancel && cancel->load(std::memory_order_relaxed))
        stopped = true;
    return stopped;
}

// Moves the progress on and tells whether to continue; callers must return at once on false.
// Without a callback, as in a count, it only looks for a stop.
bool CBackupExporter::Private::step(double units)
{
    if (cancelled())
        return false;
    if (callback && !callback->advance(units))
        stopped = true;
    return !stopped;
}

std::function<bool(qint64)> CBackupExporter::Private::byteProgress()
{
    // The bytes are taken as newly copied, not as a running total, since each call advances the
    // progress by them: 524288 bytes advance it by 0.5. The function holds a pointer to this
    // object and must not outlive it.
    return [this](qint64 bytes) { return step(double(bytes) / kBytesPerUnit); };
}

void CBackupExporter::Private::unreadableItem(const QString& why)
{
    // Records the item without ending the run. Only the first reason is kept, and exportBackup
    // shows it beside the count once everything else is written. A count stays out of the log, or
    // the same items would appear there again at the real export.
    ++unreadable;
    if (firstUnreadable.isEmpty())
        firstUnreadable = why;
    if (!measure)
        Log(kTag, 1, "Item not exported: %s", qPrintable(why));
}

double CBackupExporter::Private::weight(int type, const Marked& items) const
{
    // One unit for each row, plus the file sizes for the kinds copied as files. Two files of 3 MiB
    // and 512 KiB weigh 2 + 3 + 0.5 = 5.5. It must match what exportFiles reports: one step per
    // row and the bytes through byteProgress().
    double w = items.size();
    if (isFileDataType(type) || type == DT_Voicemail || type == DT_VoiceMemo)
        for (const auto& m : items)
            w += double(m.second->size()) / kBytesPerUnit;
    return w;
}

// Copies a file (or writes bytes) into `dir`; false only when the output
// failed or a stop came. A source that is missing or cannot be read leaves
// `written` empty; when the user marked that very file (`required`) it is
// counted against the export. Attachments a backup lacks (kept in the cloud)
// are only told in their page.
bool CBackupExporter::Private::copyInto(const QString& dir, const QString& name, const Attachment& a,
                                        const QDateTime& modified, QString* written, bool required)
{
    // Cleared before anything can return, as the callers read an empty path as "source missing"
    // when the result is true.
    if (written)
        written->clear();
    QDateTime when = modified;
    if (a.path.isEmpty() && a.bytes.isEmpty()) {
        if (required)
            unreadableItem(tr("%1: the file is not in the backup").arg(name));
        return true;
    }
    // A file to copy is opened first: one open tells what a look at the
    // file would, and the look is taken only when the open fails, to say why.
    std::unique_ptr<ExportFiles::SourceFile> source;
    // An encrypted backup's file the scan left to be decrypted when asked:
    // decrypted now, or, when only counting, counted by the size it will have.
    qint64 pending = -1;
    // Applies only while counting, and only to a file that has not been made yet. A pending size
    // of 0 or more then stands in for the file on disk; if there is no maker it stays at -1, and
    // the file is looked for on disk below.
    if (!a.path.isEmpty() && measure && store && store->isMadeOnDemand(a.path) && !QFileInfo::exists(a.path))
        if (const std::shared_ptr<VqBackup::FileMaker> maker = store->fileMaker())
            pending = maker->sizeOf(a.path);
    // ensureFile has to come before the open, because a file left to be decrypted does not exist
    // on disk until then.
    if (!a.path.isEmpty() && !measure) {
        if (store)
            store->ensureFile(a.path);
        source.reset(new ExportFiles::SourceFile(a.path));
    }
    // While counting there is no open source, so a file without a pending size is checked on disk
    // here. In an export this is reached only when the open failed; a file that still looks
    // readable goes on to the copy, whose error is handled at the end.
    if (!a.path.isEmpty() && pending < 0 && (!source || !source->isOpen())) {
        const QFileInfo info(a.path);
        if (!info.isFile() || !info.isReadable()) {
            if (required)
                unreadableItem(tr("%1: the file is not in the backup").arg(name));
            return true;
        }
        if (!when.isValid())
            when = info.lastModified();
    } else if (source && !when.isValid()) {
        when = source->lastModified();
    }
    // Made only once the source is known to be there, so a missing source takes up no name and
    // leaves no empty file. A null result means the output failed, which ends the run.
    std::unique_ptr<OutFile> out(sink.create(dir, name));
    if (!out)
        return false;
    // Files the user marked count in the progress by their bytes; pieces of
    // a page count with their page.
    bool ok;
    // The size comes from the bytes when there is no path, then from the pending size, then from
    // the file on disk. The order matters: a file with a pending size is not on disk yet, so
    // asking the disk would give 0.
    if (measure)
        ok = out->count(a.path.isEmpty() ? a.bytes.size() : pending >= 0 ? pending : QFileInfo(a.path).size());
    else if (a.path.isEmpty())
        ok = out->write(a.bytes);
    else
        ok = out->copyFrom(*source, required ? byteProgress() : std::function<bool(qint64)>());
    // Closing can fail too, so its result decides whether the file counts as written.
    if (ok)
        ok = out->close(when);
    if (ok) {
        if (written)
            *written = out->path();
        return true;
    }
    out->discard();
    // Tells a bad source from a bad output. After a source error the half-made file is gone,
    // written is still empty and the run goes on; without one the false below ends the run.
    if (!out->sourceError().isEmpty()) {
        if (required)
            unreadableItem(out->sourceError());
        return true;
    }
    return false;  // stopped, or the output failed
}

// ------------------------------------------------------------------- files

void CBackupExporter::Private::exportFiles(int type, const Marked& items)
{
    // An empty folder name from the sink means that the folder could not be had. The exporters
    // return on it without a message of their own, and run() then asks the sink.
    const QString base = sink.folder(root, VqBackup::dataTypeName(type));
    if (base.isEmpty())
        return;
    for (const auto& m : items) {
        auto* file = dynamic_cast<VqFileItem*>(m.second);
        if (measure) {
            // The size the scan found for each marked file: a file gone
            // since is counted rather than missed.
            const QString dir = m.first ? sink.folder(base, m.first->value(0)) : base;
            std::unique_ptr<OutFile> out(dir.isEmpty() ? nullptr
                                                       : sink.create(dir, file ? fileName(type, file) : m.second->value(0)));
            if (!out || !out->count(m.second->size()) || !out->close() || !step(1))
                return;
            continue;
        }
        // A row that is no file item, or has no path, is counted as unreadable and the loop goes
        // on, so one lost file does not cost the user the others.
        if (!file || file->filePath().isEmpty()) {
            unreadableItem(tr("%1: the file is not in the backup").arg(m.second->value(0)));
        } else {
            // App files keep their app's folder.
            const QString dir = m.first ? sink.folder(base, m.first->value(0)) : base;
            if (dir.isEmpty())
                return;
            Attachment a;
            a.path = file->filePath();
            // False means a stop or a failed output, never a bad source, so leaving the loop is
            // right here. The file is passed as required: if it cannot be read it counts against
            // the export, and its bytes move the progress.
            if (!copyInto(dir, fileName(type, file), a, fileDate(type, file), nullptr, true))
                return;
        }
        // The row's own unit, on top of the bytes reported during the copy. It is given for an
        // unreadable row as well, as weight() counted that row too.
        if (!step(1))
            return;
    }
}

// ---------------------------------------------------------------- contacts

namespace {

QString contactName(const VqAbstractItem* item, const VqContactPrivate* c)
{
    // The first text that is not blank wins: the card's name, the row's first column, the
    // organization, then the row's second and third columns. A contact with no name but the
    // organization "Garage" is therefore called "Garage". c may be null.
    for (const QString& s : {c ? c->headerText(0) : QString(), item->value(0), c ? c->headerText(5) : QString(),
                             item->value(1), item->value(2)})
        if (!s.trimmed().isEmpty())
            return s.trimmed();
    return tr("Unnamed contact");
}

// Puts all properties of one type into a single table cell. Phones 123 and 456 with the readable
// labels Home and Work give "Home: 123; Work: 456". The parts of an address (type 5) are parted by
// commas, those of other types by spaces; a property without a label gives its value alone.
QString joinedValues(const VqContactPrivate* c, int type)
{
    QStringList out;
    for (const VqContactProperty* p : c->properties()) {
        if (p->propType() != type)
            continue;
        const QString label = F::readableLabel(p->label());
        const QString value = p->values().join(type == 5 ? QStringLiteral(", ") : QStringLiteral(" "));
        out << (label.isEmpty() ? value : label + QStringLiteral(": ") + value);
    }
    return out.join(QStringLiteral("; "));
}

} // namespace

void CBackupExporter::Private::exportContacts(const Marked& items)
{
    const QString dir = sink.folder(root, VqBackup::dataTypeName(DT_Contact));
    if (dir.isEmpty())
        return;
    // The combined files take their names first, so a contact called
    // "Contacts" is numbered rather than they.
    std::unique_ptr<OutFile> all(sink.create(dir, VqBackup::dataTypeName(DT_Contact) + QStringLiteral(".vcf")));
    std::unique_ptr<OutFile> csv(all ? sink.create(dir, VqBackup::dataTypeName(DT_Contact) + QStringLiteral(".csv"))
                                     : nullptr);
    if (!all || !csv)
        return;
    // The byte order mark must be the very first thing in the file; it lets spreadsheet programs
    // recognise the text as UTF-8.
    csv->write(F::csvBom());
    csv->write(F::csvRow({tr("Name"), tr("Phonetic Name"), tr("Nickname"), tr("Job Title"), tr("Department"),
                          tr("Organization"), tr("Phone"), tr("Email"), tr("Address"), tr("URL"), tr("Birthday"),
                          tr("Notes")}));
    for (const auto& m : items) {
        auto* item = dynamic_cast<VqContactItem*>(m.second);
        // Declared before c and inside the loop: c may point to it, and each row needs a fresh one
        // so that nothing of the previous contact shows in the next.
        VqContactPrivate empty;
        // Never null from here on. A contact item without details uses the blank card, and its
        // name then comes from the row through contactName().
        const VqContactPrivate* c = item && item->detailContent() ? item->detailContent() : &empty;
        if (!item) {
            // A row without its record still has the columns of the table.
            empty.setHeaderText(0, m.second->value(0));
            empty.setHeaderText(5, m.second->value(3));
            if (!m.second->value(1).isEmpty())
                empty.addProperty(new VqContactProperty(3, "3", QString(), {m.second->value(1)}));
            if (!m.second->value(2).isEmpty())
                empty.addProperty(new VqContactProperty(4, "4", QString(), {m.second->value(2)}));
        }
        const QString name = contactName(m.second, c);
        const QByteArray card = F::vCard(c, name);
        // The same card goes into the contact's own file and into the combined one, so the two
        // cannot differ.
        if (!sink.writeFile(dir, name + QStringLiteral(".vcf"), card) || !all->write(card))
            return;
        const QDate bday = F::birthdayDate(c->birthday());
        // The cells must keep the order of the header row above. The name cell falls back on the
        // name chosen for the card, so no row is left without one; a birthday that gives no valid
        // date leaves its cell empty.
        if (!csv->write(F::csvRow({c->headerText(0).isEmpty() ? name : c->headerText(0), c->headerText(1),
                                   c->headerText(2), c->headerText(3), c->headerText(4), c->headerText(5),
                                   joinedValues(c, 3), joinedValues(c, 4), joinedValues(c, 5), joinedValues(c, 22),
                                   bday.isValid() ? bday.toString(Qt::ISODate) : QString(), c->notes()})))
            return;
        if (!step(1))
            return;
    }
    if (!all->close())
        return;
    csv->close();
}

// ----------------------------------------------------------- conversations

// One attachment of a message: copied next to the page (its folder made
// with the first one) and shown or linked there.
bool CBackupExporter::Private::writeAttachment(const QString& dir, const QString& pageBase, const Message& m,
                                               const Attachment& a, QString* filesDir, QByteArray* html,
                                               QStringList* names)
{
    // filesDir belongs to writeConversation and is passed down through each message, so a page has
    // one folder for its attachments and a page without any gets none. "Anna.html" gets the folder
    // "Anna files".
    if (filesDir->isEmpty()) {
        *filesDir = sink.folder(dir, pageBase + QStringLiteral(" files"));
        if (filesDir->isEmpty())
            return false;
    }
    QString written;
    // Passed as not required: an attachment the backup lacks is told in the page and does not turn
    // the export into one with errors.
    if (!copyInto(*filesDir, a.name, a, m.date, &written, false))
        return false;
    if (written.isEmpty()) {
        *html += "<div class=\"missing\">" + F::xmlEscape(tr("Attachment not in the backup: %1").arg(a.name)).toUtf8()
               + "</div>\n";
        *names << a.name;
        // True, because a missing attachment is no reason to give up the conversation. The table
        // gets its bare name, without the folder that copied files are listed with.
        return true;
    }
    // Read back from the path written, as the sink may have given the file another name than the
    // one asked for, and a link to that name would lead nowhere.
    const QString fileName = QFileInfo(written).fileName();
    *names << QFileInfo(*filesDir).fileName() + QLatin1Char('/') + fileName;
    // The link is relative to the page, from the folder's name and the file's name, so it still
    // works after the whole export is moved.
    const QByteArray link = F::xmlEscape(F::relativeLink({QFileInfo(*filesDir).fileName(), fileName})).toUtf8();
    *html += shownHtml(shownAs(a), link, F::xmlEscape(fileName).toUtf8());
    return !sink.failed();
}

// One message into the page and the table.
bool CBackupExporter::Private::writeMessage(OutFile* csv, const QString& dir, const QString& title,
                                            const QString& pageBase, const Message& m, QString* filesDir,
                                            QByteArray* html)
{
    if (m.event) {
        *html += "<p class=\"event\">" + F::htmlText(dateText(m.date) + QStringLiteral(" ") + m.text).toUtf8()
               + "</p>\n";
        // An event has no direction, sender or attachments, but their empty cells must be there to
        // keep the seven columns of the header.
        return csv->write(F::csvRow({title, dateText(m.date), QString(), QString(), m.service, m.text, QString()}));
    }
    *html += m.fromMe ? "<div class=\"msg out\">" : "<div class=\"msg in\">";
    *html += "<div class=\"meta\">"
           + F::xmlEscape(m.sender + QStringLiteral(" \u00B7 ") + dateText(m.date)
                          + (m.service.isEmpty() ? QString() : QStringLiteral(" \u00B7 ") + m.service))
                 .toUtf8()
           + "</div>\n";
    if (!m.text.isEmpty())
        *html += "<div class=\"text\">" + F::htmlText(m.text).toUtf8() + "</div>\n";
    QStringList attachmentNames;
    for (const Attachment& a : m.attachments) {
        if (!writeAttachment(dir, pageBase, m, a, filesDir, html, &attachmentNames))
            return false;
    }
    *html += "</div>\n";
    // The table row comes last because the attachment names are known only after the files have
    // been copied.
    return csv->write(F::csvRow({title, dateText(m.date), m.fromMe ? tr("Sent") : tr("Received"), m.sender,
                                 m.service, m.text, attachmentNames.join(QStringLiteral("; "))}));
}

bool CBackupExporter::Private::writeConversation(OutFile* csv, const QString& dir, const QString& title,
                                                 const QList<Message>& messages)
{
    std::unique_ptr<OutFile> page(sink.create(dir, title + QStringLiteral(".html")));
    if (!page)
        return false;
    // completeBaseName cuts off just the last extension, so "A. Berg.html" gives "A. Berg", where
    // baseName would stop at the first dot and give "A".
    const QString pageBase = QFileInfo(page->path()).completeBaseName();
    QString filesDir;  // made with the first attachment
    QByteArray html = F::htmlBegin(title);
    QDateTime last;
    for (const Message& m : messages) {
        // One conversation may hold most of a phone's messages: a count
        // being given up ends here rather than after the whole page.
        if (cancelled())
            return false;
        // Keeps the latest valid date, whatever order the messages come in; the page is closed
        // with it. If no message has a date it stays invalid.
        if (m.date.isValid() && (!last.isValid() || m.date > last))
            last = m.date;
        if (!writeMessage(csv, dir, title, pageBase, m, &filesDir, &html))
            return false;
        // The page is written out in blocks, so a long conversation does not have to be held in
        // memory as one piece of HTML. What remains is written together with the page's end.
        if (html.size() >= Sink::kBlock) {
            if (!page->write(html))
                return false;
            html.clear();
        }
    }
    html += F::htmlEnd();
    return page->write(html) && page->close(last);
}

Attachment CBackupExporter::Private::smsAttachment(const VqSMSPiece* p, const QDateTime& date) const
{
    Attachment a;
    a.mime = p->pieceType();
    // The name comes from the piece's own information, then from its file, then from a general
    // word. A piece stored as "ab12" with the type image/jpeg becomes "ab12.jpg".
    a.name = p->pieceInfo().isEmpty() ? QFileInfo(p->filePath()).fileName() : p->pieceInfo();
    if (a.name.isEmpty())
        a.name = tr("attachment");
    if (QFileInfo(a.name).suffix().isEmpty() && !suffixForMime(a.mime).isEmpty())
        a.name += QLatin1Char('.') + suffixForMime(a.mime);
    a.path = p->filePath();
    // Reached when neither the name nor the type gave an extension; attachmentName may then
    // replace the name by the message's date.
    if (QFileInfo(a.name).suffix().isEmpty()) {
        // Its content tells its kind: an encrypted backup's file is
        // decrypted first.
        if (!measure && store && !a.path.isEmpty())
            store->ensureFile(a.path);
        a.name = attachmentName(a.name, a.path, date, !measure);
    }
    // Data kept in the message itself is taken only when there is no file, in line with copyInto,
    // which looks at the path first.
    if (a.path.isEmpty())
        a.bytes = p->pieceData();
    return a;
}

// The messages of an SMS/iMessage conversation; false once a count is given up.
bool CBackupExporter::Private::smsMessages(VqSMSItem* sms, QList<Message>* messages)
{
    const QString me = tr("Me");
    const VqSMSChatGroup* g = sms->detailContent();
    const QMap<QString, QString> names = g->addrIds();
    for (const VqSMSChat* c : g->chats()) {
        if (cancelled())
            return false;
        Message m;
        m.date = c->msgDate();
        m.fromMe = c->isFromMe();
        m.service = c->isNormalSMS() ? QStringLiteral("SMS") : QStringLiteral("iMessage");
        // Anything but a plain message becomes an event whose text is built with the names of the
        // people in the chat. It is added here and skips the sender and the pieces below.
        if (c->itemType() != VqSMSChat::Message) {
            m.event = true;
            m.text = c->msgForEvent(names);
            *messages << m;
            continue;
        }
        // The name known for the address, or the address itself when there is none.
        m.sender = m.fromMe ? me : (names.value(c->addr()).isEmpty() ? c->addr() : names.value(c->addr()));
        m.text = c->subject().isEmpty() ? c->content() : c->subject() + QLatin1Char('\n') + c->content();
        for (const VqSMSPiece* p : c->pieces()) {
            // A location has no file to copy, so its text goes on a line of its own under the
            // message.
            if (p->isLocation()) {
                m.text += (m.text.isEmpty() ? QString() : QStringLiteral("\n")) + p->pieceInfo();
                continue;
            }
            // Plain text that does have a file is not skipped; it goes on as an attachment.
            if (p->pieceType().startsWith(QLatin1String("text/plain")) && p->filePath().isEmpty())
                continue;  // the text is the message's content
            m.attachments << smsAttachment(p, m.date);
        }
        *messages << m;
    }
    return true;
}

// The messages of a WhatsApp chat; false once a count is given up.
bool CBackupExporter::Private::whatsappMessages(VqWhatsappItem* wa, const QString& title, QList<Message>* messages)
{
    const QString me = tr("Me");
    for (const VqWhatsappMsg* w : wa->detailContent()->messages()) {
        if (cancelled())
            return false;
        Message m;
        m.date = w->msgDate();
        m.fromMe = w->isFromMe();
        m.event = w->type() == VqWhatsappMsg::System;
        // A message that names no member is given the conversation's title as its sender.
        m.sender = m.fromMe ? me : (w->member().isEmpty() ? title : w->member());
        m.text = w->content();
        if (!w->media().isEmpty()) {
            Attachment a;
            a.path = w->media();
            // Must come before attachmentName, which reads the file's content to find its
            // extension.
            if (!measure && store)
                store->ensureFile(a.path);
            a.name = attachmentName(QString(), a.path, m.date, !measure);
            // Only the start of a type is given, which is all that shownAs needs. Other kinds of
            // message leave it empty, so the extension decides.
            a.mime = w->type() == VqWhatsappMsg::Image ? QStringLiteral("image/")
                   : w->type() == VqWhatsappMsg::Video ? QStringLiteral("video/")
                   : w->type() == VqWhatsappMsg::Audio ? QStringLiteral("audio/") : QString();
            m.attachments << a;
        }
        *messages << m;
    }
    return true;
}

void CBackupExporter::Private::exportConversations(int type, const Marked& items)
{
    const QString dir = sink.folder(root, VqBackup::dataTypeName(type));
    if (dir.isEmpty())
        return;
    // One table for all conversations of the kind, while each conversation gets its own page. It
    // takes its name before the pages do.
    std::unique_ptr<OutFile> csv(sink.create(dir, VqBackup::dataTypeName(type) + QStringLiteral(".csv")));
    if (!csv)
        return;
    csv->write(F::csvBom());
    csv->write(F::csvRow({tr("Conversation"), tr("Date"), tr("Direction"), tr("Sender"), tr("Service"), tr("Text"),
                          tr("Attachments")}));
    for (const auto& row : items) {
        const QString title = row.second->value(0).trimmed().isEmpty() ? tr("Unknown") : row.second->value(0).trimmed();
        QList<Message> messages;
        // A row that is neither type, or has no details, passes through with an empty list and
        // still gets a page under its title.
        if (auto* sms = dynamic_cast<VqSMSItem*>(row.second); sms && sms->detailContent()) {
            if (!smsMessages(sms, &messages))
                return;
        } else if (auto* wa = dynamic_cast<VqWhatsappItem*>(row.second); wa && wa->detailContent()) {
            if (!whatsappMessages(wa, title, &messages))
                return;
        }
        if (!writeConversation(csv.get(), dir, title, messages))
            return;
        if (!step(1))
            return;
    }
    csv->close();
}

// ------------------------------------------------------------------ tables

void CBackupExporter::Private::exportTable(int type, const Marked& items)
{
    QStringList headers = VqData::columnNames(type);
    // The column whose cells hold web addresses, handed to the HTML table; -1 stands for none.
    int linkColumn = -1;
    if (type == DT_SafariBookmark) {
        // The number of headers also decides how many columns are read from each row below: three
        // for bookmarks, four for history. Adding a header therefore needs a matching column in
        // the row's values.
        headers = QStringList{headers.value(0), headers.value(1), tr("Folder")};
        linkColumn = 1;
    } else if (type == DT_SafariHistory) {
        headers = QStringList{headers.value(0), headers.value(1), tr("Last Visited"), tr("Visits")};
        linkColumn = 1;
    }
    const QString dir = sink.folder(root, VqBackup::dataTypeName(type));
    if (dir.isEmpty())
        return;
    std::unique_ptr<OutFile> csv(sink.create(dir, VqBackup::dataTypeName(type) + QStringLiteral(".csv")));
    if (!csv)
        return;
    csv->write(F::csvBom());
    csv->write(F::csvRow(headers));
    // The CSV file is written row by row, but the HTML table is made in one go at the end, so the
    // rows are kept until then.
    QList<QStringList> rows;
    for (const auto& m : items) {
        QStringList row;
        for (int c = 0; c < headers.size(); ++c)
            row << m.second->value(c);
        if (!csv->write(F::csvRow(row)))
            return;
        rows << row;
        if (!step(1))
            return;
    }
    if (!csv->close())
        return;
    sink.writeFile(dir, VqBackup::dataTypeName(type) + QStringLiteral(".html"),
                   F::htmlTable(VqBackup::dataTypeName(type), headers, rows, linkColumn));
}

// ------------------------------------------------------------------- notes

// A picture piece's source: its file under the attachment's own name (a
// plain backup stores files under hashed names without an extension, so the
// extension its content calls for is added), or the picture the notes
// reader made; false when the piece has neither.
bool CBackupExporter::Private::notePictureSource(const VqNoteItem::NotePiece* p, bool shown, int number,
                                                 Attachment* a) const
{
    // The original file is preferred to the decoded picture, as it is copied unchanged.
    if (!p->fileName.isEmpty() && QFileInfo(p->fileName).isFile()) {
        a->path = p->fileName;
        a->name = p->attachmentName.trimmed();
        // The piece's text serves as a name only for a piece shown as a picture. For one that
        // could not be shown it is text for the reader, which writeNotePicture may put into the
        // note.
        if (a->name.isEmpty() && shown)
            a->name = p->text.trimmed();
        if (a->name.isEmpty())
            a->name = QFileInfo(p->fileName).fileName();
        // Left out while counting, since the extension does not change the size. The image reader
        // is asked first and the general content check only when it does not know the format.
        if (QFileInfo(a->name).suffix().isEmpty() && !measure) {
            QString suffix = QString::fromLatin1(QImageReader::imageFormat(p->fileName));
            if (suffix.isEmpty())
                suffix = QMimeDatabase().mimeTypeForFile(p->fileName, QMimeDatabase::MatchContent).preferredSuffix();
            if (!suffix.isEmpty())
                a->name += QLatin1Char('.') + suffix;
        }
        return true;
    }
    if (p->picture.isNull())
        return false;
    // The buffer writes straight into the attachment's bytes. The path stays empty, which makes
    // copyInto write those bytes instead of looking for a file.
    QBuffer buffer(&a->bytes);
    buffer.open(QIODevice::WriteOnly);
    p->picture.save(&buffer, "PNG");
    a->name = tr("Picture %1.png").arg(number);
    return true;
}

// A picture; a text piece with a file is a picture the notes reader could
// not show (damaged, or too large), whose original is kept all the same.
bool CBackupExporter::Private::writeNotePicture(NotePage* page, const VqNoteItem::NotePiece* p)
{
    const bool shown = p->type != 0;
    if (page->picturesDir.isEmpty()) {
        page->picturesDir = sink.folder(page->dir, page->base + QStringLiteral(" files"));
        if (page->picturesDir.isEmpty())
            return false;
    }
    // Raised before the source is looked up, so a picture without a source still uses up its
    // number and the later ones keep their place in the note.
    ++page->pictures;
    Attachment a;
    // A picture without a source is passed over, and the rest of the note is still written.
    if (!notePictureSource(p, shown, page->pictures, &a))
        return true;
    QString written;
    if (!copyInto(page->picturesDir, a.name, a, page->modified, &written, false))
        return false;
    // The copy found nothing to read. For a piece that could not be shown anyway, its text takes
    // the place of the picture.
    if (written.isEmpty()) {
        if (!shown)
            page->text(p->text);
        return true;
    }
    const QString fileName = QFileInfo(written).fileName();
    const QByteArray link = F::xmlEscape(F::relativeLink({QFileInfo(page->picturesDir).fileName(), fileName})).toUtf8();
    // A picture that can be shown is set into the page and named in the text file. Otherwise both
    // files say that the original was kept, and the page links to it.
    if (shown) {
        page->html += "<div><img src=\"" + link + "\" alt=\"" + F::xmlEscape(fileName).toUtf8() + "\"/></div>\n";
        page->body += QStringLiteral("\n[%1]\n").arg(tr("Picture: %1").arg(fileName));
        return true;
    }
    const QString what = tr("This picture could not be shown (its file may be damaged); the original file is kept.");
    page->html += "<div class=\"missing\"><a href=\"" + link + "\">" + F::xmlEscape(fileName).toUtf8() + "</a> "
                + F::xmlEscape(what).toUtf8() + "</div>\n";
    page->body += QStringLiteral("\n[%1]\n")
                      .arg(tr("Picture that could not be shown: %1 (the original file is kept)").arg(fileName));
    return true;
}

// The note's body: nothing of a locked one, the preview of one without
// pieces, else its text and pictures.
bool CBackupExporter::Private::writeNoteBody(NotePage* page, VqAbstractItem* row)
{
    auto* note = dynamic_cast<VqNoteItem*>(row);
    QList<VqNoteItem::NotePiece*>* pieces = note ? note->notePieces() : nullptr;
    const bool locked = row->flag(ItemLocked);
    if (locked)
        page->notice(tr("This note is locked with a password that was not entered, so its content could not be read "
                        "and is not in this export."));
    else if (row->flag(ItemDamaged))
        page->notice(tr("The body of this note is damaged and could not be read. Below is only the preview that the "
                        "notes database keeps."));
    // Must come before the pieces and the preview are looked at, so that nothing but the notice
    // stands for a locked note. A damaged one goes on after its notice.
    if (locked)
        return true;  // nothing of the body is known
    // A row of another type, or a note without a list of pieces, gives its preview column instead.
    if (!pieces) {
        page->text(row->value(4));
        return true;
    }
    for (const VqNoteItem::NotePiece* p : *pieces) {
        // Tells plain text from a picture that could not be shown: both have type 0, but only the
        // second has a file that exists.
        const bool hasFile = !p->fileName.isEmpty() && QFileInfo(p->fileName).isFile();
        if (p->type == 0 && !hasFile) {
            page->text(p->text);
            continue;
        }
        if (!writeNotePicture(page, p))
            return false;
    }
    return true;
}

bool CBackupExporter::Private::writeNote(const QString& dir, VqAbstractItem* row)
{
    NotePage page;
    page.dir = dir;
    page.title = row->value(0).trimmed().isEmpty() ? tr("Note") : row->value(0).trimmed();
    // The modification date, or the creation date when the first is not valid. The page, the text
    // file and the pictures are all written with it.
    page.modified = row->sortValue(2).toDateTime().isValid() ? row->sortValue(2).toDateTime()
                                                             : row->sortValue(1).toDateTime();
    // Created before the body is built, because the names of the picture folder and the text file
    // depend on the name the page really got.
    std::unique_ptr<OutFile> out(sink.create(dir, page.title + QStringLiteral(".html")));
    if (!out)
        return false;
    page.base = QFileInfo(out->path()).completeBaseName();
    page.html = F::htmlBegin(page.title);
    page.html += "<p class=\"meta\">" + F::xmlEscape(tr("Created: %1").arg(row->value(1))).toUtf8() + "<br/>"
               + F::xmlEscape(tr("Modified: %1").arg(row->value(2))).toUtf8()
               + (row->value(3).isEmpty() ? QByteArray()
                                          : "<br/>" + F::xmlEscape(tr("Folder: %1").arg(row->value(3))).toUtf8())
               + "</p>\n";
    if (!writeNoteBody(&page, row))
        return false;
    page.html += F::htmlEnd();
    if (!out->write(page.html) || !out->close(page.modified))
        return false;
    // The text starts with the title, unless the body already does.
    QString text = page.body;
    // Compares the first line of the body with the title. For the title "Shopping", the body
    // "Shopping, newline, milk" stays as it is, while the body "milk" gets the title and an empty
    // line above it.
    if (page.body.section(QLatin1Char('\n'), 0, 0).trimmed() != page.title)
        text = page.title + QStringLiteral("\n\n") + page.body;
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    return sink.writeFile(dir, page.base + QStringLiteral(".txt"), text.toUtf8(), page.modified);
}

void CBackupExporter::Private::exportNotes(const Marked& items)
{
    const QString dir = sink.folder(root, VqBackup::dataTypeName(DT_Note));
    if (dir.isEmpty())
        return;
    for (const auto& m : items) {
        if (!writeNote(dir, m.second) || !step(1))
            return;
    }
}

// ---------------------------------------------------------------- calendar

void CBackupExporter::Private::exportCalendar(int type, const Marked& items)
{
    const QString dir = sink.folder(root, VqBackup::dataTypeName(type));
    if (dir.isEmpty())
        return;
    std::unique_ptr<OutFile> ics(sink.create(dir, VqBackup::dataTypeName(type) + QStringLiteral(".ics")));
    if (!ics || !ics->write(F::icsBegin()))
        return;
    // Goes up with each entry written, so no two entries in the file are made with the same
    // number.
    int index = 0;
    for (const auto& m : items) {
        if (!ics->write(type == DT_Calendar ? F::icsEvent(m.second, index) : F::icsTodo(m.second, index)))
            return;
        ++index;
        if (!step(1))
            return;
    }
    // Closed only once the end of the calendar has been written, as a calendar file without its
    // end is not complete.
    if (ics->write(F::icsEnd()))
        ics->close();
}

// ------------------------------------------------------------------ public

CBackupExporter::CBackupExporter() : d(new Private) {}
CBackupExporter::~CBackupExporter() { delete d; }
void CBackupExporter::setFromDFU(bool fromDFU) { d->fromDFU = fromDFU; }
void CBackupExporter::setExportContactForMirelle(bool on) { d->mirelle = on; }
void CBackupExporter::setWriteHook(const WriteHook& hook) { d->sink.setWriteHook(hook); }

void CBackupExporter::Private::run(VqBackup* store, const QVector<int>& types)
{
    // The parameter hides the member of the same name. copyInto and the message readers use the
    // member to have files decrypted, so it must be set before any exporter runs.
    this->store = store;
    error.clear();
    stopped = false;
    sink.reset();
    sink.setCountOnly(measure);
    unreadable = 0;
    firstUnreadable.clear();

    // The kinds in ascending order, each once, with their marked rows.
    QVector<int> kinds;
    // Drops unknown ids and repeats: if 2 and 7 are valid kinds, the request 7, 2, 7 becomes 2, 7.
    // Without this a kind asked for twice would be exported twice.
    for (int t : types)
        if (isDataTypeId(t) && !kinds.contains(t))
            kinds << t;
    std::sort(kinds.begin(), kinds.end());
    QVector<QPair<int, Marked>> work;
    double total = 0;
    // All marked rows are collected before anything is written, because the progress range needs
    // the weight of the whole job. Kinds without data or without marked rows get no folder.
    for (int t : kinds) {
        VqData* data = store ? store->getVqData(t) : nullptr;
        if (!data)
            continue;
        Marked marked = data->recoverItemsWithFolders();
        if (marked.isEmpty())
            continue;
        total += weight(t, marked);
        work.append({t, marked});
    }
    // Rounded up, so a weight of 5.5 gives a range of 6. The cap is the largest 32-bit int;
    // turning a larger double into an int would be undefined.
    if (callback)
        callback->setRange(int(qMin<double>(std::ceil(total), 2147483647.0)));

    if (!store) {
        error = tr("There are no scan results to export.");
    } else if (!measure && (!QDir().mkpath(root) || !QFileInfo(root).isDir())) {
        error = tr("The folder %1 could not be created.").arg(QDir::toNativeSeparators(root));
    } else {
        if (!measure)
            Log(kTag, 1, "Export of %d kinds into %s", int(work.size()), qPrintable(root));
        for (const auto& job : work) {
            const int t = job.first;
            // The fallback to a table at the end of this chain takes any kind without a form of
            // its own, so a new kind that needs more than rows and columns must get a branch
            // before it.
            if (isFileDataType(t) || t == DT_Voicemail || t == DT_VoiceMemo)
                exportFiles(t, job.second);
            else if (t == DT_Contact)
                exportContacts(job.second);
            else if (t == DT_Message || t == DT_WhatsApp)
                exportConversations(t, job.second);
            else if (t == DT_Note)
                exportNotes(job.second);
            else if (t == DT_Calendar || t == DT_Reminder)
                exportCalendar(t, job.second);
            else
                exportTable(t, job.second);
            if (aborted())
                break;
        }
    }
    // Reached on every path, including a missing store, a folder that could not be made and a
    // stop, so the callback is always told of the end.
    if (callback)
        callback->finish();
}

bool CBackupExporter::exportBackup(VqBackup* store, const QDir& folder, CIProgressCallback* callback,
                                   const QVector<int>& types)
{
    // These must be set before run(), which reads them at once and does not reset them.
    d->measure = false;
    d->callback = callback;
    d->root = folder.absolutePath();
    d->run(store, types);

    const QString written = QCoreApplication::translate("CBackupExporter", "%n file(s) written (%1).", nullptr,
                                                        d->sink.files())
                                .arg(QLocale::c().formattedDataSize(d->sink.bytes()));
    // An error set by run() comes first, then a failed output, then the items left out. The last
    // two also say how much was written, since those files stay in the folder.
    if (d->error.isEmpty() && d->sink.failed())
        d->error = d->sink.error() + QLatin1Char(' ') + written;
    else if (d->error.isEmpty() && !d->stopped && d->unreadable > 0)
        d->error = QCoreApplication::translate("CBackupExporter",
                                               "%n item(s) could not be read from the backup and were left out; "
                                               "the others were written. First: %1",
                                               nullptr, d->unreadable)
                       .arg(d->firstUnreadable)
                 + QLatin1Char(' ') + written;
    // A stop the user asked for is not an error, so its text is cleared and wasStopped() tells of
    // it. A failed output is still reported, even if a stop came as well.
    if (d->stopped && !d->sink.failed())
        d->error.clear();
    Log(kTag, 1, "Export ended: %s%s", d->stopped ? "stopped; " : "",
        qPrintable(d->error.isEmpty() ? written : d->error));
    // Also false when some items were left out, although the others were written; lastError() then
    // gives their number and the first reason.
    return !d->stopped && d->error.isEmpty();
}

qint64 CBackupExporter::requiredBytes(VqBackup* store, const QVector<int>& types, const std::atomic<bool>* stop)
{
    // A separate Private, so a count leaves the error and the figures of the last export as they
    // were.
    Private p;
    p.measure = true;
    p.cancel = stop;
    // Never created: in counting mode no folder or file is made.
    p.root = QDir::cleanPath(QDir::tempPath() + QStringLiteral("/export-size"));
    p.run(store, types);
    // -1 means the count was given up, so callers must not take it for a size. An error from run()
    // is not passed on: a missing store simply adds nothing to the total.
    return p.stopped ? -1 : p.sink.bytes();
}

// This and the getters below describe the last export and keep their values until the next one
// starts.
QString CBackupExporter::lastError() const { return d->error; }
bool CBackupExporter::wasStopped() const { return d->stopped; }
int CBackupExporter::filesWritten() const { return d->sink.files(); }
qint64 CBackupExporter::bytesWritten() const { return d->sink.bytes(); }
QStringList CBackupExporter::writtenFiles() const { return d->sink.writtenFiles(); }
bool CBackupExporter::diskWasFull() const { return d->sink.diskFull(); }
