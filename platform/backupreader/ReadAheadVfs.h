// A SQLite file layer for databases read from start to end.
//
// SQLite reads a database one page (4 KiB on a phone) per read call. A scan
// walks the large tables of a backup's databases (the message list, the
// file list) in the order they are stored, which is tens of thousands of
// read calls for a database of a few dozen megabytes; on a virtual machine
// each call costs more than copying its page. This layer sits over the
// system's own: while a connection reads page after page, it reads the
// next 64 KiB in one call and hands out the pages from there. Any other
// read goes to the file as SQLite asked it.
//
// What it holds is dropped whenever SQLite starts a read of its own (takes
// its lock on the file, or on a write-ahead log's shared memory), so a
// database another program changes between two reads is read again, as
// SQLite itself would.

#pragma once

namespace ReadAheadVfs {

// The name to open a database with (the last argument of sqlite3_open_v2),
// the layer registered on first use. Null when it could not be registered:
// then the database is opened with the system's layer as before.
const char* name();

} // namespace ReadAheadVfs
