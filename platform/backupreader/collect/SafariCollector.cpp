// Safari bookmarks (Bookmarks.db) and history (History.db). Older iOS keeps
// both in HomeDomain's Library/Safari; newer iOS moved them into Safari's own
// container. Every copy that is listed is read; the same bookmark or page
// found twice is shown once.
//
// Rows: bookmarks {title, URL, folder path}; history {title, URL, last
// visit, visit count}, one row per page with its latest visit.

#include "MediaCollectors.h"
#include <DataTypeId.h>

#include "BackupManifest.h"
#include "CollectUtil.h"

#include <Log.h>
#include <VqData.h>

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace Collect {

namespace {

const char* const kTag = "Collect";

struct Place {
    const char* domain;
    const char* path;
};

const Place kBookmarkPlaces[] = {
    {"HomeDomain", "Library/Safari/Bookmarks.db"},
    {"AppDomain-com.apple.mobilesafari", "Library/Safari/Bookmarks.db"},
};

const Place kHistoryPlaces[] = {
    {"HomeDomain", "Library/Safari/History.db"},
    {"AppDomain-com.apple.mobilesafari", "Library/Safari/History.db"},
    {"AppDomainGroup-group.com.apple.Safari", "Safari/History.db"},
};

template <size_t N> QVector<const BackupFileEntry*> listed(CollectContext& ctx, const Place (&places)[N])
{
    QVector<const BackupFileEntry*> out;
    for (const Place& p : places)
        if (const BackupFileEntry* e = ctx.find(QLatin1String(p.domain), QLatin1String(p.path)))
            out.append(e);
    return out;
}

template <size_t N> qint64 sizeOf(CollectContext& ctx, const Place (&places)[N])
{
    return CollectContext::bytesOf(listed(ctx, places));
}

QString colOr(const CollectDatabase& db, const QString& table, const char* column)
{
    return db.hasColumn(table, QLatin1String(column)) ? QLatin1String(column) : QStringLiteral("NULL");
}

// ---------------------------------------------------------------- bookmarks

class BookmarkCollector : public Collector
{
public:
    int kind() const override { return DT_SafariBookmark; }
    qint64 estimate(CollectContext& ctx) const override { return sizeOf(ctx, kBookmarkPlaces); }
    bool collect(CollectContext& ctx) override;

private:
    struct Node {
        qint64 parent = -1;
        bool folder = false;
        bool deleted = false;
        QString title;
        QString url;
    };
    static QString folderPath(const QHash<qint64, Node>& nodes, qint64 parent);
    static QString shownFolderName(const QHash<qint64, Node>& nodes, const Node& folder);
};

// Safari's own top folders carry internal names in the database; the user
// knows them by the names Safari shows.
QString BookmarkCollector::shownFolderName(const QHash<qint64, Node>& nodes, const Node& folder)
{
    auto parent = nodes.constFind(folder.parent);
    const bool topLevel = parent != nodes.constEnd() && parent->parent < 0;
    if (topLevel) {
        if (folder.title == QLatin1String("BookmarksBar"))
            return QCoreApplication::translate("CiTunesBackup", "Favorites");
        if (folder.title == QLatin1String("BookmarksMenu"))
            return QCoreApplication::translate("CiTunesBackup", "Bookmarks");
        if (folder.title == QLatin1String("com.apple.ReadingList"))
            return QCoreApplication::translate("CiTunesBackup", "Reading List");
    }
    return folder.title;
}

// The titles of the folders above a bookmark, outermost first, without the
// untitled root. The walk is bounded: a damaged table may hold a cycle.
QString BookmarkCollector::folderPath(const QHash<qint64, Node>& nodes, qint64 parent)
{
    QStringList parts;
    QSet<qint64> seen;
    while (parent >= 0 && !seen.contains(parent) && seen.size() < 64) {
        seen.insert(parent);
        auto it = nodes.constFind(parent);
        if (it == nodes.constEnd())
            break;
        if (!it->title.isEmpty() && it->parent >= 0)
            parts.prepend(shownFolderName(nodes, *it));
        parent = it->parent;
    }
    return parts.join(QLatin1Char('/'));
}

bool BookmarkCollector::collect(CollectContext& ctx)
{
    const QVector<const BackupFileEntry*> dbs = listed(ctx, kBookmarkPlaces);
    ctx.setSteps(int(dbs.size()) * 2 + 1);
    VqData* data = ctx.data(DT_SafariBookmark);
    ItemBatch batch(data);
    QSet<QString> shown;  // title + URL + folder
    for (const BackupFileEntry* e : dbs) {
        if (!ctx.step())
            return false;
        auto db = openSource(ctx, *e);
        const QString t = QStringLiteral("bookmarks");
        if (!db || !db->hasTable(t) || !db->hasColumn(t, QStringLiteral("id")) || !db->hasColumn(t, QStringLiteral("url"))) {
            Log(kTag, 2, "Safari bookmarks: no bookmarks table in %s", qPrintable(e->fileId));
            continue;
        }
        QHash<qint64, Node> nodes;
        QVector<qint64> order;
        auto add = [&](const RowView& row, bool deletedRow) {
            const qint64 id = row[0].toLongLong();
            if (nodes.contains(id))
                return;
            Node n;
            n.parent = row[1].isNull() ? -1 : row[1].toLongLong();
            n.folder = row[2].toInt() == 1;
            n.title = row[3].toString();
            n.url = row[4].toString();
            n.deleted = deletedRow || row[5].toInt() == 1;
            nodes.insert(id, n);
            order.append(id);
        };
        const QString sql = QStringLiteral("SELECT id, %1, %2, %3, url, %4 FROM bookmarks ORDER BY %5, id")
                                .arg(colOr(*db, t, "parent"), colOr(*db, t, "type"), colOr(*db, t, "title"),
                                     colOr(*db, t, "deleted"), colOr(*db, t, "order_index"));
        CollectQuery q = db->reader();
        int rowsRead = 0;
        if (db->exec(q, sql))
            while (q.next()) {
                add(RowView(q), false);
                if ((++rowsRead & 4095) == 0 && !ctx.step(0))  // a stop is seen in long tables too
                    return false;
            }
        // Bookmarks removed for good whose rows the free pages still hold.
        for (const QVector<QVariant>& row : db->freePageRows(
                 t, {QStringLiteral("id"), QStringLiteral("parent"), QStringLiteral("type"), QStringLiteral("title"),
                     QStringLiteral("url"), QStringLiteral("deleted")}))
            add(RowView(row), true);
        if (!ctx.step())
            return false;
        for (qint64 id : order) {
            const Node& n = nodes[id];
            if (n.folder || n.url.isEmpty())
                continue;
            const QString folder = folderPath(nodes, n.parent);
            const QString title = n.title.isEmpty() ? n.url : n.title;
            if (shown.contains(title + QChar(0) + n.url + QChar(0) + folder))
                continue;
            shown.insert(title + QChar(0) + n.url + QChar(0) + folder);
            batch.add(new VqAbstractItem({title, n.url, folder}, n.deleted ? ItemDeleted : 0));
        }
    }
    batch.flush();
    return ctx.step();
}

// ------------------------------------------------------------------ history

class HistoryCollector : public Collector
{
public:
    int kind() const override { return DT_SafariHistory; }
    qint64 estimate(CollectContext& ctx) const override { return sizeOf(ctx, kHistoryPlaces); }
    bool collect(CollectContext& ctx) override;

private:
    struct Page {
        QString url;
        QString title;
        QDateTime last;
        int visits = 0;
        bool deleted = false;
    };
    struct Visit {
        QVariant time;
        QString title;
    };
    using VisitsById = QHash<qint64, QVector<Visit>>;
    // The pages found so far, one per URL.
    struct Pages {
        QVector<Page> list;
        QHash<QString, int> byUrl;
        void add(const RowView& row, bool deletedRow);
        bool deleted(const QString& url) const;
    };
    // Visits taken for one deleted page at most: a damaged or hostile file
    // could name one page in any number of carved rows.
    static constexpr int kMaxDeletedVisits = 10000;

    static bool readSource(CollectContext& ctx, const CollectDatabase& db, Pages& pages);
    static QString liveSql(const CollectDatabase& db, bool haveVisits);
    static bool readLive(CollectContext& ctx, const CollectDatabase& db, const QString& sql, Pages& pages,
                         QSet<qint64>& liveIds);
    static bool readDeletedVisits(CollectContext& ctx, const CollectDatabase& db, const QSet<qint64>& liveIds,
                                  VisitsById& visitsOf);
    static void nameLostPage(QVector<QVector<QVariant>>& pagesFound, const Pages& pages, const VisitsById& visitsOf);
    static void addDeletedPages(const QVector<QVector<QVariant>>& pagesFound, const QSet<qint64>& liveIds,
                                const VisitsById& visitsOf, Pages& pages);
    static void publish(CollectContext& ctx, QVector<Page>& pages);
};

bool HistoryCollector::collect(CollectContext& ctx)
{
    const QVector<const BackupFileEntry*> dbs = listed(ctx, kHistoryPlaces);
    ctx.setSteps(int(dbs.size()) * 2 + 1);
    Pages pages;
    for (const BackupFileEntry* e : dbs) {
        if (!ctx.step())
            return false;
        auto db = openSource(ctx, *e);
        const QString items = QStringLiteral("history_items");
        if (!db || !db->hasTable(items) || !db->hasColumn(items, QStringLiteral("url"))) {
            Log(kTag, 2, "Safari history: no history table in %s", qPrintable(e->fileId));
            continue;
        }
        if (!readSource(ctx, *db, pages) || !ctx.step())
            return false;
    }
    publish(ctx, pages.list);
    return ctx.step();
}

// One history database: its live pages, then what its free pages still hold.
bool HistoryCollector::readSource(CollectContext& ctx, const CollectDatabase& db, Pages& pages)
{
    const QString items = QStringLiteral("history_items");
    const QString visits = QStringLiteral("history_visits");
    const bool haveVisits = db.hasTable(visits) && db.hasColumn(visits, QStringLiteral("history_item"))
        && db.hasColumn(visits, QStringLiteral("visit_time"));
    QSet<qint64> liveIds;
    if (!readLive(ctx, db, liveSql(db, haveVisits), pages, liveIds) || !ctx.step(0))
        return false;
    // Visited pages removed for good whose rows the free pages still hold,
    // each with the visits that name it: live ones left behind and
    // deleted ones still in the file or its log.
    const QVector<QVector<QVariant>> deletedPages =
        db.freePageRows(items, {QStringLiteral("url"), QStringLiteral("visit_count"), QStringLiteral("id")});
    VisitsById visitsOf;
    if (haveVisits && !deletedPages.isEmpty() && !readDeletedVisits(ctx, db, liveIds, visitsOf))
        return false;
    QVector<QVector<QVariant>> pagesFound = deletedPages;
    nameLostPage(pagesFound, pages, visitsOf);
    addDeletedPages(pagesFound, liveIds, visitsOf, pages);
    return true;
}

// One row per page: its latest visit's time and title. The page's id comes
// last, to tell its recovered visits from a live page's.
QString HistoryCollector::liveSql(const CollectDatabase& db, bool haveVisits)
{
    const QString items = QStringLiteral("history_items");
    if (!haveVisits)
        return QStringLiteral("SELECT url, %1, NULL, NULL, id FROM history_items ORDER BY id")
            .arg(colOr(db, items, "visit_count"));
    return QStringLiteral("SELECT i.url, %1, v.visit_time, %2, i.id FROM history_items i "
                          "LEFT JOIN history_visits v ON v.history_item = i.id "
                          "ORDER BY i.id, v.visit_time")
        .arg(db.hasColumn(items, QStringLiteral("visit_count")) ? QStringLiteral("i.visit_count")
                                                                : QStringLiteral("NULL"),
             db.hasColumn(QStringLiteral("history_visits"), QStringLiteral("title")) ? QStringLiteral("v.title")
                                                                                      : QStringLiteral("NULL"));
}

// A page's row (url, visit count, visit time, title): a new URL becomes a
// page, a known one takes the visit.
void HistoryCollector::Pages::add(const RowView& row, bool deletedRow)
{
    const QString url = row[0].toString();
    if (url.isEmpty())
        return;
    auto it = byUrl.constFind(url);
    int index;
    if (it == byUrl.constEnd()) {
        index = list.size();
        byUrl.insert(url, index);
        Page p;
        p.url = url;
        p.deleted = deletedRow;
        list.append(p);
    } else {
        index = it.value();
        // What was deleted of a page that is still there leaves it as it is.
        if (deletedRow && !list[index].deleted)
            return;
    }
    Page& p = list[index];
    p.visits = qMax(p.visits, row[1].toInt());
    const QDateTime t = macTime(row[2]);
    const QString title = row[3].toString();
    if (t.isValid() && (!p.last.isValid() || t >= p.last)) {
        p.last = t;
        if (!title.isEmpty())
            p.title = title;
    } else if (p.title.isEmpty()) {
        p.title = title;
    }
    if (!deletedRow)
        p.deleted = false;
}

bool HistoryCollector::Pages::deleted(const QString& url) const
{
    auto it = byUrl.constFind(url);
    return it == byUrl.constEnd() || list.at(it.value()).deleted;
}

bool HistoryCollector::readLive(CollectContext& ctx, const CollectDatabase& db, const QString& sql, Pages& pages,
                                QSet<qint64>& liveIds)
{
    CollectQuery q = db.reader();
    int n = 0;
    if (db.exec(q, sql))
        while (q.next()) {
            const RowView row(q);
            liveIds.insert(row[4].toLongLong());
            pages.add(row, false);
            if ((++n & 4095) == 0 && !ctx.step(0))
                return false;
        }
    return true;
}

// The visits of pages that are no more: live rows left behind and deleted
// rows still in the file or its log, by the id of their page.
bool HistoryCollector::readDeletedVisits(CollectContext& ctx, const CollectDatabase& db, const QSet<qint64>& liveIds,
                                         VisitsById& visitsOf)
{
    const QString visits = QStringLiteral("history_visits");
    auto keep = [&](const RowView& row) {
        if (row[0].isNull() || liveIds.contains(row[0].toLongLong()))
            return;
        QVector<Visit>& list = visitsOf[row[0].toLongLong()];
        if (list.size() >= kMaxDeletedVisits)
            return;
        const QVariant time = row[1].toVariant();
        // The same visit found twice (in the log and in the file) counts once.
        for (const Visit& v : list)
            if (v.time == time)
                return;
        list.append({time, row[2].toString()});
    };
    CollectQuery q = db.reader();
    if (db.exec(q, QStringLiteral("SELECT history_item, visit_time, %1 FROM history_visits "
                                  "WHERE history_item NOT IN (SELECT id FROM history_items)")
                       .arg(colOr(db, visits, "title"))))
        while (q.next())
            keep(RowView(q));
    if (!ctx.step(0))
        return false;
    for (const QVector<QVariant>& row : db.freePageRows(
             visits, {QStringLiteral("history_item"), QStringLiteral("visit_time"), QStringLiteral("title")}))
        keep(RowView(row));
    return true;
}

// A free block's header covers the id of a page deleted in the file itself;
// its visits still name it. One page without its id and one id named by
// visits of nothing live or recovered are the same page; with more of
// either, which visits are whose is not known.
void HistoryCollector::nameLostPage(QVector<QVector<QVariant>>& pagesFound, const Pages& pages,
                                    const VisitsById& visitsOf)
{
    QSet<qint64> recovered;
    int lost = -1, lostCount = 0;
    for (int i = 0; i < pagesFound.size(); ++i) {
        // Older copies of a live page (its visit count changes at every
        // visit) are no page of their own.
        if (!pages.deleted(pagesFound.at(i).value(0).toString()))
            continue;
        if (pagesFound.at(i).value(2).isNull()) {
            lost = i;
            ++lostCount;
        } else {
            recovered.insert(pagesFound.at(i).value(2).toLongLong());
        }
    }
    QSet<qint64> named;
    for (auto it = visitsOf.cbegin(); it != visitsOf.cend() && named.size() < 2; ++it)
        if (!recovered.contains(it.key()))
            named.insert(it.key());
    if (lostCount == 1 && named.size() == 1)
        pagesFound[lost][2] = QVariant(qlonglong(*named.cbegin()));
}

// Each recovered page once per visit found of it, or once without a visit.
void HistoryCollector::addDeletedPages(const QVector<QVector<QVariant>>& pagesFound, const QSet<qint64>& liveIds,
                                       const VisitsById& visitsOf, Pages& pages)
{
    for (const QVector<QVariant>& row : pagesFound) {
        const RowView item(row);
        const qint64 id = item[2].toLongLong();
        const QVector<Visit> found = item[2].isNull() || liveIds.contains(id) ? QVector<Visit>() : visitsOf.value(id);
        const QVariant count = qMax(item[1].toInt(), found.size());
        if (found.isEmpty()) {
            pages.add(RowView(QVector<QVariant>{item[0], count, QVariant(), QVariant()}), true);
            continue;
        }
        for (const Visit& v : found)
            pages.add(RowView(QVector<QVariant>{item[0], count, v.time, v.title}), true);
    }
}

// Latest first, as Safari shows its history.
void HistoryCollector::publish(CollectContext& ctx, QVector<Page>& pages)
{
    std::stable_sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) {
        if (a.last.isValid() != b.last.isValid())
            return a.last.isValid();
        return a.last > b.last;
    });
    ItemBatch batch(ctx.data(DT_SafariHistory));
    for (const Page& p : pages) {
        auto* item = new VqAbstractItem({p.title.isEmpty() ? p.url : p.title, p.url, Media::timeText(p.last),
                                         QString::number(p.visits)},
                                        p.deleted ? ItemDeleted : 0);
        if (p.last.isValid())
            item->setSortValue(2, p.last);
        item->setSortValue(3, p.visits);
        batch.add(item);
    }
    batch.flush();
}

} // namespace

std::unique_ptr<Collector> makeSafariCollector(int kind)
{
    if (kind == DT_SafariBookmark)
        return std::unique_ptr<Collector>(new BookmarkCollector);
    return std::unique_ptr<Collector>(new HistoryCollector);
}

} // namespace Collect
