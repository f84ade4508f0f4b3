// The "Require Space" figure of the recovery's folder dialog on a large scan
// (100,000 messages in 3,000 conversations and 5,000 contacts by default; or
// messages, conversations and contacts as arguments). Times the count itself
// (CBackupExporter::requiredBytes, best of 3) beside a plain walk over the
// same marked rows and messages, and how long the dialog holds the
// user-interface thread: opening with the count (goal: at most 16 ms, one
// frame, whatever the store's size), and closing while it counts (goal: at
// most 100 ms). Run with QT_QPA_PLATFORM=offscreen. Exits 0 whatever
// happens; a figure that differs from the count's is printed and counts as
// missed.

#include "ProgramHeap.h"
#include "CBackupExporter.h"
#include "DlgStartRecover.h"
#include "LargeMessageStore.h"
#include "Log.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// What any pass over the marked rows has to touch: each conversation's
// messages and each contact's record.
qint64 walk(VqBackup* store)
{
    qint64 chars = 0;
    for (const auto& m : store->getVqData(DT_Message)->recoverItemsWithFolders())
        if (auto* sms = dynamic_cast<VqSMSItem*>(m.second))
            for (const VqSMSChat* c : sms->detailContent()->chats())
                chars += c->content().size() + c->addr().size() + (c->msgDate().isValid() ? 19 : 0);
    for (const auto& m : store->getVqData(DT_Contact)->recoverItemsWithFolders())
        if (auto* contact = dynamic_cast<VqContactItem*>(m.second))
            for (const VqContactProperty* p : contact->detailContent()->properties())
                chars += p->values().join(QLatin1Char(' ')).size();
    return chars;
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
    // Settings and the output folder stay in the temporary home.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toLocal8Bit());
    QApplication app(argc, argv);
    SetLogfile2(home.filePath(QStringLiteral("bench.log")).toLocal8Bit().constData(), 0x500000);

    const int messages = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int threads = argc > 2 ? std::max(1, atoi(argv[2])) : 3000;
    const int contacts = argc > 3 ? std::max(0, atoi(argv[3])) : 5000;
    QElapsedTimer t;
    t.start();
    std::unique_ptr<VqBackup> store(largeMessageStore(messages, threads, contacts));
    std::printf("Store of %d messages in %d conversations and %d contacts built in %.1f s\n", messages, threads,
                contacts, t.elapsed() / 1000.0);
    const QVector<int> kinds{DT_Message, DT_Contact};

    double bestWalk = 1e9;
    double bestCount = 1e9;
    qint64 bytes = 0;
    qint64 chars = 0;
    for (int round = 0; round < 3; ++round) {
        t.restart();
        chars += walk(store.get());
        bestWalk = std::min(bestWalk, t.nsecsElapsed() / 1e9);
        t.restart();
        bytes = CBackupExporter::requiredBytes(store.get(), kinds);
        bestCount = std::min(bestCount, t.nsecsElapsed() / 1e9);
    }
    std::printf("required bytes: %lld (walk touched %lld characters)\n", static_cast<long long>(bytes),
                static_cast<long long>(chars));
    std::printf("best of 3: requiredBytes %.3f s, baseline walk over the same rows %.3f s, ratio %.1f (no goal: "
                "it runs off the user-interface thread)\n",
                bestCount, bestWalk, bestCount / bestWalk);

    // The dialog as the review opens it.
    double open = 0;
    double known = 0;
    quint64 shown = 0;
    {
        DlgStartRecover dlg(nullptr, DlgStartRecover::ModeRecover);
        dlg.show();
        t.restart();
        dlg.setRequiredSize(store.get(), kinds);
        open = t.nsecsElapsed() / 1e6;
        while (!dlg.requiredSizeKnown())
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        known = t.nsecsElapsed() / 1e9;
        shown = dlg.requiredSize();
    }
    double close = 0;
    {
        auto* dlg = new DlgStartRecover(nullptr, DlgStartRecover::ModeRecover);
        dlg->show();
        dlg->setRequiredSize(store.get(), kinds);
        app.processEvents();
        t.restart();
        dlg->reject();
        delete dlg;
        close = t.nsecsElapsed() / 1e6;
    }
    std::printf("dialog: setRequiredSize held the user-interface thread %.2f ms (goal <= 16 ms: %s); figure shown "
                "after %.3f s\n",
                open, open <= 16 ? "met" : "MISSED", known);
    std::printf("dialog: closed while counting in %.2f ms (goal <= 100 ms: %s)\n", close,
                close <= 100 ? "met" : "MISSED");
    kal_log::closeLog();
    if (shown != quint64(bytes)) {
        std::fprintf(stderr, "bench_requiredspace: the dialog showed %llu bytes, the count gave %lld\n",
                     static_cast<unsigned long long>(shown), static_cast<long long>(bytes));
        return nothingMeasured();
    }
    return 0;
}
