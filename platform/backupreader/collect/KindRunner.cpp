#include "KindRunner.h"

#include "CIProgressCallback.h"
#include "Collector.h"

#include <DataTypeId.h>
#include <HeapReturn.h>
#include <Log.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace Collect {

namespace {

const char* const kTag = "Collect";
// More threads than this gain little: most kinds are one database read
// each, and the photo kinds run workers of their own.
constexpr int kMaxThreads = 4;
std::atomic<int> g_threads{0};  // 0: as the machine allows
// Smaller parts cost a query each; larger ones leave the placing thread
// waiting for the first.
constexpr int kMessagePartRows = 8192;
std::atomic<int> g_messagePartRows{0};  // 0: kMessagePartRows
std::function<void(int)> g_messagePartHook;  // set only between scans

// The scan's callback shared by the kinds collected at the same time: one
// call at a time, so a pause inside it holds every kind at its next step;
// once it has said stop, it says stop to every kind without being asked.
class SharedProgress : public CIProgressCallback
{
public:
    explicit SharedProgress(CIProgressCallback* inner) : m_inner(inner) {}
    void setRange(int max) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_inner->setRange(max);
    }
    int range() const override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_inner->range();
    }
    bool advance(double step) override
    {
        if (m_stop.load())
            return false;
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_stop.load() && !m_inner->advance(step))
            m_stop = true;
        return !m_stop.load();
    }
    bool finish() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_inner->finish();
    }

private:
    CIProgressCallback* m_inner;
    mutable std::mutex m_lock;
    std::atomic<bool> m_stop{false};
};

struct Group {
    int id = -1;
    std::vector<KindJob*> jobs;
    double weight = 0;
};

// Collects one kind with its share of the progress; false when the scan is
// to stop.
bool collectOne(CollectContext& ctx, KindJob& job, CIProgressCallback* progress, double share)
{
    CSubProgress part(progress, share);
    part.setRange(1);
    ctx.beginKind(job.kind, progress ? &part : nullptr);
    ctx.data(job.kind);
    bool ok = true;
    if (job.collector)
        ok = job.collector->collect(ctx);
    ctx.endKind();
    if (!ok || ctx.stopped()) {
        Log(kTag, 1, "Collection stopped during kind %d", job.kind);
        return false;
    }
    part.finish();
    // A kind whose part was already delivered in full still passes the
    // callback once, where a pause waits and a stop is seen.
    return !progress || progress->advance(0);
}

// Runs `work` on the calling thread with `ctx` and on threads - 1 more, each
// with a context of its own (its connections live and go on its thread);
// returns once all have ended.
void onThreads(CollectContext& ctx, int threads, const std::function<void(CollectContext&)>& work)
{
    std::vector<std::thread> pool;
    pool.reserve(size_t(std::max(0, threads - 1)));
    for (int i = 1; i < threads; ++i)
        pool.emplace_back([&] {
            HeapReturn::markThreadHeap();
            CollectContext own(ctx);
            work(own);
        });
    work(ctx);
    for (std::thread& t : pool)
        t.join();
}

std::vector<Group> groupsOf(std::vector<KindJob>& jobs)
{
    std::vector<Group> groups;
    for (KindJob& job : jobs) {
        const int id = groupOf(job.kind);
        auto it = std::find_if(groups.begin(), groups.end(), [id](const Group& g) { return g.id == id; });
        if (it == groups.end()) {
            groups.push_back(Group());
            it = groups.end() - 1;
            it->id = id;
        }
        it->jobs.push_back(&job);
        it->weight += job.weight;
    }
    return groups;
}

} // namespace

int groupOf(int kind)
{
    switch (kind) {
    case DT_CameraRoll:
    case DT_PhotoStream:
    case DT_PhotoLibrary:
        return 0;  // Photos.sqlite and the camera roll's files
    case DT_AppPhotos:
    case DT_AppVideos:
    case DT_AppAudio:
        return 1;  // the apps' containers
    case DT_Message:
    case DT_MessageAttachment:
        return 2;  // sms.db and the attachment files
    case DT_Contact:
        return 3;
    case DT_CallHistory:
    case DT_Voicemail:
        return 4;
    case DT_WhatsApp:
    case DT_WhatsAppAttachment:
        return 5;  // ChatStorage.sqlite and its media
    case DT_Note:
        return 6;
    case DT_Calendar:
    case DT_Reminder:
        return 7;  // Calendar.sqlitedb
    default:
        return 8;  // the small ones: voice memos, Safari, app documents
    }
}

int collectThreads()
{
    const int set = g_threads.load();
    if (set > 0)
        return set;
    return qBound(1, QThread::idealThreadCount(), kMaxThreads);
}

void setCollectThreads(int threads)
{
    g_threads = std::max(0, threads);
}

int messagePartRows()
{
    const int set = g_messagePartRows.load();
    return set > 0 ? set : kMessagePartRows;
}

void setMessagePartRows(int rows)
{
    g_messagePartRows = std::max(0, rows);
}

void setMessagePartHook(const std::function<void(int part)>& hook)
{
    g_messagePartHook = hook;
}

void beforeMessagePart(int part)
{
    if (g_messagePartHook)
        g_messagePartHook(part);
}

void weighKinds(CollectContext& ctx, std::vector<KindJob>& jobs)
{
    // Every kind gets a share, so kinds without data still move the bar;
    // big databases get more.
    auto weigh = [](CollectContext& own, KindJob& job) {
        job.weight = 1.0 + (job.collector ? std::min(2000.0, double(job.collector->estimate(own)) / 65536.0) : 0.0);
    };
    // Weighing a kind may take a pass over the whole file list (the camera
    // roll sorts its files, the apps' kinds gather theirs), and no kind
    // starts before every kind is weighed: side by side, each thread on a
    // context of its own, as the kinds are collected.
    std::atomic<size_t> next{0};
    auto work = [&](CollectContext& own) {
        for (size_t i = next++; i < jobs.size(); i = next++)
            weigh(own, jobs[i]);
    };
    onThreads(ctx, std::min(collectThreads(), int(jobs.size())), work);
}

bool collectKinds(CollectContext& ctx, std::vector<KindJob>& jobs, CIProgressCallback* progress, int budget)
{
    double totalWeight = 0;
    QSet<int> kinds;
    for (const KindJob& job : jobs) {
        totalWeight += job.weight;
        kinds.insert(job.kind);
    }
    // A kind may leave what it read for a later one that reads it too.
    ctx.planKinds(kinds);
    auto share = [&](const KindJob& job) { return totalWeight > 0 ? budget * job.weight / totalWeight : 0.0; };
    std::vector<Group> groups = groupsOf(jobs);
    const int threads = std::min(collectThreads(), int(groups.size()));
    if (threads <= 1) {
        for (KindJob& job : jobs)
            if (!collectOne(ctx, job, progress, share(job)))
                return false;
        return true;
    }
    // The heaviest groups first, so the longest does not start last.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.weight > b.weight; });
    SharedProgress shared(progress);
    CIProgressCallback* common = progress ? &shared : nullptr;
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    auto work = [&](CollectContext& own) {
        for (size_t g = next++; g < groups.size() && !stopped.load(); g = next++) {
            for (KindJob* job : groups[g].jobs) {
                if (!collectOne(own, *job, common, share(*job))) {
                    stopped = true;
                    break;
                }
            }
        }
    };
    onThreads(ctx, threads, work);
    return !stopped.load();
}

} // namespace Collect
