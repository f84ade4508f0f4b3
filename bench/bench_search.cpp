// Times the review's search on a scan with 100,000 message threads: each
// typed character of a search (and its clearing) runs in the user-interface
// thread, so the longest keystroke is how long the screen stands still.
// Beside it the bare filter of the same rows (VqData::filter alone), and the
// same keystrokes with the table sorted by date. Run it with
// QT_QPA_PLATFORM=offscreen; an optional folder argument keeps the backup
// for later runs. Prints the goal (the longest keystroke under 50 ms) with
// "MISSED" when it is not met; exits 0 either way (a search that found
// nothing or a backup that cannot be built or read counts as missed).

#include "ProgramHeap.h"
#include "NotePasswordCache.h"
#include "BackupFixture.h"
#include "RecordFixture.h"

#include "DataTypeId.h"
#include "Log.h"
#include "VqBackup.h"
#include "VqData.h"
#include "VqTableModel.h"
#include "frmRecoverReview.h"
#include "../tests/support/LeaveAnswer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kThreads = 100000;

double msSince(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

struct Keys {
    double max = 0;
    double total = 0;
    int n = 0;
    void add(double ms)
    {
        max = std::max(max, ms);
        total += ms;
        ++n;
    }
};

// Every pass of the event loop until the search of the latest text is
// shown: the longest is how long the screen stood still.
void settle(frmRecoverReview& screen, Keys& k)
{
    do {
        QElapsedTimer t;
        t.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        k.add(msSince(t));
        if (screen.isSearchPending())
            QThread::usleep(200);
    } while (screen.isSearchPending());
}

// Types text into the field one key at a time, each result shown before the
// next key, then clears it key by key.
Keys typeAndClear(frmRecoverReview& screen, QLineEdit* edit, const QString& text, int* found,
                  const std::function<int()>& rows)
{
    Keys k;
    for (const QChar c : text) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(edit, c.toLatin1());
        k.add(msSince(t));
        settle(screen, k);
    }
    *found = rows();
    for (int i = 0; i < text.size(); ++i) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(edit, Qt::Key_Backspace);
        k.add(msSince(t));
        settle(screen, k);
    }
    return k;
}

} // namespace


// Says that this run measured nothing (the reason is printed above it); a
// benchmark still ends with 0, and its goal counts as missed.
static int nothingMeasured()
{
    std::printf("nothing measured (see above); every goal: MISSED\n");
    std::fflush(stdout);
    return 0;
}
int main(int argc, char** argv)
{
    // What is timed runs with the heap the launcher gives the program.
    programheap::startWithProgramHeap(argv);
    QTemporaryDir home;
    if (!home.isValid())
        return nothingMeasured();
    // The review's working folder and settings stay in the temporary home.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    QApplication app(argc, argv);
    SetLogLevel(3);

    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : home.filePath(QStringLiteral("backups"));
    BackupFixture::Options o;
    o.udid = QStringLiteral("bench-search-0001");
    const QString path = root + QLatin1Char('/') + o.udid;
    QElapsedTimer t;
    t.start();
    if (!QFileInfo::exists(path + QStringLiteral("/Manifest.db"))) {
        RecordFixture::BulkSizes sizes;
        sizes.messages = kThreads;
        sizes.threads = kThreads;
        sizes.contacts = 2000;
        sizes.calls = 1000;
        sizes.notes = 100;
        o.files = RecordFixture::bulkFiles(sizes);
        // The fixture's locked note opens with its password, remembered for the device.
        NotePasswordCache::instance()->add(o.udid, {RecordFixture::kNotesPassword});
        if (!BackupFixture::write(root, o).ok)
            return nothingMeasured();
        o.files.clear();
    }
    std::printf("backup ready in %.1f s\n", t.elapsed() / 1000.0);

    frmRecoverReview screen;
    screen.resize(1200, 800);
    screen.show();
    screen.setBackupPathSource(path, false, {});
    t.start();
    if (!leaveanswer::start(&screen))
        return nothingMeasured();
    if (!QTest::qWaitFor([&screen] { return screen.isLoadingFinished(); }, 600000))
        return nothingMeasured();
    QCoreApplication::processEvents();
    std::printf("loaded in %.1f s\n", t.elapsed() / 1000.0);

    auto* tree = screen.findChild<QTreeWidget*>(QStringLiteral("treeList"));
    auto* edit = screen.findChild<QLineEdit*>(QStringLiteral("editSearch"));
    auto* table = screen.findChild<QTableView*>(QStringLiteral("tblData"));
    t.start();
    tree->setCurrentItem(screen.categoryItem(DT_Message));
    QCoreApplication::processEvents();
    VqData* data = screen.currentItemData();
    if (!data)
        return nothingMeasured();
    std::printf("messages shown in %.1f ms: %d rows\n", msSince(t), data->count(1));

    // The contact of some row somewhere in the middle, typed in full.
    const QString needle = data->at(data->count(1) / 2, true)->value(0).left(12);
    std::printf("\nsearch text \"%s\" (%d keys typed, %d erased)\n", qPrintable(needle), int(needle.size()),
                int(needle.size()));
    std::printf("%-40s %10s %10s %8s\n", "step", "max ms", "mean ms", "found");
    std::printf("(screen: each key and each event-loop pass until its result shows)\n");

    // Bare baseline: the item data's own filter of the same texts.
    {
        Keys k;
        int found = 0;
        for (int i = 1; i <= needle.size(); ++i) {
            QElapsedTimer s;
            s.start();
            data->setFilterText(needle.left(i));
            data->filter(-1);
            k.add(msSince(s));
            found = data->count(1);
        }
        data->setFilterText(QString());
        data->filter(-1);
        std::printf("%-40s %10.1f %10.1f %8d\n", "bare VqData::filter per key", k.max, k.total / k.n, found);
    }

    int found = 0;
    const auto rows = [&screen] { return screen.sortModel()->rowCount(); };
    Keys k = typeAndClear(screen, edit, needle, &found, rows);
    std::printf("%-40s %10.1f %10.1f %8d\n", "screen search per key (unsorted)", k.max, k.total / k.n, found);
    bool ok = found > 0;

    table->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
    QCoreApplication::processEvents();
    k = typeAndClear(screen, edit, needle, &found, rows);
    std::printf("%-40s %10.1f %10.1f %8d\n", "screen search per key (sorted by date)", k.max, k.total / k.n, found);
    ok = ok && found > 0;

    // The clear button after a search, on the sorted table.
    {
        Keys c;
        QTest::keyClicks(edit, needle);
        settle(screen, c);
        c = Keys();
        auto* clear = screen.findChild<QToolButton*>(QStringLiteral("btnSearchClear"));
        QElapsedTimer s;
        s.start();
        QTest::mouseClick(clear, Qt::LeftButton);
        c.add(msSince(s));
        settle(screen, c);
        std::printf("%-40s %10.1f %10.1f %8d\n", "clear button (sorted by date)", c.max, c.total / c.n, rows());
        k.max = std::max(k.max, c.max);
    }
    std::printf("\nlongest keystroke %.1f ms, goal under 50 ms: %s\n", k.max, k.max < 50 ? "met" : "MISSED");
    return ok ? 0 : 2;
}
