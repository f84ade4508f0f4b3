// The quick EXIF walk against libexif: both read the same block, and where
// the walk does not give up, what it shows must be what libexif shows.
#include "PhotoExif.h"

#include <QByteArray>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 70000)
        return 0;
    // The input is what follows the block's "Exif\0\0" header.
    QByteArray block("Exif\0\0", 6);
    block.append(reinterpret_cast<const char*>(data), int(size));
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.constData());

    PhotoExif walk;
    walk.setParser(PhotoExif::Parser::WalkOnly);
    const bool walked = walk.loadBlock(bytes, unsigned(block.size()));
    PhotoExif lib;
    lib.setParser(PhotoExif::Parser::LibexifOnly);
    const bool loaded = lib.loadBlock(bytes, unsigned(block.size()));
    if (walk.usedLibexif())
        return 0;  // the walk gave up: libexif answers
    if (walked != loaded || walk.getDateTime() != lib.getDateTime() || walk.getDeviceInfo() != lib.getDeviceInfo()
        || walk.getGPSInfo() != lib.getGPSInfo() || walk.getRotateAngle() != lib.getRotateAngle())
        std::abort();
    return 0;
}
