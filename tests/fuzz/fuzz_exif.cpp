// Photo metadata: EXIF in JPEG, HEIC/HEIF and TIFF-based files.
#include "FuzzSupport.h"
#include "PhotoExif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PhotoExif exif;
    if (exif.loadFromFile(fuzz::writeInput(data, size, QStringLiteral("IMG_0001.JPG")))) {
        (void)exif.getDateTime();
        (void)exif.getDeviceInfo();
        (void)exif.getGPSInfo();
        (void)exif.getRotateAngle();
    }
    return 0;
}
