// Notes: NoteStore.sqlite of the notes group container (iOS 9 and later) and
// the older Library/Notes/notes.sqlite, read through the notes library. A
// note with pictures gets its body as pieces in reading order: text runs,
// pictures (scaled down) and placeholders for what cannot be shown.

#include "CollectUtil.h"
#include <DataTypeId.h>
#include "Collectors.h"

#include "BackupManifest.h"
#include "BackupPath.h"
#include "CheckedName.h"

#include <IosNote.h>
#include <Log.h>
#include <VqData.h>
#include <VqRecords.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <memory>

namespace Collect {

namespace {

struct Source {
    const char* domain;
    const char* path;
    bool legacy;
};
const Source kSources[] = {
    {"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", false},
    {"HomeDomain", "Library/Notes/notes.sqlite", true},
};

const char* const kTag = "NoteCollector";

// Pictures are shown in a pane and written into exports from their files;
// the pieces hold a copy no larger than this, and none of a picture whose
// header claims more pixels than kMaxPixels.
constexpr int kLongestSide = 1600;
constexpr int kSmallSide = 320;  // once the scan's picture budget is spent
constexpr qint64 kMaxPixels = 150LL * 1000 * 1000;
constexpr qint64 kPictureBudget = 512LL * 1024 * 1024;  // bytes of decoded pictures per scan

QString tr(const char* text)
{
    return QCoreApplication::translate("CiTunesBackup", text);
}

bool isPictureType(const QString& uti)
{
    static const QStringList kTypes = {
        QStringLiteral("public.jpeg"), QStringLiteral("public.png"), QStringLiteral("public.heic"),
        QStringLiteral("public.heif"), QStringLiteral("public.tiff"), QStringLiteral("public.image"),
        QStringLiteral("com.compuserve.gif"), QStringLiteral("com.microsoft.bmp"), QStringLiteral("org.webmproject.webp"),
    };
    return kTypes.contains(uti, Qt::CaseInsensitive);
}

bool isInline(const QString& uti)
{
    return uti.startsWith(QLatin1String("com.apple.notes.inlinetextattachment"), Qt::CaseInsensitive);
}

// One folder or file name from the database: nothing that could climb out
// of, or jump beside, the folder it is joined to.
bool isPlainName(const QString& name)
{
    return CheckedName::part(name, CheckedName::Limits(), nullptr, "Notes").isValid();
}

// The attachment files a notes database refers to, found among the files
// the backup lists (with safe paths), so a file is never looked for at a
// path made from database values.
//  - NoteStore.sqlite: by media identifier, under
//    Accounts/<account>/Media/<media id>/[<generation>/]<file name>, or
//    Media/<media id>/[<generation>/]<file name> on older versions;
//  - notes.sqlite: by file name, anywhere under Library/Notes/ (a name
//    found twice names no file).
class MediaFiles
{
public:
    MediaFiles(CollectContext& ctx, const QString& domain, bool legacy) : m_legacy(legacy)
    {
        const QStringList prefixes = legacy ? QStringList{QStringLiteral("Library/Notes/")}
                                            : QStringList{QStringLiteral("Accounts/"), QStringLiteral("Media/")};
        for (const QString& prefix : prefixes) {
            for (const BackupFileEntry* e : ctx.listUnder(domain, prefix)) {
                if (!e->isFile() || !BackupPath::isSafeRelativePath(e->relativePath))
                    continue;
                const QStringList parts = e->relativePath.split(QLatin1Char('/'));
                if (legacy) {
                    m_files[parts.last()].append(e);
                    continue;
                }
                int at = -1;
                if (parts.value(0) == QLatin1String("Media"))
                    at = 0;
                else if (parts.value(0) == QLatin1String("Accounts") && parts.value(2) == QLatin1String("Media"))
                    at = 2;
                const int rest = parts.size() - at;  // Media, id, [generation,] file
                if (at < 0 || (rest != 3 && rest != 4))
                    continue;
                m_files[parts.at(at + 1)].append(e);
            }
        }
        for (auto& list : m_files)
            std::sort(list.begin(), list.end(), [](const BackupFileEntry* a, const BackupFileEntry* b) {
                return a->relativePath < b->relativePath;
            });
    }

    // The listed file of an attachment; null when there is none. A name
    // from the database must be a plain name, or nothing is looked up.
    const BackupFileEntry* find(const IosNote::Attachment& a) const
    {
        if (m_legacy) {
            if (!isPlainName(a.fileName))
                return nullptr;
            const QVector<const BackupFileEntry*> list = m_files.value(a.fileName);
            return list.size() == 1 ? list.first() : nullptr;
        }
        if (!isPlainName(a.mediaIdentifier) || (!a.fileName.isEmpty() && !isPlainName(a.fileName)))
            return nullptr;
        const QVector<const BackupFileEntry*> list = m_files.value(a.mediaIdentifier);
        if (a.fileName.isEmpty())
            return list.size() == 1 ? list.first() : nullptr;
        for (const BackupFileEntry* e : list)
            if (e->relativePath.section(QLatin1Char('/'), -1) == a.fileName)
                return e;
        return nullptr;
    }

    // A name that would have reached outside its folder.
    bool refuses(const IosNote::Attachment& a) const
    {
        return (!a.fileName.isEmpty() && !isPlainName(a.fileName))
            || (!m_legacy && !a.mediaIdentifier.isEmpty() && !isPlainName(a.mediaIdentifier));
    }

private:
    bool m_legacy;
    QHash<QString, QVector<const BackupFileEntry*>> m_files;
};

// A picture no larger than `longest` on its longest side; null when the file
// is not a picture Qt reads or claims too many pixels.
QImage loadPicture(const QString& path, int longest)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        if (qint64(size.width()) * size.height() > kMaxPixels)
            return QImage();
        if (qMax(size.width(), size.height()) > longest)
            reader.setScaledSize(size.scaled(longest, longest, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image;
    if (!reader.read(&image))
        return QImage();
    // A reader that cannot scale while decoding hands over the full picture.
    if (qMax(image.width(), image.height()) > longest)
        image = image.scaled(longest, longest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

class PieceBuilder
{
public:
    PieceBuilder(CollectContext& ctx, const QString& domain, bool legacy)
        : m_ctx(ctx), m_domain(domain), m_legacy(legacy)
    {
    }

    // Fills the pieces of a note that has at least one picture; other notes
    // are shown from their text alone.
    void fill(VqNoteItem* item, const IosNote& notes, const IosNote::Note& n)
    {
        if (n.locked || n.parts.isEmpty())
            return;
        bool pictures = false;
        for (const NoteBody::BodyPart& p : n.parts)
            pictures |= p.attachment && isPicture(notes, p);
        if (!pictures)
            return;
        m_pieces.clear();
        m_textOpen = false;
        for (const NoteBody::BodyPart& p : n.parts) {
            if (!p.attachment) {
                addText(p.text);
                continue;
            }
            const IosNote::Attachment* a = p.identifier.isEmpty() ? nullptr : notes.attachment(p.identifier);
            const QString type = typeOf(notes, p);
            if (isInline(type)) {
                if (a)
                    addText(a->altText);
                continue;
            }
            if (isPicture(notes, p))
                addPicture(a, p.identifier);
            else
                addPlaceholder(tr("[Attachment: %1]").arg(nameOf(a, p.identifier, type)));
        }
        for (VqNoteItem::NotePiece* piece : m_pieces)
            item->addNotePiece(piece);
        m_pieces.clear();
    }

private:
    static bool isPicture(const IosNote& notes, const NoteBody::BodyPart& p)
    {
        const IosNote::Attachment* a = p.identifier.isEmpty() ? nullptr : notes.attachment(p.identifier);
        return isPictureType(typeOf(notes, p))
            || (a && a->mimeType.startsWith(QLatin1String("image/"), Qt::CaseInsensitive));
    }

    static QString typeOf(const IosNote& notes, const NoteBody::BodyPart& p)
    {
        const IosNote::Attachment* a = p.identifier.isEmpty() ? nullptr : notes.attachment(p.identifier);
        return a && !a->typeUti.isEmpty() ? a->typeUti : p.typeUti;
    }

    // What a placeholder calls an attachment: its file name, title, type or
    // identifier (the last part of a name only; names are outside data).
    static QString nameOf(const IosNote::Attachment* a, const QString& identifier, const QString& type)
    {
        for (const QString& s : {a ? a->fileName : QString(), a ? a->title : QString(), type, identifier}) {
            const QString last = s.section(QLatin1Char('/'), -1).trimmed();
            if (!last.isEmpty() && last != QLatin1String("..") && last != QLatin1String("."))
                return last;
        }
        return tr("unknown");
    }

    void addText(const QString& text)
    {
        if (text.isEmpty())
            return;
        // Text next to text (an inline attachment's) joins it; a
        // placeholder stays a piece of its own.
        if (m_textOpen) {
            m_pieces.last()->text += text;
            return;
        }
        auto* piece = new VqNoteItem::NotePiece;
        piece->text = text;
        m_pieces.append(piece);
        m_textOpen = true;
    }

    void addPlaceholder(const QString& text)
    {
        auto* piece = new VqNoteItem::NotePiece;
        piece->text = text;
        m_pieces.append(piece);
        m_textOpen = false;
    }

    void addPicture(const IosNote::Attachment* a, const QString& identifier)
    {
        const QString name = nameOf(a, identifier, QString());
        QString path;
        if (a) {
            if (!m_media)
                m_media.reset(new MediaFiles(m_ctx, m_domain, m_legacy));
            if (const BackupFileEntry* e = m_media->find(*a))
                path = m_ctx.localFile(*e);
            else if (m_media->refuses(*a))
                Log(kTag, 2, "A note attachment with an unsafe file name is left out");
        }
        QImage picture;
        if (!path.isEmpty()) {
            picture = loadPicture(path, m_budget > 0 ? kLongestSide : kSmallSide);
            m_budget -= picture.sizeInBytes();
        }
        auto* piece = new VqNoteItem::NotePiece;
        if (a)
            piece->attachmentName = name;
        if (picture.isNull()) {
            // Shown as text; the file (when there is one) stays named for
            // whoever can make more of it, and an export keeps it.
            piece->text = tr("[Picture not available: %1]").arg(name);
        } else {
            piece->type = 1;
            piece->picture = picture;
            piece->text = name;
        }
        piece->fileName = path;
        m_pieces.append(piece);
        m_textOpen = false;
    }

    CollectContext& m_ctx;
    QString m_domain;
    bool m_legacy;
    std::unique_ptr<MediaFiles> m_media;  // listed once, on the first picture
    QList<VqNoteItem::NotePiece*> m_pieces;
    bool m_textOpen = false;  // the last piece is text that more text joins
    qint64 m_budget = kPictureBudget;
};

// A note's row (without its pictures).
VqNoteItem* makeItem(const IosNote::Note& n)
{
    const QDateTime created = n.created != 0 ? macTime(n.created) : QDateTime();
    const QDateTime modified = n.modified != 0 ? macTime(n.modified) : QDateTime();
    int flags = 0;
    if (n.deleted)
        flags |= ItemDeleted;
    if (n.locked)
        flags |= ItemLocked;
    if (n.bodyDamaged)
        flags |= ItemDamaged;  // the text is the database's preview only
    // A note never edited was modified when it was made: its time is
    // written once and the row holds that one text twice.
    const QString createdText = timeText(created);
    const QString modifiedText = n.modified == n.created ? createdText : timeText(modified);
    // Texts and sort values (the two dates) in one allocation.
    return new VqNoteItem({n.title, createdText, modifiedText, n.folder, n.text}, {QVariant(), created, modified},
                          flags);
}

} // namespace

qint64 NoteCollector::estimate(CollectContext& ctx) const
{
    qint64 bytes = 0;
    for (const Source& s : kSources)
        bytes += ctx.bytesOf(QLatin1String(s.domain), QLatin1String(s.path));
    return bytes;
}

bool NoteCollector::collect(CollectContext& ctx)
{
    ItemBatch batch(ctx.data(DT_Note));
    ctx.setSteps(2 * int(sizeof(kSources) / sizeof(kSources[0])));
    for (const Source& s : kSources) {
        auto db = openSource(ctx, QLatin1String(s.domain), QLatin1String(s.path));
        if (!ctx.step())
            return false;
        if (!db)
            continue;
        IosNote notes;
        const int r = notes.loadNote(db->filePath());
        if (r == IosNote::LoadDamaged || r == IosNote::LoadNotADatabase)
            ctx.reportDamaged(QLatin1String(s.domain), QLatin1String(s.path));
        if (r != IosNote::LoadOk && r != IosNote::LoadNoNotes)
            continue;
        if (!notes.getCryptedNote().isEmpty() && !ctx.notePasswords().isEmpty()) {
            // Each key derivation may take a good part of a second: the
            // callback is passed between two of them, so a pause waits and
            // a stop ends the kind there.
            notes.unlockWithPasswords(ctx.notePasswords(), [&ctx] { return !ctx.step(0); });
            if (ctx.stopped())
                return false;
        }
        PieceBuilder pieces(ctx, QLatin1String(s.domain), s.legacy);
        for (const IosNote::Note& n : notes.notes()) {
            VqNoteItem* item = makeItem(n);
            pieces.fill(item, notes, n);
            batch.add(item);
        }
        // Notes recovered from free pages would join here with the deleted flag.
        if (!ctx.step())
            return false;
    }
    return true;
}

} // namespace Collect
