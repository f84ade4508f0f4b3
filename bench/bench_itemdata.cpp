// Times the item data of a large scan as the review screen uses it: 200,000
// message threads in one kind and 20,000 photos in another. Reports the fill
// time, the sort time of the table's sort proxy, the time to the first
// painted screen of the table and of the thumbnail grid, the time until the
// grid's visible thumbnails are loaded, and the peak memory after each step.
// Run it with QT_QPA_PLATFORM=offscreen.
//
// Goals, each printed with its ratio and "met" or "MISSED": the sort by date
// through the table's proxy at most 2 times a bare std::stable_sort of the
// same (deleted, date) pairs in a plain vector, taking turns over a few
// rounds (medians); the first painted screen of the table and of the grid
// each within 100 ms, a frame a user does not see as a frozen window. A
// screen that does not show what it should (no deleted rows on top,
// thumbnails not loaded) is printed and counts as MISSED. Exits 0 either way.

#include "ProgramHeap.h"
#include "DataTypeId.h"
#include "ReviewRoles.h"
#include "ThreadLoadThumbnail.h"
#include "VqFileItemDelegate.h"
#include "VqTableDelegate.h"
#include "VqTableModel.h"

#include "Log.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqFileItem.h"
#include "VqRecords.h"
#include "VqThumbnailCache.h"

#include <QThread>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kMessages = 200000;
constexpr int kPhotos = 20000;
constexpr int kPhotoFiles = 64;  // the photo rows share these files
constexpr int kBatch = 1000;     // rows handed to the data at a time, as a scan does
constexpr int kDeletedEvery = 20; // one row in 20 is a deleted record
const QSize kWindow(1200, 800);
constexpr double kSortGoalRatio = 2.0;
constexpr double kPaintGoalMs = 100.0;
constexpr int kSortRounds = 5;

// One message row as a bare sort sees it.
struct BareRow {
    bool deleted;
    QDateTime when;
};

// Peak resident memory of the process (VmHWM), in KiB.
long peakKiB()
{
    // /proc files report no size, so read them line by line as a stream.
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

struct Report {
    void add(const char* step, double ms, const QString& note = QString())
    {
        std::printf("%-34s %10.1f %9.1f  %s\n", step, ms, peakKiB() / 1024.0, qPrintable(note));
        std::fflush(stdout);
    }
};

double msSince(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// Pixels of the image that are plainly red (deleted records' text).
int redPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                ++n;
        }
    return n;
}

bool writePhotos(const QString& dir, QStringList& paths)
{
    for (int i = 0; i < kPhotoFiles; ++i) {
        QImage img(1024, 768, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i * 360 / kPhotoFiles, 200, 220));
        QPainter p(&img);
        p.setPen(Qt::black);
        p.drawEllipse(100 + i * 5, 100, 400, 300);
        p.end();
        const QString path = dir + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        if (!img.save(path, "JPEG", 85))
            return false;
        paths << path;
    }
    return true;
}

// Message threads as the message collector makes them: contact, last text,
// date (with the date as the sort value), one chat per thread.
void fillMessages(VqData* data, QRandomGenerator& rng, const QDateTime& base, std::vector<BareRow>* bare)
{
    static const char* const first[] = {"Anna", "Ben", "Carla", "David", "Elif", "Farid", "Greta", "Hugo",
                                        "Ines", "Jonas", "Kira", "Luis", "Mona", "Nils", "Olga", "Pavel"};
    static const char* const texts[] = {"See you tomorrow", "On my way", "Thanks!", "Call me when you can",
                                        "Did you get the photos?", "Happy birthday!", "Running late, sorry",
                                        "Where are you?"};
    QVector<VqAbstractItem*> batch;
    batch.reserve(kBatch);
    for (int i = 0; i < kMessages; ++i) {
        const QString addr = QStringLiteral("+1555%1").arg(rng.bounded(10000000), 7, 10, QLatin1Char('0'));
        const QString name = QString::fromLatin1(first[rng.bounded(16)]) + QLatin1Char(' ')
            + QString::number(rng.bounded(100000));
        const QString text = QString::fromLatin1(texts[rng.bounded(8)]);
        const QDateTime when = base.addSecs(qint64(rng.bounded(10 * 365 * 86400)));
        const bool deleted = i % kDeletedEvery == 0;

        auto* chat = new VqSMSChat;
        chat->setMsgDate(when);
        chat->setContent(text);
        chat->setAddr(addr);
        chat->setFromMe(i % 2 == 0);
        auto* group = new VqSMSChatGroup;
        group->addChat(chat);
        group->setAddrName(addr, name);
        group->setDeleted(deleted);
        auto* item = new VqSMSItem({name, text, when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))}, group,
                                   deleted ? ItemDeleted : 0);
        item->setSortValue(2, when);
        bare->push_back({deleted, when});
        batch.append(item);
        if (batch.size() == kBatch) {
            data->addItems(batch);
            batch.clear();
        }
    }
    data->addItems(batch);
    data->fillDataOver();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The same order the table shows (deleted rows on top, then newest first),
// over an index of a plain vector.
double bareSortMs(const std::vector<BareRow>& rows)
{
    std::vector<int> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    QElapsedTimer t;
    t.start();
    std::stable_sort(order.begin(), order.end(), [&rows](int a, int b) {
        const BareRow& x = rows[size_t(a)];
        const BareRow& y = rows[size_t(b)];
        if (x.deleted != y.deleted)
            return x.deleted;
        return x.when > y.when;
    });
    return t.nsecsElapsed() / 1e6;
}

void printGoal(const char* what, double ratio, double goal, bool ok)
{
    std::printf("goal: %s: ratio %.2f (goal <= %.2f): %s\n", what, ratio, goal,
                ok && ratio <= goal ? "met" : "MISSED");
}

void fillPhotos(VqData* data, const QStringList& files, QImage* defaultPicture, QRandomGenerator& rng,
                const QDateTime& base)
{
    QVector<VqAbstractItem*> batch;
    batch.reserve(kBatch);
    for (int i = 0; i < kPhotos; ++i) {
        const QString& path = files.at(i % files.size());
        const qint64 size = 1500000 + rng.bounded(3000000);
        const QDateTime when = base.addSecs(qint64(rng.bounded(10 * 365 * 86400)));
        auto* item = new VqFileItem({QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0')),
                                     QString::number(size / 1048576.0, 'f', 2) + QStringLiteral(" MB"),
                                     when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
                                    VqFileItem::Photo, path, size, i % kDeletedEvery == 0 ? ItemDeleted : 0);
        item->setSortValue(1, size);
        item->setSortValue(2, when);
        item->setThumbnailDefault(defaultPicture);
        batch.append(item);
        if (batch.size() == kBatch) {
            data->addItems(batch);
            batch.clear();
        }
    }
    data->addItems(batch);
    data->fillDataOver();
}

} // namespace

int main(int argc, char** argv)
{
    // What is timed runs with the heap the launcher gives the program.
    programheap::startWithProgramHeap(argv);
    QApplication app(argc, argv);
    SetLogLevel(3);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::printf("no temporary folder; nothing measured\ngoal: MISSED\n");
        return 0;
    }
    bool ok = true;
    Report report;
    std::printf("%-34s %10s %9s\n", "step", "ms", "peak MiB");
    report.add("start", 0);

    QElapsedTimer t;
    t.start();
    QStringList files;
    if (!writePhotos(dir.path(), files)) {
        std::printf("the photos cannot be written; nothing measured\ngoal: MISSED\n");
        return 0;
    }
    report.add("write photo files", msSince(t), QStringLiteral("%1 JPEGs, 1024x768").arg(kPhotoFiles));

    VqBackup backup;
    QRandomGenerator rng(20240601);
    const QDateTime base(QDate(2014, 1, 1), QTime(0, 0), Qt::UTC);

    // ---- fill
    VqData* messages = backup.createVqData(DT_Message);
    std::vector<BareRow> bareRows;
    bareRows.reserve(kMessages);
    t.start();
    fillMessages(messages, rng, base, &bareRows);
    report.add("fill messages", msSince(t), QStringLiteral("%1 rows").arg(messages->allCount(0)));

    VqData* photos = backup.createVqData(DT_CameraRoll);
    QImage defaultPicture(110, 110, QImage::Format_RGB32);
    defaultPicture.fill(QColor(128, 128, 128));
    t.start();
    fillPhotos(photos, files, &defaultPicture, rng, base);
    report.add("fill photos", msSince(t), QStringLiteral("%1 rows").arg(photos->allCount(0)));

    // ---- sort through the table's proxy
    VqTableModel model;
    model.setItemData(messages, false);
    VqTableSortModel proxy;
    t.start();
    proxy.setSourceModel(&model);
    const int proxyRows = proxy.rowCount();
    report.add("proxy mapping", msSince(t), QStringLiteral("%1 rows").arg(proxyRows));
    t.start();
    proxy.sort(0, Qt::AscendingOrder);
    report.add("sort by contact (text)", msSince(t));
    // By date, taking turns with the bare sort of the same rows; the proxy
    // goes back to the contact order between rounds, so each round sorts.
    std::vector<double> proxyRuns, bareRuns;
    for (int round = 0; round < kSortRounds; ++round) {
        proxy.sort(0, Qt::AscendingOrder);
        t.start();
        proxy.sort(2, Qt::DescendingOrder);
        proxyRuns.push_back(msSince(t));
        bareRuns.push_back(bareSortMs(bareRows));
    }
    const double proxySortMs = median(proxyRuns);
    const double bareMs = median(bareRuns);
    report.add("sort by date (sort value)", proxySortMs, QStringLiteral("median of %1").arg(kSortRounds));
    report.add("bare stable_sort of the same rows", bareMs, QStringLiteral("median of %1").arg(kSortRounds));
    if (!proxy.index(0, 0).data(DeletedRole).toBool()
        || proxy.index(kMessages / kDeletedEvery, 0).data(DeletedRole).toBool()) {
        std::printf("  ! the deleted rows are not together on top\n");
        ok = false;
    }

    // ---- table: first painted screen
    bool tableOk = true, gridOk = true;
    double tablePaintMs = 0, gridPaintMs = 0;
    {
        QTableView view;
        VqTableDelegate delegate(&view);
        view.setItemDelegate(&delegate);
        view.resize(kWindow);
        t.start();
        view.setModel(&proxy);
        view.show();
        QCoreApplication::processEvents();
        const QImage shot = view.grab().toImage();
        tablePaintMs = msSince(t);
        report.add("table first paint", tablePaintMs);
        if (redPixels(shot) == 0) {
            std::printf("  ! no deleted rows painted on the table's first screen\n");
            tableOk = false;
        }
    }

    // ---- thumbnail grid: first painted screen, then its thumbnails
    {
        QListWidget list;
        list.setViewMode(QListView::IconMode);
        list.setUniformItemSizes(true);
        list.setResizeMode(QListView::Adjust);
        list.resize(kWindow);
        VqFileItemDelegate delegate(&list);
        delegate.setItemSize(120, 150);
        delegate.setThumbnailSize(110, 110);
        delegate.setItemPadding(QStringLiteral("12,5"));
        delegate.setSource(photos, &backup);
        list.setItemDelegate(&delegate);

        ThreadLoadThumbnail loader(nullptr, 1);
        loader.setThumbnailSize(110, 110);
        loader.setBackup(&backup);
        // The loader opens pictures only inside the scan's folders: here the
        // folder the photos were written to.
        loader.setMediaRoots({dir.path()});
        QObject::connect(&loader, &ThreadLoadThumbnail::signalUpdateThumbnail, &list,
                         [&list](int pos, QImage* image, int generation) {
                             if (generation != 1 || pos < 0 || pos >= list.count())
                                 return;
                             list.item(pos)->setData(ThumbnailRole, qint64(quintptr(image)));
                         });

        t.start();
        QList<VqFileItem*> items;
        const int n = photos->count(1);
        items.reserve(n);
        for (int i = 0; i < n; ++i) {
            auto* file = static_cast<VqFileItem*>(photos->at(i, true));
            items << file;
            auto* li = new QListWidgetItem(file->value(0));
            li->setData(ItemIndexRole, i);
            li->setData(DeletedRole, file->flag(ItemDeleted));
            li->setData(ThumbnailRole, qint64(quintptr(file->thumbnail())));
            li->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            li->setCheckState(file->flag(ItemChecked) ? Qt::Checked : Qt::Unchecked);
            list.addItem(li);
        }
        loader.setItems(items);
        loader.start();
        delegate.setThumbnailLoader(&loader);
        report.add("grid cells built", msSince(t), QStringLiteral("%1 cells").arg(list.count()));

        QElapsedTimer shown;
        shown.start();
        list.show();
        QCoreApplication::processEvents();
        list.grab();
        gridPaintMs = msSince(shown);
        report.add("grid first paint", gridPaintMs);

        // The rows on the first screen, in the order the grid flows.
        const QRect viewport = list.viewport()->rect();
        QVector<int> visible;
        for (int r = 0; r < list.count(); ++r) {
            const QRect cell = list.visualItemRect(list.item(r));
            if (cell.top() > viewport.bottom())
                break;
            if (cell.intersects(viewport))
                visible << r;
        }
        auto allLoaded = [&]() {
            for (int r : qAsConst(visible))
                if (!items.at(r)->thumbnailLoaded())
                    return false;
            return true;
        };
        QElapsedTimer wait;
        wait.start();
        while (!allLoaded() && wait.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        const QImage shot = list.grab().toImage();
        const bool loaded = allLoaded();
        report.add("grid visible thumbnails loaded", msSince(shown),
                   QStringLiteral("%1 cells, %2 MiB cached")
                       .arg(visible.size())
                       .arg(VqThumbnailCache::instance()->usedBytes() / 1048576.0, 0, 'f', 1));
        // The first cell must now show its photo, not the grey default.
        const QRect box = delegate.thumbnailRect(list.visualItemRect(list.item(0)));
        const QColor centre = shot.pixelColor(box.center());
        if (!loaded || visible.isEmpty() || centre == QColor(128, 128, 128)) {
            std::printf("  ! the visible thumbnails were not loaded and painted\n");
            gridOk = false;
        }
        loader.stop();
        // The loader's work ends on its own; wait for that here (a benchmark,
        // not the interface) so the next figures start from a quiet process.
        for (int i = 0; i < 2000 && loader.isRunning(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
    }

    report.add("end", 0, QStringLiteral("peak memory (VmHWM)"));
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("compared: the table's sort proxy beside a bare sort of the same rows; first paints beside %.0f ms\n",
                kPaintGoalMs);
    printGoal("sort by date, proxy/bare stable_sort", bareMs > 0 ? proxySortMs / bareMs : 0, kSortGoalRatio, ok);
    printGoal("table first paint / 100 ms", tablePaintMs / kPaintGoalMs, 1.0, tableOk);
    printGoal("grid first paint / 100 ms", gridPaintMs / kPaintGoalMs, 1.0, gridOk);
    return 0;
}
