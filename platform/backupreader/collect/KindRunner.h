#pragma once
// Runs the collectors of a scan: kinds that read the same sources one after
// another on one thread, in their order; such groups at the same time on a
// small fixed pool of worker threads (the calling thread is one of them).
//
// What stays as it was with one thread: each kind's rows in the order its
// collector makes them, the damage, missing and full-disk reports per kind,
// progress that only grows (each kind a share of the bar by its weight),
// a pause that holds every kind at its next step, and a stop that ends every
// kind at its next step.

#include <functional>
#include <memory>
#include <vector>

class CIProgressCallback;
class VqBackup;

namespace Collect {

class CollectContext;
class Collector;

struct KindJob {
    int kind = -1;
    std::unique_ptr<Collector> collector;  // null for a kind nothing collects
    double weight = 1;                     // its share of the progress bar
};

// The group a kind is collected in: kinds of one group read the same
// databases or files (messages and their attachments, the photo kinds, ...).
int groupOf(int kind);

// How many threads collect at once, the calling thread included.
int collectThreads();
// Sets that number (tests and benchmarks compare one thread with several);
// 0 goes back to what the machine allows.
void setCollectThreads(int threads);

// The fewest rows of sms.db's message table read as one part when the
// table is read in parts on several threads (a table of fewer rows than
// two parts is read in one). Tests set it low to read small tables in
// parts; 0 goes back to the default.
int messagePartRows();
void setMessagePartRows(int rows);
// Called with a part's number on the thread about to read it (tests place
// another program's lock between two parts, and count the parts read after
// it); an empty hook removes it. Set only while no scan runs.
void setMessagePartHook(const std::function<void(int part)>& hook);
void beforeMessagePart(int part);

// Gives each job its weight: 1, plus its collector's estimate of the bytes it
// reads in 64 KiB units (at most 2000). The kinds are weighed side by side.
void weighKinds(CollectContext& ctx, std::vector<KindJob>& jobs);

// Collects every job into the context's store. `budget` units of `progress`
// (may be null) are shared by weight. False when the scan was stopped.
bool collectKinds(CollectContext& ctx, std::vector<KindJob>& jobs, CIProgressCallback* progress, int budget);

} // namespace Collect
