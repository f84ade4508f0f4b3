#pragma once
// The few EXIF entries the program shows (dates, camera, orientation, GPS
// place), found in an EXIF block ("Exif\0\0" and a TIFF structure) without
// building libexif's whole tree.
//
// The walk follows libexif's own loading rules step by step (the same
// bounds, the same IFDs skipped, an entry counted only where libexif's tag
// table records it, the first copy of a tag kept), so that what it finds is
// exactly what libexif would give; where a structure leads it further than
// a photo ever needs (deep or repeated directories, very many entries), it
// gives up and the caller asks libexif instead.

#include <libexif/exif-byte-order.h>

namespace exifwalk {

// One entry as it stands in the block; data points into the block.
struct RawEntry {
    bool present = false;
    int format = 0;
    unsigned int components = 0;
    const unsigned char* data = nullptr;
    unsigned int size = 0;
};

// The entries the program reads, and how many entries the block holds in all.
struct RawFields {
    ExifByteOrder order = EXIF_BYTE_ORDER_MOTOROLA;
    int entries = 0;
    RawEntry dateOriginal;  // EXIF directory
    RawEntry dateTime;      // first directory
    RawEntry make;
    RawEntry model;
    RawEntry orientation;
    RawEntry latitudeRef;  // GPS directory
    RawEntry latitude;
    RawEntry longitudeRef;
    RawEntry longitude;
};

enum class Result {
    Done,    // *out holds what libexif would have loaded
    GaveUp,  // a structure beyond the walk's bounds: ask libexif
};

// Walks an EXIF block starting with its "Exif\0\0" header.
Result walk(const unsigned char* block, unsigned int size, RawFields* out);

} // namespace exifwalk
