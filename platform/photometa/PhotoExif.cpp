#include "PhotoExif.h"

#include <QByteArray>
#include <QFile>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <cstring>

namespace {

const char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

// Position of an EXIF block ("Exif\0\0" followed by a TIFF header) in data,
// -1 when there is none.
int findExifBlock(const QByteArray& data, int from)
{
    const QByteArray header(kExifHeader, sizeof(kExifHeader));
    int pos = data.indexOf(header, from);
    while (pos >= 0) {
        if (pos + 10 <= data.size()) {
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
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The block sits near the start of JPEG files; other containers may keep
    // it further in, so read on in chunks up to a limit.
    const qint64 chunk = 1024 * 1024;
    QByteArray data;
    int searchFrom = 0;
    while (data.size() < kMaxScanBytes) {
        const QByteArray more = f.read(chunk);
        if (more.isEmpty())
            break;
        data += more;
        const int pos = findExifBlock(data, searchFrom);
        if (pos >= 0) {
            // A block is at most 64 KiB in JPEG; allow more for other containers.
            QByteArray tail = f.read(chunk);
            data += tail;
            const int avail = data.size() - pos;
            return parseBlock(reinterpret_cast<const unsigned char*>(data.constData() + pos),
                              unsigned(qMin(avail, 4 * 1024 * 1024)));
        }
        searchFrom = qMax(0, data.size() - 16);
    }
    return false;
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
