#include "PhotoExif.h"

#include <QByteArray>
#include <QFile>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <cstring>

namespace {

const char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

// Position of an EXIF block ("Exif\0\0" followed by a TIFF header) within
// the first `limit` bytes of data, -1 when there is none.
int findExifBlock(const QByteArray& data, int from, int limit)
{
    const QByteArray header(kExifHeader, sizeof(kExifHeader));
    int pos = data.indexOf(header, from);
    while (pos >= 0 && pos + 6 <= limit) {
        if (pos + 10 <= limit) {
            const char* t = data.constData() + pos + 6;
            const bool intel = t[0] == 'I' && t[1] == 'I' && t[2] == 0x2a && t[3] == 0;
            const bool motorola = t[0] == 'M' && t[1] == 'M' && t[2] == 0 && t[3] == 0x2a;
            if (intel || motorola)
                return pos;
        }
        pos = data.indexOf(header, pos + 1);
    }
    return -1;
}

QString entryText(ExifData* ed, ExifIfd ifd, ExifTag tag)
{
    ExifEntry* e = exif_content_get_entry(ed->ifd[ifd], tag);
    if (!e || e->format != EXIF_FORMAT_ASCII || !e->data || e->size == 0)
        return QString();
    // ASCII entries need not be terminated inside broken files.
    const int len = int(strnlen(reinterpret_cast<const char*>(e->data), e->size));
    return QString::fromUtf8(reinterpret_cast<const char*>(e->data), len).trimmed();
}

// Degrees of a GPS coordinate (three rationals), NaN when unusable.
double gpsDegrees(ExifData* ed, ExifTag tag)
{
    ExifEntry* e = exif_content_get_entry(ed->ifd[EXIF_IFD_GPS], tag);
    if (!e || e->format != EXIF_FORMAT_RATIONAL || e->components < 3 || !e->data
        || e->size < 3 * exif_format_get_size(EXIF_FORMAT_RATIONAL))
        return NAN;
    const ExifByteOrder order = exif_data_get_byte_order(ed);
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const ExifRational r = exif_get_rational(e->data + i * 8, order);
        if (r.denominator == 0)
            return NAN;
        parts[i] = double(r.numerator) / double(r.denominator);
    }
    const double deg = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    return std::isfinite(deg) ? deg : NAN;
}

} // namespace

PhotoExif::PhotoExif() = default;
PhotoExif::~PhotoExif() = default;

void PhotoExif::reset()
{
    m_angle = 0;
    m_dateTime.clear();
    m_device.clear();
    m_gps.clear();
}

bool PhotoExif::loadFromFile(const QString& path)
{
    reset();
    // Unbuffered: the pieces are read straight into the buffer below.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const qint64 fileSize = f.size();

    // The block sits near the start of JPEG files, and most photos of a
    // phone's library are a few kilobytes to a few megabytes: the first read
    // is 64 KiB at most (the whole file when smaller). Other containers may
    // keep the block further in, so the search reads on in 1 MiB pieces, up
    // to kMaxScanBytes in all.
    constexpr qint64 kFirstRead = 64 * 1024;
    constexpr qint64 kChunk = 1024 * 1024;
    QByteArray data;
    // Reads until the buffer holds `until` bytes or the file ends; false at
    // the end of the file.
    auto fill = [&](qint64 until) {
        until = qMin(until, kMaxScanBytes + 2 * kChunk);
        const int had = data.size();
        if (until <= had)
            return true;
        data.resize(int(until));
        const qint64 got = f.read(data.data() + had, until - had);
        data.resize(had + int(qMax<qint64>(got, 0)));
        return got > 0 && (fileSize <= 0 || data.size() < fileSize);
    };

    int searchFrom = 0;
    int pos = -1;
    bool more = fill(fileSize > 0 ? qMin(fileSize, kFirstRead) : kFirstRead);
    for (;;) {
        // Only a header whose TIFF mark lies within the scanned part counts.
        const int scanned = int(qMin<qint64>(data.size(), kMaxScanBytes));
        pos = findExifBlock(data, searchFrom, scanned);
        if (pos >= 0 || !more || scanned >= kMaxScanBytes)
            break;
        searchFrom = qMax(0, scanned - 16);
        more = fill(qMin<qint64>((data.size() / kChunk + 1) * kChunk, kMaxScanBytes));
    }
    if (pos < 0)
        return false;

    // The parser is given what follows the header up to the end of the
    // 1 MiB piece after the one the header ends in (a block is at most
    // 64 KiB in JPEG; other containers are allowed more); in a JPEG it
    // stops where the segment holding the block ends.
    qint64 end = (qint64(pos + 9) / kChunk + 2) * kChunk;
    if (fileSize > 0)
        end = qMin(end, fileSize);
    end = qMin(end, qint64(pos) + 4 * kChunk);
    if (pos >= 4 && uchar(data.at(pos - 4)) == 0xFF && uchar(data.at(pos - 3)) == 0xE1) {
        const qint64 segmentEnd = qint64(pos) - 2 + ((uchar(data.at(pos - 2)) << 8) | uchar(data.at(pos - 1)));
        if (segmentEnd >= pos + 10)
            end = qMin(end, segmentEnd);
    }
    fill(end);
    const int avail = int(qMin<qint64>(data.size(), end)) - pos;
    return parseBlock(reinterpret_cast<const unsigned char*>(data.constData() + pos), unsigned(avail));
}

bool PhotoExif::parseBlock(const unsigned char* data, unsigned int size)
{
    ExifData* ed = exif_data_new();
    if (!ed)
        return false;
    // Do not let the library invent mandatory entries (it would add dates).
    exif_data_unset_option(ed, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(ed, data, size);

    int entries = 0;
    for (int i = 0; i < EXIF_IFD_COUNT; ++i)
        if (ed->ifd[i])
            entries += int(ed->ifd[i]->count);
    if (entries == 0) {
        exif_data_unref(ed);
        return false;
    }

    m_dateTime = entryText(ed, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    if (m_dateTime.isEmpty())
        m_dateTime = entryText(ed, EXIF_IFD_0, EXIF_TAG_DATE_TIME);

    const QString make = entryText(ed, EXIF_IFD_0, EXIF_TAG_MAKE);
    const QString model = entryText(ed, EXIF_IFD_0, EXIF_TAG_MODEL);
    if (!make.isEmpty() && !model.isEmpty() && !model.startsWith(make, Qt::CaseInsensitive))
        m_device = make + QLatin1Char(' ') + model;
    else
        m_device = model.isEmpty() ? make : model;

    if (ExifEntry* e = exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        if (e->format == EXIF_FORMAT_SHORT && e->data && e->size >= 2) {
            switch (exif_get_short(e->data, exif_data_get_byte_order(ed))) {
            case 3: m_angle = 180; break;
            case 6: m_angle = 90; break;
            case 8: m_angle = 270; break;
            default: m_angle = 0; break;
            }
        }
    }

    double lat = gpsDegrees(ed, ExifTag(EXIF_TAG_GPS_LATITUDE));
    double lon = gpsDegrees(ed, ExifTag(EXIF_TAG_GPS_LONGITUDE));
    if (!std::isnan(lat) && !std::isnan(lon) && lat <= 90.0 && lon <= 180.0) {
        if (entryText(ed, EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LATITUDE_REF)).startsWith(QLatin1Char('S')))
            lat = -lat;
        if (entryText(ed, EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LONGITUDE_REF)).startsWith(QLatin1Char('W')))
            lon = -lon;
        m_gps = QStringLiteral("%1, %2").arg(lat, 0, 'f', 6).arg(lon, 0, 'f', 6);
    }
    exif_data_unref(ed);
    return true;
}
