#pragma once
// One scan the review shows: its result store (shared with the work that
// reads it), the loading job, the reader it reads through, and whether it
// was stopped before it ended. No widgets: the review screen shows it.

#include <memory>

class CiTunesBackup;
class ThreadLoadData;
class VqBackup;

struct ScanSession {
    // The scan's results, shared with the loading work so that work left
    // running never writes into a store that is gone.
    std::shared_ptr<VqBackup> store;
    // The same, for the screen's areas.
    VqBackup* results = nullptr;
    ThreadLoadData* loading = nullptr;
    // The loading's reader (owned by the loading or by the backup list).
    CiTunesBackup* reader = nullptr;
    // The scan shown was stopped before it ended.
    bool stopped = false;
};
