/*
 * Builds small one-colour JPEGs in memory for tests that read picture metadata. An ExifSpec says
 * which entries to write; makeJpeg encodes the image, has exifBlock turn the spec into bytes and
 * withApp1 splice them in, or inserts a damaged block instead. The result is a QByteArray that
 * writeFile can store.
 */
#pragma once
// Test pictures made on the spot: a JPEG from QImage with an EXIF block built
// by libexif and placed as an APP1 segment right after the start marker.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cstring>

// The texts are borrowed pointers and must stay valid until exifBlock has copied them; a null one
// leaves its entry out.
struct ExifSpec {
    int orientation = 0;      // 0 = no orientation entry
    const char* date = nullptr;
    const char* make = nullptr;
    const char* model = nullptr;
    bool gps = false;         // 37 deg 30' N, 122 deg 15' W
};

namespace exif_fixture {

inline void addAscii(ExifData* ed, ExifIfd ifd, ExifTag tag, const char* text)
{
    ExifMem* mem = exif_mem_new_default();
    // The content takes its own reference to the entry, so both references made here are released
    // at the end and the ExifData keeps the entry alive.
    ExifEntry* e = exif_entry_new_mem(mem);
    // EXIF counts the closing zero byte, so "N" is stored with 2 components.
    const size_t len = strlen(text) + 1;
    e->data = static_cast<unsigned char*>(exif_mem_alloc(mem, ExifLong(len)));
    memcpy(e->data, text, len);
    e->size = static_cast<unsigned int>(len);
    e->components = len;
    e->format = EXIF_FORMAT_ASCII;
    e->tag = tag;
    exif_content_add_entry(ed->ifd[ifd], e);
    exif_entry_unref(e);
    exif_mem_unref(mem);
}

inline void addRationals(ExifData* ed, ExifTag tag, const ExifRational* r)
{
    ExifMem* mem = exif_mem_new_default();
    ExifEntry* e = exif_entry_new_mem(mem);
    // Three fractions of 8 bytes, a 4-byte numerator and denominator apiece; r must point to three
    // values. They are written in Intel order, which must match the order exifBlock sets.
    e->data = static_cast<unsigned char*>(exif_mem_alloc(mem, 24));
    for (int i = 0; i < 3; ++i)
        exif_set_rational(e->data + 8 * i, EXIF_BYTE_ORDER_INTEL, r[i]);
    e->size = 24;
    e->components = 3;
    e->format = EXIF_FORMAT_RATIONAL;
    e->tag = tag;
    exif_content_add_entry(ed->ifd[EXIF_IFD_GPS], e);
    exif_entry_unref(e);
    exif_mem_unref(mem);
}

inline QByteArray exifBlock(const ExifSpec& s)
{
    ExifData* ed = exif_data_new();
    exif_data_unset_option(ed, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
    if (s.orientation) {
        ExifEntry* e = exif_entry_new();
        // Must come before the initialisation, which needs the entry's parent to find the byte
        // order.
        exif_content_add_entry(ed->ifd[EXIF_IFD_0], e);
        exif_entry_initialize(e, EXIF_TAG_ORIENTATION);
        exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, ExifShort(s.orientation));
        exif_entry_unref(e);
    }
    if (s.make)
        addAscii(ed, EXIF_IFD_0, EXIF_TAG_MAKE, s.make);
    if (s.model)
        addAscii(ed, EXIF_IFD_0, EXIF_TAG_MODEL, s.model);
    if (s.date)
        addAscii(ed, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, s.date);
    if (s.gps) {
        addAscii(ed, EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LATITUDE_REF), "N");
        // Degrees, minutes and seconds: 37 + 30/60 gives 37.5 north, and 122 + 15/60 below gives
        // 122.25 west.
        const ExifRational lat[3] = {{37, 1}, {30, 1}, {0, 1}};
        addRationals(ed, ExifTag(EXIF_TAG_GPS_LATITUDE), lat);
        addAscii(ed, EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LONGITUDE_REF), "W");
        const ExifRational lon[3] = {{122, 1}, {15, 1}, {0, 1}};
        addRationals(ed, ExifTag(EXIF_TAG_GPS_LONGITUDE), lon);
    }
    unsigned char* buf = nullptr;
    unsigned int len = 0;
    exif_data_save_data(ed, &buf, &len);
    // Copied because libexif allocated the buffer, which is freed next. The block already starts
    // with the "Exif" header an APP1 payload needs.
    QByteArray out(reinterpret_cast<const char*>(buf), int(len));
    free(buf);
    exif_data_unref(ed);
    return out;
}

inline QByteArray withApp1(const QByteArray& jpeg, const QByteArray& payload)
{
    QByteArray seg;
    // The segment length counts its own two bytes: a payload of 300 gives 302, written as 01 2E.
    // Two bytes limit the payload to 65533.
    const int n = payload.size() + 2;
    seg.append(char(0xFF)).append(char(0xE1)).append(char((n >> 8) & 0xFF)).append(char(n & 0xFF));
    seg.append(payload);
    QByteArray out = jpeg;
    out.insert(2, seg); // right after SOI
    return out;
}

} // namespace exif_fixture

// A w x h JPEG of one colour (left half red when marked, to see turns).
inline QByteArray makeJpeg(int w, int h, const QColor& colour, const ExifSpec* exif = nullptr,
                           bool brokenExif = false, bool markLeft = false)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    if (markLeft)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2; ++x)
                img.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    // JPEG is lossy even at this quality, so decoded colours can differ slightly from the ones
    // drawn.
    img.save(&buf, "JPG", 95);
    // Takes precedence over a spec passed as well.
    if (brokenExif) {
        // A TIFF header whose first directory offset points far beyond the block.
        static const char broken[] = "Exif\0\0II*\0\xff\xff\xff\x7f garbage";
        // The explicit length keeps the zero bytes inside the text and drops the closing one.
        return exif_fixture::withApp1(jpeg, QByteArray(broken, int(sizeof broken) - 1));
    }
    if (exif)
        return exif_fixture::withApp1(jpeg, exif_fixture::exifBlock(*exif));
    return jpeg;
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // An existing file is overwritten; a short write counts as failure.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}
