/* The bare read bench_scan compares its scans with: a C program of its own,
 * linked with the C library alone, so that its process start is that of a
 * plain program and not of one that loads Qt, SQLite and the crypto library
 * (about 20 ms on the machines the benchmarks ran on, which would count on
 * the baseline's side).
 *
 * --readsame <list>: the list holds "<bytes> <path>" lines, bytes -1 for the
 *   whole file; each file is opened, read from its start in pieces of 1 MiB
 *   (or the bytes asked for) and closed. The list itself is read whole.
 * --read <folder>: every regular file under the folder read whole in 1 MiB
 *   pieces.
 * Prints "bytes <n> files <n>"; exit code 0, 2 on a wrong call or a list
 * that cannot be read. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char buf[1 << 20];
static long long bytes;
static long files;

static void readFile(const char *path, long long want)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    long long left = want < 0 ? LLONG_MAX : want;
    while (left > 0) {
        const ssize_t n = read(fd, buf, left < (long long)sizeof buf ? (size_t)left : sizeof buf);
        if (n <= 0)
            break;
        bytes += n;
        left -= n;
    }
    close(fd);
    ++files;
}

static int readSame(const char *listPath)
{
    FILE *f = fopen(listPath, "re");
    if (!f)
        return 2;
    size_t size = 0, room = 1 << 16, got;
    char *text = malloc(room);
    while (text && (got = fread(text + size, 1, room - size - 1, f)) > 0) {
        size += got;
        if (room - size < 2) {
            char *more = realloc(text, room * 2);
            if (!more) {
                free(text);
                text = NULL;
                break;
            }
            text = more;
            room *= 2;
        }
    }
    fclose(f);
    if (!text)
        return 2;
    text[size] = '\0';
    for (char *line = text; *line;) {
        char *end = strchr(line, '\n');
        if (end)
            *end = '\0';
        char *path = NULL;
        const long long want = strtoll(line, &path, 10);
        if (path && *path == ' ')
            readFile(path + 1, want);
        if (!end)
            break;
        line = end + 1;
    }
    free(text);
    return 0;
}

static int onEntry(const char *path, const struct stat *st, int type, struct FTW *ftw)
{
    (void)ftw;
    if (type == FTW_F && S_ISREG(st->st_mode))
        readFile(path, -1);
    return 0;
}

int main(int argc, char **argv)
{
    int rc = 2;
    if (argc == 3 && strcmp(argv[1], "--readsame") == 0)
        rc = readSame(argv[2]);
    else if (argc == 3 && strcmp(argv[1], "--read") == 0)
        rc = nftw(argv[2], onEntry, 64, FTW_PHYS) == 0 ? 0 : 2;
    if (rc == 0)
        printf("bytes %lld files %ld\n", bytes, files);
    return rc;
}
