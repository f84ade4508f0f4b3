#pragma once
// An opened local backup's tree (<work folder>/<id>): the decrypted copy the
// review reads. While an OpenedCopy lives, its run holds an flock on
// "<work folder>/.<id>.lock", so a start-up of any run (another data folder
// may share the working folder's volume) tells a live tree from one a dead
// run left, and removes only the latter. The last share going removes the
// tree, then its lock: on the interface thread it hands that to Async::run,
// anywhere else it removes in place.
//
// An unpacking keeps its copy here until the review claims it by a path
// inside the tree; the review holds it (and lends it to the scan's result
// store, which every job reading the backup shares) for as long as it reads.
#include <QString>
#include <memory>

class OpenedCopy {
public:
    ~OpenedCopy();
    OpenedCopy(const OpenedCopy&) = delete;
    OpenedCopy& operator=(const OpenedCopy&) = delete;

    QString tree() const { return m_tree; }

    // Holds `tree` for this run: the copy kept here unclaimed when there is
    // one, else a new lock. Null when another holder (a review of this run
    // still reading, or another run) has it. Never waits.
    static std::shared_ptr<OpenedCopy> hold(const QString& tree);
    // Kept until claimed (or until releaseUnclaimed).
    static void keep(const std::shared_ptr<OpenedCopy>& copy);
    // The kept copy whose tree is `path` or holds it, no longer kept; null
    // when none.
    static std::shared_ptr<OpenedCopy> claim(const QString& path);
    // The end of the program: copies no review claimed go.
    static void releaseUnclaimed();
    // Start-up: removes each tree of workFolder, and its lock, that no live
    // run holds (the whole tree of an opening killed midway or of a run that
    // ended without cleaning); returns how many.
    static int removeDead(const QString& workFolder);

private:
    OpenedCopy(const QString& tree, int fd) : m_tree(tree), m_fd(fd) {}
    QString m_tree;
    int m_fd = -1;
};
