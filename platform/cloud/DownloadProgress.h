#pragma once
// What the cloud library reports its work through. The library calls these
// only from the thread that made the call it reports on, and returns soon
// after setProgress() or addProgress() answered false.

#include <QtGlobal>

class DownloadProgress {
public:
    virtual ~DownloadProgress() = default;
    // Bytes (or items) the current phase will handle in all.
    virtual void setTotal(qint64 total) = 0;
    virtual qint64 current() = 0;
    // False: stop the phase now.
    virtual bool setProgress(qint64 value) = 0;
    // setProgress(current() + delta).
    virtual bool addProgress(qint64 delta) = 0;
};
