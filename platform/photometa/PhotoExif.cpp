#include "PhotoExif.h"

#include "ExifWalk.h"

#include <QFile>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};

constexpr qint64 kProbe = 16 * 1024;
constexpr qint64 kFirstRead = 64 * 1024;
constexpr qint64 kChunk = 1024 * 1024;

// Position of an EXIF block ("Exif\0\0" followed by a TIFF header) within
// the first `limit` bytes of data, -1 when there is none.
qint64 findExifBlock(const char* data, qint64 from, qint64 limit)
{
    for (qint64 pos = from; pos + 6 <= limit;) {
        const void* hit = std::memchr(data + pos, 'E', size_t(limit - pos - 5));
        if (!hit)
            return -1;
        pos = static_cast<const char*>(hit) - data;
        if (std::memcmp(data + pos, kExifHeader, 6) == 0 && pos + 10 <= limit) {
            const char* t = data + pos + 6;
            const bool intel = t[0] == 'I' && t[1] == 'I' && t[2] == 0x2a && t[3] == 0;
            const bool motorola = t[0] == 'M' && t[1] == 'M' && t[2] == 0 && t[3] == 0x2a;
            if (intel || motorola)
                return pos;
        }
        ++pos;
    }
    return -1;
}

// A plain file read straight into the reader's buffer.
class FileSource : public PhotoSource
{
public:
    explicit FileSource(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        struct stat st;
        // Only a regular file: never wait on a FIFO or a device.
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0)
            m_size = qint64(st.st_size);
    }
    ~FileSource() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    qint64 read(char* into, qint64 max) override
    {
        for (;;) {
            const ssize_t n = ::read(m_fd, into, size_t(max));
            if (n < 0 && errno == EINTR)
                continue;
            return qint64(n);
        }
    }
    qint64 size() const override { return m_size; }

private:
    int m_fd;
    qint64 m_size = -1;
};

// What the program shows of an ASCII entry.
QString entryText(const exifwalk::RawEntry& e)
{
    if (!e.present || e.format != EXIF_FORMAT_ASCII || !e.data || e.size == 0)
        return QString();
    // ASCII entries need not be terminated inside broken files.
    const int len = int(strnlen(reinterpret_cast<const char*>(e.data), e.size));
    return QString::fromUtf8(reinterpret_cast<const char*>(e.data), len).trimmed();
}

// Degrees of a GPS coordinate (three rationals), NaN when unusable.
double gpsDegrees(const exifwalk::RawEntry& e, ExifByteOrder order)
{
    if (!e.present || e.format != EXIF_FORMAT_RATIONAL || e.components < 3 || !e.data
        || e.size < 3 * exif_format_get_size(EXIF_FORMAT_RATIONAL))
        return NAN;
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const ExifRational r = exif_get_rational(e.data + i * 8, order);
        if (r.denominator == 0)
            return NAN;
        parts[i] = double(r.numerator) / double(r.denominator);
    }
    const double deg = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    return std::isfinite(deg) ? deg : NAN;
}

exifwalk::RawEntry rawOf(ExifData* ed, ExifIfd ifd, ExifTag tag)
{
    exifwalk::RawEntry raw;
    if (ExifEntry* e = exif_content_get_entry(ed->ifd[ifd], tag)) {
        raw.present = true;
        raw.format = e->format;
        raw.components = unsigned(e->components);
        raw.data = e->data;
        raw.size = e->size;
    }
    return raw;
}

// The same entries from libexif's tree (valid while `ed` lives).
exifwalk::RawFields fieldsOf(ExifData* ed)
{
    exifwalk::RawFields f;
    f.order = exif_data_get_byte_order(ed);
    for (int i = 0; i < EXIF_IFD_COUNT; ++i)
        if (ed->ifd[i])
            f.entries += int(ed->ifd[i]->count);
    f.dateOriginal = rawOf(ed, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL);
    f.dateTime = rawOf(ed, EXIF_IFD_0, EXIF_TAG_DATE_TIME);
    f.make = rawOf(ed, EXIF_IFD_0, EXIF_TAG_MAKE);
    f.model = rawOf(ed, EXIF_IFD_0, EXIF_TAG_MODEL);
    f.orientation = rawOf(ed, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    f.latitudeRef = rawOf(ed, EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LATITUDE_REF));
    f.latitude = rawOf(ed, EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LATITUDE));
    f.longitudeRef = rawOf(ed, EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LONGITUDE_REF));
    f.longitude = rawOf(ed, EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LONGITUDE));
    return f;
}

struct Shown {
    int angle = 0;
    QString dateTime;
    QString device;
    QString gps;
};

// What the getters show, from the entries (whichever reader found them).
Shown shownOf(const exifwalk::RawFields& f)
{
    Shown s;
    s.dateTime = entryText(f.dateOriginal);
    if (s.dateTime.isEmpty())
        s.dateTime = entryText(f.dateTime);

    const QString make = entryText(f.make);
    const QString model = entryText(f.model);
    if (!make.isEmpty() && !model.isEmpty() && !model.startsWith(make, Qt::CaseInsensitive))
        s.device = make + QLatin1Char(' ') + model;
    else
        s.device = model.isEmpty() ? make : model;

    const exifwalk::RawEntry& o = f.orientation;
    if (o.present && o.format == EXIF_FORMAT_SHORT && o.data && o.size >= 2) {
        switch (exif_get_short(o.data, f.order)) {
        case 3: s.angle = 180; break;
        case 6: s.angle = 90; break;
        case 8: s.angle = 270; break;
        default: s.angle = 0; break;
        }
    }

    double lat = gpsDegrees(f.latitude, f.order);
    double lon = gpsDegrees(f.longitude, f.order);
    if (!std::isnan(lat) && !std::isnan(lon) && lat <= 90.0 && lon <= 180.0) {
        if (entryText(f.latitudeRef).startsWith(QLatin1Char('S')))
            lat = -lat;
        if (entryText(f.longitudeRef).startsWith(QLatin1Char('W')))
            lon = -lon;
        s.gps = QStringLiteral("%1, %2").arg(lat, 0, 'f', 6).arg(lon, 0, 'f', 6);
    }
    return s;
}

} // namespace

struct PhotoExif::Block {
    qint64 pos = -1;
    qint64 size = 0;
};

PhotoExif::PhotoExif() = default;
PhotoExif::~PhotoExif() = default;

void PhotoExif::reset()
{
    m_angle = 0;
    m_dateTime.clear();
    m_device.clear();
    m_gps.clear();
    m_usedLibexif = false;
    m_filled = 0;
}

bool PhotoExif::loadFromFile(const QString& path)
{
    reset();
    FileSource source(path);
    if (!source.isOpen())
        return false;
    return load(source);
}

bool PhotoExif::load(PhotoSource& source)
{
    reset();
    Block block;
    if (!findBlock(source, &block))
        return false;
    return parseBlock(reinterpret_cast<const unsigned char*>(m_buffer.data() + block.pos), unsigned(block.size));
}

bool PhotoExif::loadBlock(const unsigned char* data, unsigned int size)
{
    reset();
    return parseBlock(data, size);
}

// Reads until the buffer holds `until` bytes or the picture ends; false at
// the end of the picture.
bool PhotoExif::fill(PhotoSource& source, qint64 until, qint64 fileSize)
{
    until = qMin(until, kMaxScanBytes + 2 * kChunk);
    if (until <= m_filled)
        return true;
    if (qint64(m_buffer.size()) < until)
        m_buffer.resize(size_t(until));
    qint64 got = 0;
    while (m_filled < until) {
        const qint64 n = source.read(m_buffer.data() + m_filled, until - m_filled);
        if (n <= 0)
            break;
        m_filled += n;
        got += n;
    }
    return got > 0 && (fileSize <= 0 || m_filled < fileSize);
}

// The block sits near the start of JPEG files, and most photos of a phone's
// library are a few kilobytes to a few megabytes: the first read is 16 KiB
// (a camera's EXIF segment comes first and its length says how much more
// belongs to it), then 64 KiB (the whole file when smaller). Other containers
// may keep the block further in, so the search reads on in 1 MiB pieces, up
// to kMaxScanBytes in all. Reading less first changes only how much is read:
// the header found and the bytes handed on are the same. The block handed on ends where its JPEG segment ends, else at the end
// of the 1 MiB piece after the one its header ends in (at most 4 MiB).
bool PhotoExif::findBlock(PhotoSource& source, Block* block)
{
    const qint64 fileSize = source.size();
    qint64 searchFrom = 0;
    qint64 pos = -1;
    bool more = fill(source, fileSize > 0 ? qMin(fileSize, kProbe) : kProbe, fileSize);
    for (;;) {
        // Only a header whose TIFF mark lies within the scanned part counts.
        const qint64 scanned = qMin<qint64>(m_filled, kMaxScanBytes);
        pos = findExifBlock(m_buffer.data(), searchFrom, scanned);
        if (pos >= 0 || !more || scanned >= kMaxScanBytes)
            break;
        searchFrom = qMax<qint64>(0, scanned - 16);
        const qint64 next = m_filled < kFirstRead ? kFirstRead : (m_filled / kChunk + 1) * kChunk;
        more = fill(source, qMin<qint64>(next, kMaxScanBytes), fileSize);
    }
    if (pos < 0)
        return false;

    qint64 end = ((pos + 9) / kChunk + 2) * kChunk;
    if (fileSize > 0)
        end = qMin(end, fileSize);
    end = qMin(end, pos + 4 * kChunk);
    const auto byte = [this](qint64 at) { return uchar(m_buffer[size_t(at)]); };
    if (pos >= 4 && byte(pos - 4) == 0xFF && byte(pos - 3) == 0xE1) {
        const qint64 segmentEnd = pos - 2 + ((byte(pos - 2) << 8) | byte(pos - 1));
        if (segmentEnd >= pos + 10)
            end = qMin(end, segmentEnd);
    }
    fill(source, end, fileSize);
    block->pos = pos;
    block->size = qMin(m_filled, end) - pos;
    return true;
}

bool PhotoExif::parseBlock(const unsigned char* data, unsigned int size)
{
    if (m_parser == Parser::LibexifOnly)
        return parseWithLibexif(data, size);
    exifwalk::RawFields fields;
    if (exifwalk::walk(data, size, &fields) == exifwalk::Result::GaveUp) {
        if (m_parser == Parser::WalkOnly) {
            m_usedLibexif = true;  // left to libexif, which is not asked here
            return false;
        }
        return parseWithLibexif(data, size);
    }
    if (fields.entries == 0)
        return false;
    const Shown s = shownOf(fields);
    m_angle = s.angle;
    m_dateTime = s.dateTime;
    m_device = s.device;
    m_gps = s.gps;
    return true;
}

bool PhotoExif::parseWithLibexif(const unsigned char* data, unsigned int size)
{
    m_usedLibexif = true;
    ExifData* ed = exif_data_new();
    if (!ed)
        return false;
    // Do not let the library invent mandatory entries (it would add dates).
    exif_data_unset_option(ed, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(ed, data, size);
    const exifwalk::RawFields fields = fieldsOf(ed);
    const bool any = fields.entries > 0;
    if (any) {
        const Shown s = shownOf(fields);
        m_angle = s.angle;
        m_dateTime = s.dateTime;
        m_device = s.device;
        m_gps = s.gps;
    }
    exif_data_unref(ed);
    return any;
}
