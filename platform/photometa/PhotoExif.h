#pragma once
// Photo metadata (EXIF) of one picture file: date taken, camera, GPS place
// and orientation. Works on JPEG and on any container that embeds a standard
// EXIF block (HEIC/HEIF, TIFF-based raw files). Broken or missing metadata
// gives empty values; reading never crashes on hostile files.

#include <QString>

class PhotoExif {
public:
    PhotoExif();
    ~PhotoExif();
    PhotoExif(const PhotoExif&) = delete;
    PhotoExif& operator=(const PhotoExif&) = delete;

    // Reads the metadata of a file; true when an EXIF block with at least one
    // entry was found. The getters describe the file last loaded (all empty
    // after a failed load).
    bool loadFromFile(const QString& path);

    // Clockwise turn in degrees (0, 90, 180, 270) that shows the picture
    // upright, from the EXIF orientation.
    int getRotateAngle() const { return m_angle; }
    // "yyyy:MM:dd hh:mm:ss" as the camera wrote it (original date first).
    QString getDateTime() const { return m_dateTime; }
    // Camera model, with the maker in front when the model does not name it.
    QString getDeviceInfo() const { return m_device; }
    // "latitude, longitude" in decimal degrees (south and west negative).
    QString getGPSInfo() const { return m_gps; }

    // Largest file read whole when looking for an embedded EXIF block.
    static constexpr qint64 kMaxScanBytes = 64 * 1024 * 1024;

private:
    void reset();
    bool parseBlock(const unsigned char* data, unsigned int size);

    int m_angle = 0;
    QString m_dateTime;
    QString m_device;
    QString m_gps;
};
