#pragma once
// Small helpers the benchmarks share for building their SQLite fixtures.

#include <sqlite3.h>

#include <cstdio>

// Runs one or more statements; false (and the error on stderr) on failure.
inline bool execAll(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK;
    if (!ok)
        std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
    sqlite3_free(err);
    return ok;
}
