#include "ReadAheadVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ReadAheadVfs {
namespace {

// One read call's worth: sixteen 4 KiB pages. Larger reads saved little
// more on the benchmark's phone and cost more copying where a run of pages
// breaks off.
constexpr int kBlock = 64 * 1024;

struct AheadFile {
    sqlite3_file base;     // its methods: those below
    sqlite3_file* real;    // the system layer's file, right after this one
    bool readsAhead;       // a database's main file: WAL and journal files are read as asked
    sqlite3_int64 size;    // the file's size as this read began; -1 not known
    sqlite3_int64 next;    // where the last read ended; -1 none
    sqlite3_int64 blockAt;
    int blockLength;       // 0: nothing held
    char* block;
};

sqlite3_vfs* realVfs(sqlite3_vfs* vfs)
{
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

AheadFile* ahead(sqlite3_file* file)
{
    return reinterpret_cast<AheadFile*>(file);
}

sqlite3_file* real(sqlite3_file* file)
{
    return ahead(file)->real;
}

// Forgets the pages held and the file's size: the next read reads the file.
void drop(AheadFile* f)
{
    f->blockLength = 0;
    f->size = -1;
    f->next = -1;
}

int aheadClose(sqlite3_file* file)
{
    AheadFile* f = ahead(file);
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    sqlite3_free(f->block);
    f->block = nullptr;
    return rc;
}

int aheadRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    AheadFile* f = ahead(file);
    sqlite3_file* r = f->real;
    if (!f->readsAhead)
        return r->pMethods->xRead(r, buffer, amount, offset);
    if (f->blockLength > 0 && offset >= f->blockAt && offset + amount <= f->blockAt + f->blockLength) {
        std::memcpy(buffer, f->block + (offset - f->blockAt), size_t(amount));
        f->next = offset + amount;
        return SQLITE_OK;
    }
    // Only a read that goes on where the last one ended reads ahead: a
    // lookup in an index jumps about the file, and reading 64 KiB for each
    // of its pages would cost more than it saves.
    const bool following = offset == f->next;
    f->next = offset + amount;
    if (!following || amount >= kBlock)
        return r->pMethods->xRead(r, buffer, amount, offset);
    if (f->size < 0 && r->pMethods->xFileSize(r, &f->size) != SQLITE_OK)
        f->size = -1;
    const sqlite3_int64 length = std::min<sqlite3_int64>(kBlock, f->size - offset);
    if (f->size < 0 || length < amount)
        return r->pMethods->xRead(r, buffer, amount, offset);
    if (!f->block && !(f->block = static_cast<char*>(sqlite3_malloc(kBlock))))
        return r->pMethods->xRead(r, buffer, amount, offset);
    if (r->pMethods->xRead(r, f->block, int(length), offset) != SQLITE_OK) {
        // Cut short since its size was read, or unreadable: the read as
        // SQLite asked it tells which.
        f->blockLength = 0;
        return r->pMethods->xRead(r, buffer, amount, offset);
    }
    f->blockAt = offset;
    f->blockLength = int(length);
    std::memcpy(buffer, f->block, size_t(amount));
    return SQLITE_OK;
}

int aheadWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    drop(ahead(file));
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}

int aheadTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    drop(ahead(file));
    return real(file)->pMethods->xTruncate(real(file), size);
}

int aheadSync(sqlite3_file* file, int flags)
{
    return real(file)->pMethods->xSync(real(file), flags);
}

int aheadFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}

int aheadLock(sqlite3_file* file, int level)
{
    // Without a write-ahead log, a shared lock begins a read: the file may
    // have changed since the last.
    if (level == SQLITE_LOCK_SHARED)
        drop(ahead(file));
    return real(file)->pMethods->xLock(real(file), level);
}

int aheadUnlock(sqlite3_file* file, int level)
{
    return real(file)->pMethods->xUnlock(real(file), level);
}

int aheadCheckReservedLock(sqlite3_file* file, int* out)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}

int aheadFileControl(sqlite3_file* file, int op, void* arg)
{
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}

int aheadSectorSize(sqlite3_file* file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}

int aheadDeviceCharacteristics(sqlite3_file* file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

int aheadShmMap(sqlite3_file* file, int page, int pageSize, int extend, void volatile** out)
{
    return real(file)->pMethods->xShmMap(real(file), page, pageSize, extend, out);
}

int aheadShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    // With a write-ahead log, the database file stays locked from the open
    // on; a read begins with a lock of the log's shared memory instead, and
    // a write-back of the log may have changed the file since the last.
    if (flags & SQLITE_SHM_LOCK)
        drop(ahead(file));
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}

void aheadShmBarrier(sqlite3_file* file)
{
    real(file)->pMethods->xShmBarrier(real(file));
}

int aheadShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}

int aheadFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}

int aheadUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* p)
{
    return real(file)->pMethods->xUnfetch(real(file), offset, p);
}

// The same methods at each version: a file gets the version the system
// layer gave it, so SQLite asks of it only what that layer can do (a write-
// ahead log's shared memory, mappings).
#define KAL_AHEAD_METHODS(version)                                                                               \
    {version, aheadClose, aheadRead, aheadWrite, aheadTruncate, aheadSync, aheadFileSize, aheadLock, aheadUnlock, \
     aheadCheckReservedLock, aheadFileControl, aheadSectorSize, aheadDeviceCharacteristics, aheadShmMap,          \
     aheadShmLock, aheadShmBarrier, aheadShmUnmap, aheadFetch, aheadUnfetch}
const sqlite3_io_methods kMethods[] = {KAL_AHEAD_METHODS(1), KAL_AHEAD_METHODS(2), KAL_AHEAD_METHODS(3)};
#undef KAL_AHEAD_METHODS

// Where the system layer's file starts, after ours and aligned for it.
constexpr int kRealOffset = int((sizeof(AheadFile) + 15) / 16 * 16);

int aheadOpen(sqlite3_vfs* vfs, const char* path, sqlite3_file* file, int flags, int* outFlags)
{
    AheadFile* f = ahead(file);
    std::memset(f, 0, sizeof *f);
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
    drop(f);
    sqlite3_vfs* r = realVfs(vfs);
    const int rc = r->xOpen(r, path, f->real, flags, outFlags);
    // The system layer's methods are set when its file needs closing, also
    // where the open failed; none: SQLite closes nothing of ours.
    if (!f->real->pMethods) {
        f->base.pMethods = nullptr;
        return rc;
    }
    f->readsAhead = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    f->base.pMethods = &kMethods[std::clamp(f->real->pMethods->iVersion, 1, 3) - 1];
    return rc;
}

int aheadDelete(sqlite3_vfs* vfs, const char* path, int syncDir)
{
    return realVfs(vfs)->xDelete(realVfs(vfs), path, syncDir);
}

int aheadAccess(sqlite3_vfs* vfs, const char* path, int flags, int* out)
{
    return realVfs(vfs)->xAccess(realVfs(vfs), path, flags, out);
}

int aheadFullPathname(sqlite3_vfs* vfs, const char* path, int size, char* out)
{
    return realVfs(vfs)->xFullPathname(realVfs(vfs), path, size, out);
}

void* aheadDlOpen(sqlite3_vfs* vfs, const char* path)
{
    return realVfs(vfs)->xDlOpen(realVfs(vfs), path);
}

void aheadDlError(sqlite3_vfs* vfs, int size, char* out)
{
    realVfs(vfs)->xDlError(realVfs(vfs), size, out);
}

void (*aheadDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return realVfs(vfs)->xDlSym(realVfs(vfs), handle, symbol);
}

void aheadDlClose(sqlite3_vfs* vfs, void* handle)
{
    realVfs(vfs)->xDlClose(realVfs(vfs), handle);
}

int aheadRandomness(sqlite3_vfs* vfs, int size, char* out)
{
    return realVfs(vfs)->xRandomness(realVfs(vfs), size, out);
}

int aheadSleep(sqlite3_vfs* vfs, int microseconds)
{
    return realVfs(vfs)->xSleep(realVfs(vfs), microseconds);
}

int aheadCurrentTime(sqlite3_vfs* vfs, double* out)
{
    return realVfs(vfs)->xCurrentTime(realVfs(vfs), out);
}

int aheadGetLastError(sqlite3_vfs* vfs, int size, char* out)
{
    return realVfs(vfs)->xGetLastError ? realVfs(vfs)->xGetLastError(realVfs(vfs), size, out) : 0;
}

int aheadCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    return realVfs(vfs)->xCurrentTimeInt64(realVfs(vfs), out);
}

constexpr char kName[] = "kal-read-ahead";

sqlite3_vfs g_vfs;

bool registerVfs()
{
    if (sqlite3_vfs_find(kName))
        return true;
    sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
    // Version 2 at least: its current time in milliseconds is passed on.
    if (!system || system->iVersion < 2)
        return false;
    g_vfs.iVersion = 2;
    g_vfs.szOsFile = kRealOffset + system->szOsFile;
    g_vfs.mxPathname = system->mxPathname;
    g_vfs.zName = kName;
    g_vfs.pAppData = system;
    g_vfs.xOpen = aheadOpen;
    g_vfs.xDelete = aheadDelete;
    g_vfs.xAccess = aheadAccess;
    g_vfs.xFullPathname = aheadFullPathname;
    g_vfs.xDlOpen = aheadDlOpen;
    g_vfs.xDlError = aheadDlError;
    g_vfs.xDlSym = aheadDlSym;
    g_vfs.xDlClose = aheadDlClose;
    g_vfs.xRandomness = aheadRandomness;
    g_vfs.xSleep = aheadSleep;
    g_vfs.xCurrentTime = aheadCurrentTime;
    g_vfs.xGetLastError = aheadGetLastError;
    g_vfs.xCurrentTimeInt64 = aheadCurrentTimeInt64;
    return sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
}

} // namespace

const char* name()
{
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] { registered = registerVfs(); });
    return registered ? kName : nullptr;
}

} // namespace ReadAheadVfs
