#include "ExifWalk.h"

#include <libexif/exif-format.h>
#include <libexif/exif-ifd.h>
#include <libexif/exif-tag.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <cstring>

namespace exifwalk {

namespace {

const unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// Bounds of the walk. A photo has three or four directories, none inside
// another more than twice; anything beyond is left to libexif.
constexpr int kMaxDepth = 4;
constexpr int kMaxDirectories = 12;

bool overflows(unsigned int offset, unsigned int size, unsigned int need)
{
    return offset >= size || need > size || offset > size - need;
}

// The growth libexif allows per level of directories.
unsigned int levelCost(unsigned int n)
{
    static const double log11 = 0.09531017980432493;
    return unsigned(std::ceil(std::log(n + 0.1) / log11));
}

class Walk
{
public:
    Walk(const unsigned char* tiff, unsigned int size, RawFields* out) : m_d(tiff), m_size(size), m_out(out) {}

    // One directory, as libexif loads it; false when the walk gives up.
    bool directory(ExifIfd ifd, unsigned int offset, unsigned int cost, int depth);

private:
    unsigned short u16(unsigned int at) const { return exif_get_short(m_d + at, m_out->order); }
    unsigned int u32(unsigned int at) const { return exif_get_long(m_d + at, m_out->order); }
    bool subDirectory(ExifIfd from, ExifIfd target, unsigned int offset, unsigned int cost, int depth);
    void entry(ExifIfd ifd, unsigned int at);
    RawEntry* wanted(ExifIfd ifd, unsigned short tag) const;

    const unsigned char* m_d;
    unsigned int m_size;
    RawFields* m_out;
    int m_counts[EXIF_IFD_COUNT] = {};
    int m_directories = 0;
};

bool Walk::directory(ExifIfd ifd, unsigned int offset, unsigned int cost, int depth)
{
    if (depth > kMaxDepth || ++m_directories > kMaxDirectories)
        return false;
    if (cost > 170)
        return true;
    if (overflows(offset, m_size, 2))
        return true;
    unsigned short n = u16(offset);
    offset += 2;
    if (overflows(offset, m_size, 12u * n))
        n = (unsigned short)((m_size - offset) / 12);
    for (unsigned int i = 0; i < n; ++i) {
        const unsigned int at = offset + 12 * i;
        const unsigned short tag = u16(at);
        switch (tag) {
        case EXIF_TAG_EXIF_IFD_POINTER:
        case EXIF_TAG_GPS_INFO_IFD_POINTER:
        case EXIF_TAG_INTEROPERABILITY_IFD_POINTER:
        case EXIF_TAG_JPEG_INTERCHANGE_FORMAT_LENGTH:
        case EXIF_TAG_JPEG_INTERCHANGE_FORMAT: {
            const unsigned int o = u32(at + 8);
            // A pointer out of the block ends this directory.
            if (o >= m_size)
                return true;
            const ExifIfd target = tag == EXIF_TAG_EXIF_IFD_POINTER           ? EXIF_IFD_EXIF
                                   : tag == EXIF_TAG_GPS_INFO_IFD_POINTER      ? EXIF_IFD_GPS
                                   : tag == EXIF_TAG_INTEROPERABILITY_IFD_POINTER ? EXIF_IFD_INTEROPERABILITY
                                                                              : EXIF_IFD_COUNT;
            if (target != EXIF_IFD_COUNT && !subDirectory(ifd, target, o, cost + levelCost(n), depth))
                return false;
            break;
        }
        default:
            entry(ifd, at);
            break;
        }
    }
    return true;
}

bool Walk::subDirectory(ExifIfd from, ExifIfd target, unsigned int offset, unsigned int cost, int depth)
{
    // Neither a directory inside itself nor one loaded already.
    if (target == from || m_counts[target] > 0)
        return true;
    return directory(target, offset, cost, depth + 1);
}

void Walk::entry(ExifIfd ifd, unsigned int at)
{
    const unsigned short tag = u16(at);
    // Tags libexif does not record in this directory are left out (so is
    // the empty entry some editors write).
    if (!exif_tag_get_name_in_ifd(ExifTag(tag), ifd))
        return;
    const unsigned short format = u16(at + 2);
    const unsigned int components = u32(at + 4);
    const unsigned int s = exif_format_get_size(ExifFormat(format)) * components;
    if (s < components || s == 0)
        return;
    const unsigned int doff = s > 4 ? u32(at + 8) : at + 8;
    if (doff >= m_size || s > m_size - doff)
        return;
    // The first copy of a tag in a directory is the one kept. Only the
    // tags read below are told apart; any kept entry counts.
    RawEntry* slot = wanted(ifd, tag);
    if (slot && slot->present)
        return;
    ++m_counts[ifd];
    ++m_out->entries;
    if (slot) {
        slot->present = true;
        slot->format = format;
        slot->components = components;
        slot->data = m_d + doff;
        slot->size = s;
    }
}

RawEntry* Walk::wanted(ExifIfd ifd, unsigned short tag) const
{
    switch (ifd) {
    case EXIF_IFD_0:
        switch (tag) {
        case EXIF_TAG_DATE_TIME: return &m_out->dateTime;
        case EXIF_TAG_MAKE: return &m_out->make;
        case EXIF_TAG_MODEL: return &m_out->model;
        case EXIF_TAG_ORIENTATION: return &m_out->orientation;
        default: return nullptr;
        }
    case EXIF_IFD_EXIF:
        return tag == EXIF_TAG_DATE_TIME_ORIGINAL ? &m_out->dateOriginal : nullptr;
    case EXIF_IFD_GPS:
        switch (tag) {
        case EXIF_TAG_GPS_LATITUDE_REF: return &m_out->latitudeRef;
        case EXIF_TAG_GPS_LATITUDE: return &m_out->latitude;
        case EXIF_TAG_GPS_LONGITUDE_REF: return &m_out->longitudeRef;
        case EXIF_TAG_GPS_LONGITUDE: return &m_out->longitude;
        default: return nullptr;
        }
    default:
        return nullptr;
    }
}

} // namespace

Result walk(const unsigned char* block, unsigned int size, RawFields* out)
{
    *out = RawFields();
    if (!block || size < 14 || std::memcmp(block, kExifHeader, 6) != 0)
        return Result::Done;
    // Offsets are 16-bit in a JPEG segment: libexif reads no further.
    if (size > 0xfffe)
        size = 0xfffe;
    if (!std::memcmp(block + 6, "II", 2))
        out->order = EXIF_BYTE_ORDER_INTEL;
    else if (!std::memcmp(block + 6, "MM", 2))
        out->order = EXIF_BYTE_ORDER_MOTOROLA;
    else
        return Result::Done;
    if (exif_get_short(block + 8, out->order) != 0x002a)
        return Result::Done;
    const unsigned int first = exif_get_long(block + 10, out->order);
    if (first > size || first + 6 + 2 > size)
        return Result::Done;
    Walk w(block + 6, size - 6, out);
    if (!w.directory(EXIF_IFD_0, first, 0, 0))
        return Result::GaveUp;
    // The second directory (the thumbnail's) follows the first one's entries.
    const unsigned int n = exif_get_short(block + 6 + first, out->order);
    if (first + 6 + 2 + 12 * n + 4 > size)
        return Result::Done;
    const unsigned int second = exif_get_long(block + 6 + first + 2 + 12 * n, out->order);
    if (second && second <= size - 6 && !w.directory(EXIF_IFD_1, second, 0, 0))
        return Result::GaveUp;
    return Result::Done;
}

} // namespace exifwalk
