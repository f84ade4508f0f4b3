#pragma once
// Photo metadata (EXIF) of one picture file: date taken, camera, GPS place
// and orientation. Works on JPEG and on any container that embeds a standard
// EXIF block (HEIC/HEIF, TIFF-based raw files). Broken or missing metadata
// gives empty values; reading never crashes on hostile files.
//
// A reader keeps one read buffer for all the pictures it loads: a worker
// that dates thousands of photos keeps one PhotoExif.

#include <QString>

#include <vector>

// The bytes of a picture from its start, in order (a plain file, or one
// decrypted as it is read).
class PhotoSource {
public:
    virtual ~PhotoSource() = default;
    // Up to `max` next bytes into `into`: the count read, 0 at the end,
    // -1 on a failure.
    virtual qint64 read(char* into, qint64 max) = 0;
    // The picture's size in bytes, -1 when unknown.
    virtual qint64 size() const = 0;
};

class PhotoExif {
public:
    PhotoExif();
    ~PhotoExif();
    PhotoExif(const PhotoExif&) = delete;
    PhotoExif& operator=(const PhotoExif&) = delete;

    // Which reader of the EXIF block runs: the quick walk with libexif where
    // the walk gives up (the normal way), or only one of them (to compare).
    enum class Parser { Walk, WalkOnly, LibexifOnly };
    void setParser(Parser parser) { m_parser = parser; }

    // Reads the metadata of a file; true when an EXIF block with at least one
    // entry was found. The getters describe the file last loaded (all empty
    // after a failed load).
    bool loadFromFile(const QString& path);
    // The same from a picture's bytes read in order.
    bool load(PhotoSource& source);
    // The same from an EXIF block ("Exif\0\0" and its TIFF structure).
    bool loadBlock(const unsigned char* data, unsigned int size);

    // Clockwise turn in degrees (0, 90, 180, 270) that shows the picture
    // upright, from the EXIF orientation.
    int getRotateAngle() const { return m_angle; }
    // "yyyy:MM:dd hh:mm:ss" as the camera wrote it (original date first).
    QString getDateTime() const { return m_dateTime; }
    // Camera model, with the maker in front when the model does not name it.
    QString getDeviceInfo() const { return m_device; }
    // "latitude, longitude" in decimal degrees (south and west negative).
    QString getGPSInfo() const { return m_gps; }
    // Whether the last load was answered by libexif (the walk gave up, or
    // the parser asked for it); with WalkOnly, whether the walk gave up.
    bool usedLibexif() const { return m_usedLibexif; }

    // Largest file read whole when looking for an embedded EXIF block.
    static constexpr qint64 kMaxScanBytes = 64 * 1024 * 1024;

private:
    struct Block;
    void reset();
    bool findBlock(PhotoSource& source, Block* block);
    bool fill(PhotoSource& source, qint64 until, qint64 fileSize);
    bool parseBlock(const unsigned char* data, unsigned int size);
    bool parseWithLibexif(const unsigned char* data, unsigned int size);

    int m_angle = 0;
    QString m_dateTime;
    QString m_device;
    QString m_gps;
    bool m_usedLibexif = false;
    Parser m_parser = Parser::Walk;
    // The bytes read of the current picture; kept between pictures.
    std::vector<char> m_buffer;
    qint64 m_filled = 0;
};
