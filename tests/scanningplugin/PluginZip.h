#pragma once
// Plugin archives for the tests, written with the zip library's own writing
// mode: plain entries, entries with a recorded Unix type (links, FIFOs),
// and a way to damage an entry's packed bytes.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <quazip/unzip.h>

struct ZipItem {
    QString name;
    QByteArray data;
    int method = Z_DEFLATED;
    quint32 unixMode = 0; // type and permissions; 0: none recorded
};

// Bytes that deflate somewhat but not to nothing.
inline QByteArray noisyBytes(int size, quint32 seed)
{
    QByteArray out;
    out.reserve(size);
    quint32 s = seed * 2654435761u + 1;
    while (out.size() < size) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        out.append(s % 3 == 0 ? char(s >> 8) : char('a' + (s >> 4) % 8));
    }
    return out;
}

inline bool writeZip(const QString& path, const QVector<ZipItem>& items)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const ZipItem& it : items) {
        QuaZipNewInfo info(it.name);
        info.externalAttr = it.unixMode << 16;
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::WriteOnly, info, nullptr, 0, it.method, it.method ? 1 : 0))
            return false;
        if (f.write(it.data) != it.data.size())
            return false;
        f.close();
        if (f.getZipError() != UNZ_OK)
            return false;
    }
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

// Flips one byte in the middle of an entry's packed bytes.
inline bool damageEntry(const QString& archive, const QString& name)
{
    qint64 offset = 0;
    qint64 length = 0;
    {
        QuaZip zip(archive);
        if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name))
            return false;
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        offset = qint64(unzGetCurrentFileZStreamPos64(zip.getUnzFile()));
        length = f.csize();
    }
    if (offset <= 0 || length <= 0)
        return false;
    QFile f(archive);
    const qint64 at = offset + length / 2;
    if (!f.open(QIODevice::ReadWrite) || !f.seek(at))
        return false;
    char c = 0;
    if (f.read(&c, 1) != 1 || !f.seek(at))
        return false;
    c = char(c ^ 0x5a);
    return f.write(&c, 1) == 1;
}

inline QByteArray zipBytes(const QString& scratch, const QVector<ZipItem>& items)
{
    if (!writeZip(scratch, items))
        return QByteArray();
    QFile f(scratch);
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    f.close();
    QFile::remove(scratch);
    return bytes;
}
